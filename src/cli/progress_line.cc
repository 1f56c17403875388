/*
 * Draws and erases one status line on a terminal, paced by the monotonic clock so that setting the
 * system time cannot stall it; gVisible repeats shown_ for a signal handler to read.
 */
#include "cli/progress_line.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace rankfreq::cli {

namespace {

volatile sig_atomic_t gVisible = 0;

double now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

bool progressLineVisible() { return gVisible != 0; }

ProgressLine::ProgressLine(std::FILE* err) : err_(err), enabled_(::isatty(::fileno(err)) == 1) { next_ = now() + 1.0; }

bool ProgressLine::due() {
  const double t = now();
  if (t < next_) return false;
  next_ = t + 1.0;
  return true;
}

void ProgressLine::draw(const std::string& text) {
  // The carriage return and erase sequence clear the old text first, so a shorter line leaves no
  // remains.
  const std::string line = "\r\033[Kcrtool: " + text;
  std::fwrite(line.data(), 1, line.size(), err_);
  std::fflush(err_);
  shown_ = true;
  gVisible = 1;
}

void ProgressLine::erase() {
  if (!shown_) return;
  std::fputs("\r\033[K", err_);
  std::fflush(err_);
  shown_ = false;
  gVisible = 0;
}

}  // namespace rankfreq::cli
