// What an output path names, decided before anything is read:
//   nothing, or a regular file  the output is written beside it and renamed
//                               into place (replacing a file needs --force);
//   a symbolic link             followed: its final target is what is
//                               written or replaced, the link stays;
//   a device, FIFO or socket    written straight into, in order, with no
//                               temporary file and no --force (so
//                               `-o /dev/stdout | gzip` works), except for a
//                               table, which needs a regular file;
//   a directory                 refused.
#pragma once

#include <string>

namespace rankfreq::cli {

struct OutputTarget {
  enum class Kind { File, Stream };
  Kind kind = Kind::File;
  bool exists = false;
  // Where a File output is renamed to: the path itself, or the final target
  // of the symbolic link it names.
  std::string place;
};

// Throws a usage Failure (exit 2) for a directory.
OutputTarget examineOutput(const std::string& path);

// Throws a usage Failure (exit 2) when `path` names a directory, or an
// existing file and `force` is false.
void refuseExisting(const std::string& path, bool force);
// The same for a table, which also refuses anything but a regular file.
void refuseExistingTable(const std::string& path, bool force);

}  // namespace rankfreq::cli
