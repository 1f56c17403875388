/*
 * Opens, reads, writes, locks and deletes files through POSIX calls, and turns their failures into
 * one small set of error codes. Names go through resolveFileName() first, which settles extension
 * and directory; File::open() then takes the descriptor and a whole-file flock, and the other File
 * methods work on that descriptor. Failures are returned as false, -1 or a File without a
 * descriptor, with the reason left in a per-thread code that lastFileError() reads. Most
 * successful calls set that code back to 0, so it must be read before the next file call on the
 * same thread.
 */
#include "io/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace rankfreq::io {

namespace {

// One per thread, so a failure on a worker thread is not seen by lastFileError() on another.
thread_local int tLastError = 0;

constexpr int kMissingFile = 2;
constexpr int kMissingDirectory = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kSharingViolation = 32;
constexpr int kLockViolation = 33;
constexpr int kDiskFull = 112;

size_t nameStart(std::string_view name) {
  size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Position of the extension's dot inside the last path component, or npos.
size_t extensionDot(std::string_view name) {
  // A dot counts only inside the last component and not as its first character: "a.b/c" and
  // "dir/.rc" have no extension, while "dir/x.y.z" has its dot before "z".
  size_t start = nameStart(name);
  size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot < start || dot == start) return std::string_view::npos;
  return dot;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

bool parentDirectoryMissing(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // No slash means the current directory, and a slash at 0 means the root; neither is looked up.
  if (slash == std::string::npos || slash == 0) return false;
  struct stat st;
  return ::stat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

// ENOENT does not tell a missing file from a missing directory, so the parent is looked up to
// choose the code. That lookup may change errno, which is why the value comes in as an argument.
int recordErrno(int err, bool openWithoutCreate, const std::string& path) {
  int code = osErrorCode(err, openWithoutCreate);
  if (code == kMissingFile && parentDirectoryMissing(path)) code = kMissingDirectory;
  tLastError = code;
  return code;
}

}  // namespace

int lastFileError() { return tLastError; }
void setLastFileError(int code) { tLastError = code; }

int osErrorCode(int err, bool openWithoutCreate) {
  int code;
  switch (err) {
    case 0: return 0;
    case ENOENT: code = kMissingFile; break;
    case ENOTDIR: code = kMissingDirectory; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR: code = kAccessDenied; break;
    case EWOULDBLOCK: code = kSharingViolation; break;
    case EMFILE:
    case ENFILE: code = kTooManyOpenFiles; break;
    case ENOSPC:
    case EFBIG:  // the file reached the process's size limit
    case EDQUOT: code = kDiskFull; break;
    default: code = err; break;
  }
  // An open that would not create the file reports denied access as a sharing violation; creating
  // opens and all other calls keep the access code.
  if (openWithoutCreate && code == kAccessDenied) code = kSharingViolation;
  return code;
}

bool hasExtension(std::string_view name) { return extensionDot(name) != std::string_view::npos; }

bool hasDirectory(std::string_view name) { return name.find('/') != std::string_view::npos; }

std::string baseName(std::string_view name) {
  size_t start = nameStart(name);
  size_t dot = extensionDot(name);
  return std::string(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
}

// The extension is appended as given, so it must bring its own dot. Without an old extension,
// substr(0, npos) keeps the whole name.
std::string withExtension(std::string_view name, std::string_view ext) {
  size_t dot = extensionDot(name);
  std::string out(name.substr(0, dot));
  out.append(ext);
  return out;
}

bool fileExists(std::string_view path) {
  struct stat st;
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string resolveFileName(std::string_view name, std::string_view defaultExtension, const OpenMode& mode,
                            const NameRules& rules) {
  std::string full(name);
  if (!defaultExtension.empty() && (mode.forceExtension || !hasExtension(full)))
    full = withExtension(full, defaultExtension);
  if (hasDirectory(full) || !mode.useDefaultDir) return full;

  std::string inDefault = joinPath(rules.defaultDir, full);
  if (fileExists(inDefault)) return inDefault;
  // Only an open of an existing file searches further; one that may create goes to the default
  // directory, even if a file of that name lies on the search path.
  if (mode.creation == FileCreation::None) {
    std::string_view rest = rules.searchPath;
    while (!rest.empty()) {
      // Cuts off one directory per round: "a; b" gives "a", then " b", trimmed to "b". Empty
      // entries are skipped.
      size_t sep = rest.find_first_of(";,:");
      std::string_view dir = rest.substr(0, sep);
      rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
      while (!dir.empty() && dir.front() == ' ') dir.remove_prefix(1);
      while (!dir.empty() && dir.back() == ' ') dir.remove_suffix(1);
      if (dir.empty()) continue;
      std::string candidate = joinPath(dir, full);
      if (fileExists(candidate)) return candidate;
    }
  }
  // Found nowhere: the default directory's path is returned all the same, so a later open reports
  // its error for that path.
  return inDefault;
}

File::~File() { close(); }

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), shared_(other.shared_), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    shared_ = other.shared_;
    path_ = std::move(other.path_);
  }
  return *this;
}

File File::open(const std::string& path, const OpenMode& mode) {
  File file;
  int flags = O_CLOEXEC;
  switch (mode.access) {
    case FileAccess::ReadOnly: flags |= O_RDONLY; break;
    case FileAccess::WriteOnly: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
  }
  bool creates = mode.creation != FileCreation::None;
  switch (mode.creation) {
    case FileCreation::None: break;
    // Truncation waits until the sharing lock is held: a file another
    // program holds exclusively must not lose its contents to our attempt.
    case FileCreation::CreateOrTruncate:
    case FileCreation::CreateOrAppend: flags |= O_CREAT; break;
    case FileCreation::CreateNewOnly: flags |= O_CREAT | O_EXCL; break;
  }
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    recordErrno(errno, !creates, path);
    return file;
  }
  struct stat st;
  // A read-only open of a directory succeeds, so it is refused here, with the codes EISDIR would
  // have given.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    tLastError = creates ? kAccessDenied : kSharingViolation;
    return file;
  }
  // LOCK_NB makes a conflict fail at once instead of waiting for the other holder.
  int lockOp = (mode.sharing == FileSharing::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (::flock(fd, lockOp) != 0) {
    // Saved first, because close() may overwrite errno.
    int err = errno;
    ::close(fd);
    tLastError = err == EWOULDBLOCK ? kSharingViolation : osErrorCode(err, !creates);
    return file;
  }
  if (mode.creation == FileCreation::CreateOrTruncate && ::ftruncate(fd, 0) != 0) {
    recordErrno(errno, false, path);
    ::close(fd);
    return file;
  }
  file.fd_ = fd;
  file.shared_ = mode.sharing != FileSharing::Exclusive;
  file.path_ = path;
  tLastError = 0;
  return file;
}

// Loops over short reads until `count` bytes or the end of the file: 100 bytes asked for at offset
// 60 of an 80-byte file return 20. An error returns -1 even if earlier rounds read something.
int64_t File::readAt(void* buffer, size_t count, int64_t offset) {
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      recordErrno(errno, false, path_);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  tLastError = 0;
  return static_cast<int64_t>(done);
}

int64_t File::writeAt(const void* buffer, size_t count, int64_t offset) {
  size_t done = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      recordErrno(errno, false, path_);
      // Unlike readAt(), an error after some progress returns the bytes written so far, with the
      // error code set; callers must compare the result with `count`.
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  tLastError = 0;
  return static_cast<int64_t>(done);
}

int64_t File::size() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    recordErrno(errno, false, path_);
    return -1;
  }
  tLastError = 0;
  return static_cast<int64_t>(st.st_size);
}

bool File::truncate(int64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    recordErrno(errno, false, path_);
    return false;
  }
  tLastError = 0;
  return true;
}

bool File::commit() {
  if (::fsync(fd_) != 0) {
    recordErrno(errno, false, path_);
    return false;
  }
  tLastError = 0;
  return true;
}

namespace {

// Open-file-description locks: owned by this descriptor, so two opens of one
// file in the same process exclude each other as they would across programs.
bool rangeLock(int fd, int cmd, short type, int64_t offset, int64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  // The open-file-description commands require a zero l_pid; the kernel refuses the call
  // otherwise.
  fl.l_pid = 0;
  return ::fcntl(fd, cmd, &fl) == 0;
}

}  // namespace

bool File::lock(int64_t offset, int64_t length, LockKind kind) {
  // An exclusive open already holds the whole file through its flock, so range locks are skipped
  // and the last error stays as it was.
  if (!shared_) return true;
  // F_OFD_SETLK does not wait: a range held elsewhere fails at once as a lock violation.
  if (!rangeLock(fd_, F_OFD_SETLK, kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK, offset, length)) {
    tLastError = (errno == EAGAIN || errno == EACCES) ? kLockViolation : osErrorCode(errno, false);
    return false;
  }
  tLastError = 0;
  return true;
}

bool File::unlock(int64_t offset, int64_t length) {
  if (!shared_) return true;
  if (!rangeLock(fd_, F_OFD_SETLK, F_UNLCK, offset, length)) {
    tLastError = osErrorCode(errno, false);
    return false;
  }
  tLastError = 0;
  return true;
}

// May be called repeatedly: after the first call the descriptor is -1 and nothing more is closed.
void File::close() {
  if (fd_ >= 0) {
    ::close(fd_);  // releases the flock and every range lock of this descriptor
    fd_ = -1;
  }
  shared_ = false;
}

bool deleteFile(std::string_view name) {
  std::string path(name);
  if (::unlink(path.c_str()) != 0) {
    recordErrno(errno, false, path);
    return false;
  }
  tLastError = 0;
  return true;
}

}  // namespace rankfreq::io
