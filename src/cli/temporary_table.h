// A file under construction (a table, or a file written beside one): a file
// of its own beside the output, made under a fresh name (with the
// permissions a new file gets), removed on every way out but the final
// rename, a signal that ends the program included. Up to four may be under
// way at once (a table and its companion files).
#pragma once

#include <signal.h>

#include <string>

namespace rankfreq::cli {

// The directory part of a path ("." when it has none).
std::string directoryOf(const std::string& path);

class TemporaryTable {
 public:
  // Creates the file, its name ending in `suffix`; throws a Failure naming
  // `output` when it cannot.
  explicit TemporaryTable(const std::string& output, const std::string& suffix = ".dbf");
  ~TemporaryTable();
  TemporaryTable(const TemporaryTable&) = delete;
  TemporaryTable& operator=(const TemporaryTable&) = delete;

  const std::string& path() const { return path_; }
  // Puts the finished table (closed, its bytes on the disk) in the output's
  // place; an existing output is replaced in one step.
  void renameIntoPlace();

 private:
  std::string output_;
  std::string path_;
  bool renamed_ = false;
  int slot_ = -1;  // where the signal handler finds the name; -1: not there
  struct sigaction previous_[3]{};
};

}  // namespace rankfreq::cli
