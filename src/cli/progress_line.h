// The progress line of a long import: shown only while standard error is a
// terminal and only once the work has run for a second, refreshed at most
// once a second, erased before anything else is written there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace rankfreq::cli {

class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* err);
  ~ProgressLine() { erase(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Cheap enough to call per record: the clock is read every 256 calls, and
  // `describe` only when the line is redrawn.
  template <typename Describe>
  void update(Describe describe) {
    if (enabled_ && ++calls_ % 256 == 0 && due()) draw(describe());
  }
  void erase();
  // The line of a pass over a table: how many of its records are read.
  std::function<void(uint64_t done, uint64_t total)> recordsRead() {
    return [this](uint64_t done, uint64_t total) {
      update([&] { return "reading " + std::to_string(done) + " of " + std::to_string(total) + " records"; });
    };
  }

 private:
  bool due();
  void draw(const std::string& text);

  std::FILE* err_;
  bool enabled_;
  bool shown_ = false;
  uint64_t calls_ = 0;
  double next_ = 0;
};

// Whether a progress line stands on the terminal now (safe in a signal
// handler).
bool progressLineVisible();

}  // namespace rankfreq::cli
