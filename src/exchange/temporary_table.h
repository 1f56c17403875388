// The table under construction: a file of its own beside the output, made
// under a fresh name (with the permissions a new file gets), removed on every
// way out but the final rename, a signal that ends the program included.
#pragma once

#include <signal.h>

#include <string>

namespace rankfreq::exchange {

// The directory part of a path ("." when it has none).
std::string directoryOf(const std::string& path);

class TemporaryTable {
 public:
  // Creates the file; throws a Failure naming `output` when it cannot.
  explicit TemporaryTable(const std::string& output);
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
  struct sigaction previous_[3]{};
};

}  // namespace rankfreq::exchange
