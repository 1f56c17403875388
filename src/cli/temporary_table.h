// A file under construction (a table, or a file written beside one), made
// in the directory it will take its place in. Where the file system allows
// it the file has no name at all until it is complete (a killed run leaves
// nothing), and renameIntoPlace() gives it a fresh hidden name and renames
// that over the output, the moment between the two being the only one a
// name exists. Elsewhere it is made under a fresh hidden name from the
// start. Either way it is removed on every way out but the final rename, a
// signal that ends the program included, and gets the permissions a new
// file gets. Up to four may be under way at once (a table and its companion
// files).
#pragma once

#include <signal.h>

#include <string>

namespace rankfreq::cli {

// The directory part of a path ("." when it has none).
std::string directoryOf(const std::string& path);

class TemporaryTable {
 public:
  // Creates the file for the output `output`, to be renamed to `place`
  // (default: the output itself), a hidden name ending in `suffix`; throws
  // a Failure naming `output` when it cannot. `unnamed` false makes it
  // named from the start, as where the file system has no unnamed files.
  explicit TemporaryTable(const std::string& output, const std::string& suffix = ".dbf", std::string place = {},
                          bool unnamed = true);
  ~TemporaryTable();
  TemporaryTable(const TemporaryTable&) = delete;
  TemporaryTable& operator=(const TemporaryTable&) = delete;

  // A name that opens the file (while it has no name of its own, one
  // through the descriptor held open here).
  const std::string& path() const { return path_; }
  bool unnamed() const { return fd_ >= 0; }
  // Puts the finished file (closed, its bytes on the disk) in the output's
  // place; an existing output is replaced in one step.
  void renameIntoPlace();

 private:
  // Makes a fresh hidden name; false when it cannot (errno set).
  void claimSlot();
  void releaseSlot();

  std::string output_;
  std::string place_;
  std::string suffix_;
  std::string path_;
  int fd_ = -1;  // the unnamed file; -1 once named (or named from the start)
  bool renamed_ = false;
  int slot_ = -1;  // where the signal handler finds the name; -1: not there
  struct sigaction previous_[3]{};
};

}  // namespace rankfreq::cli
