#include "cli/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/failure.h"

namespace rankfreq::cli {

void refuseExisting(const std::string& path, bool force) {
  struct stat st {};
  if (!force && ::lstat(path.c_str(), &st) == 0)
    throw Failure{path, 0, "exists already (--force replaces it)", kExitUsage};
}

OutputFile::OutputFile(const std::string& path, const std::string& suffix) : path_(path), temporary_(path, suffix) {
  stream_ = std::fopen(temporary_.path().c_str(), "wb");
  if (stream_ == nullptr) throw Failure{path_, 0, systemReason(errno)};
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
}

void OutputFile::commit() {
  finish();
  renameIntoPlace();
}

void OutputFile::finish() {
  std::FILE* stream = stream_;
  stream_ = nullptr;
  errno = 0;
  bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
  int error = errno;
  if (ok && ::fsync(::fileno(stream)) != 0) ok = false, error = errno;
  if (std::fclose(stream) != 0 && ok) ok = false, error = errno;
  if (!ok) throw Failure{path_, 0, systemReason(error != 0 ? error : EIO)};
}

void OutputFile::renameIntoPlace() { temporary_.renameIntoPlace(); }

void writeFileAtomically(const std::string& path, std::string_view bytes) {
  OutputFile file(path);
  std::fwrite(bytes.data(), 1, bytes.size(), file.stream());
  file.commit();
}

}  // namespace rankfreq::cli
