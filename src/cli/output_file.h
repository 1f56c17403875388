// A file written whole or not at all: its bytes go to a file of its own in
// the output's directory (cli/temporary_table.h), reach the disk, and only
// then take the output's place (an existing one replaced in one step), as
// the tables are written. Any way out before commit() leaves the output as
// it was and no file behind. A device, FIFO or socket named as the output
// is written straight into instead (cli/output_target.h). A failed write is
// reported with the error of the call that failed.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "cli/output_target.h"
#include "cli/temporary_table.h"

namespace rankfreq::cli {

class OutputFile {
 public:
  // Throws a Failure naming `path` when the file cannot be made; a
  // temporary name ends in `suffix`.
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

  // Where the stream's writes go, and the first error of one.
  struct Sink {
    int fd = -1;
    int error = 0;
  };

 private:
  std::string path_;
  std::unique_ptr<TemporaryTable> temporary_;  // null: written straight into the output
  Sink sink_;
  std::FILE* stream_ = nullptr;
};

}  // namespace rankfreq::cli
