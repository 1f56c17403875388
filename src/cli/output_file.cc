#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/failure.h"

namespace rankfreq::cli {

namespace {

// The stream's write: every byte or the error of the call that failed, kept
// for finish() (stdio keeps only that some write failed).
ssize_t writeToSink(void* cookie, const char* bytes, size_t size) {
  auto* sink = static_cast<OutputFile::Sink*>(cookie);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(sink->fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (sink->error == 0) sink->error = n < 0 ? errno : ENOSPC;
      return -1;
    }
    done += size_t(n);
  }
  return ssize_t(done);
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const std::string& suffix) : path_(path) {
  const OutputTarget target = examineOutput(path);
  if (target.kind == OutputTarget::Kind::Stream) {
    sink_.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  } else {
    temporary_ = std::make_unique<TemporaryTable>(path, suffix, target.place);
    sink_.fd = ::open(temporary_->path().c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (sink_.fd < 0) throw Failure{path_, 0, systemReason(errno)};
  stream_ = ::fopencookie(&sink_, "w", cookie_io_functions_t{nullptr, writeToSink, nullptr, nullptr});
  if (stream_ == nullptr) {
    ::close(sink_.fd);
    throw Failure{path_, 0, systemReason(errno != 0 ? errno : ENOMEM)};
  }
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (sink_.fd >= 0) ::close(sink_.fd);
}

void OutputFile::commit() {
  finish();
  renameIntoPlace();
}

void OutputFile::finish() {
  std::FILE* stream = stream_;
  stream_ = nullptr;
  const bool flushed = std::fflush(stream) == 0 && !std::ferror(stream);
  std::fclose(stream);
  int error = sink_.error != 0 ? sink_.error : (flushed ? 0 : EIO);
  // The rename that follows must never put a file in place whose bytes are
  // not on the disk yet; a device or a pipe has nothing to sync.
  if (error == 0 && temporary_ && ::fsync(sink_.fd) != 0) error = errno;
  if (::close(sink_.fd) != 0 && error == 0 && temporary_) error = errno;
  sink_.fd = -1;
  if (error != 0) throw Failure{path_, 0, systemReason(error)};
}

void OutputFile::renameIntoPlace() {
  if (temporary_) temporary_->renameIntoPlace();
}

}  // namespace rankfreq::cli
