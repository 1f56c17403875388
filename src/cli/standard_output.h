// What a command writes to the standard output (CSV, a picture, its help):
// a failed write ends the command with a Failure naming the standard output;
// a closed pipe with the closed-pipe status and no line, as a filter in a
// pipeline ends.
#pragma once

#include <cstdio>
#include <string_view>

namespace rankfreq::cli {

class StandardOutput {
 public:
  explicit StandardOutput(std::FILE* out) : out_(out) {}
  void write(std::string_view bytes);
  // Flushes what is buffered.
  void finish();

 private:
  std::FILE* out_;
};

}  // namespace rankfreq::cli
