// A file written whole or not at all: its bytes go to a fresh name beside
// it, reach the disk, and only then take the output's place (an existing
// one replaced in one step), as the tables are written. Any way out before
// commit() leaves the output as it was and no temporary file behind.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/temporary_table.h"

namespace rankfreq::cli {

// Throws a usage Failure (exit 2) when `path` exists and `force` is false.
void refuseExisting(const std::string& path, bool force);

class OutputFile {
 public:
  // Throws a Failure naming `path` when the temporary file cannot be made;
  // the temporary name ends in `suffix`.
  explicit OutputFile(const std::string& path, const std::string& suffix = ".dbf");
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* stream() { return stream_; }
  // Flushes, syncs and renames into place; throws a Failure naming the
  // output when any step fails (a full disk included).
  void commit();
  // The two halves of commit(), for a file that must wait for another to
  // take its place first: its bytes on the disk and the file closed; then
  // the rename.
  void finish();
  void renameIntoPlace();

 private:
  std::string path_;
  TemporaryTable temporary_;
  std::FILE* stream_ = nullptr;
};

// The whole of `bytes` as the file `path`, through an OutputFile.
void writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace rankfreq::cli
