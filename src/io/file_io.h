// POSIX file layer of the table and index engines.
//
// Every byte the engines put on disk goes through here: name resolution
// (default extension, default directory, search path), open/create with an
// access, sharing and creation mode, positioned 64-bit reads and writes, size,
// truncate, commit, byte-range locks and delete. Sharing between programs is
// emulated with non-blocking flock(): an exclusive open takes LOCK_EX, every
// other sharing mode LOCK_SH, so a second program (or a second open in this
// one) meets the sharing violation instead of waiting.
//
// The layer raises no errors itself. Each operation records the last error of
// the calling thread as the code users see in messages:
//   2 missing file, 3 missing directory, 5 access denied (also an existing
//   file on create-new), 32 sharing violation (also "access denied" of an
//   open that does not create); 0 after a success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rankfreq::io {

enum class FileAccess { ReadOnly, WriteOnly, ReadWrite };
enum class FileSharing { Exclusive, DenyWrite, DenyRead, DenyNone };
enum class FileCreation { None, CreateOrTruncate, CreateOrAppend, CreateNewOnly };

struct OpenMode {
  FileAccess access = FileAccess::ReadWrite;
  FileSharing sharing = FileSharing::Exclusive;
  FileCreation creation = FileCreation::None;
  bool useDefaultDir = true;    // default directory and (for opens) the search path
  bool forceExtension = false;  // replace an extension the name already has
};

// Where names without a directory are looked for. Filled from the DEFAULT and
// PATH settings by currentNameRules() (table/file_names.h); tests pass their own.
struct NameRules {
  std::string defaultDir;  // empty: the current directory
  std::string searchPath;  // directories separated by ';', ',' or ':'
};

// Last error of this thread (0 after a success).
int lastFileError();
void setLastFileError(int code);

// Translates an errno value into the user-visible code; `openWithoutCreate`
// turns "access denied" into "sharing violation" as an existing-file open does.
int osErrorCode(int errnoValue, bool openWithoutCreate);

// Name handling.
bool hasExtension(std::string_view name);
bool hasDirectory(std::string_view name);
// Base name without directory and extension ("dir/cr.dbf" -> "cr").
std::string baseName(std::string_view name);
// Replaces or appends the extension (ext includes the dot).
std::string withExtension(std::string_view name, std::string_view ext);
// Resolves `name` as an open (forCreate false: search path allowed) or create
// would: default extension when the name has none (or always with
// forceExtension), directory part used as given, else the default directory,
// then the search path, finally the default directory joined with the name.
std::string resolveFileName(std::string_view name, std::string_view defaultExtension, const OpenMode& mode,
                            const NameRules& rules);

enum class LockKind { Shared, Exclusive };

// An open file. Move-only; closing releases its locks.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens or creates the already resolved `path`. On failure the result is
  // not open and lastFileError() says why.
  static File open(const std::string& path, const OpenMode& mode);

  bool isOpen() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }

  // Returns the number of bytes transferred (short at end of file), -1 on error.
  int64_t readAt(void* buffer, size_t count, int64_t offset);
  int64_t writeAt(const void* buffer, size_t count, int64_t offset);
  int64_t size();  // -1 on error
  bool truncate(int64_t length);
  bool commit();
  // Byte-range locks; an exclusively opened file grants every request at once.
  bool lock(int64_t offset, int64_t length, LockKind kind);
  bool unlock(int64_t offset, int64_t length);
  void close();

 private:
  int fd_ = -1;
  bool shared_ = false;
  std::string path_;
};

// Removes a file; the name is used as given (no default directory, search
// path or extension). Sets the last error.
bool deleteFile(std::string_view name);
bool fileExists(std::string_view path);

}  // namespace rankfreq::io
