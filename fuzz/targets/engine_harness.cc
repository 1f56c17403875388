/*
 * Runs a fuzz target's body against the table engine and brings the process back to a known state
 * for the next input. runEngine() resets the settings, installs the handler, calls the body and
 * closes the work areas, so inputs can follow one another in one process. An error the handler
 * cannot answer becomes a ProgramExit, which unwinds to runEngine(). Scratch files share one
 * directory per process.
 */
#include "engine_harness.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "index/ntx_area.h"
#include "runtime/error.h"
#include "runtime/settings.h"
#include "table/work_area.h"
#include "targets.h"

namespace rankfreq::fuzz {

namespace {

// Never destroyed: the exit handler that removes the directory still needs
// its name after the static objects are gone.
const std::string& scratchDir() {
  static const std::string* dir = [] {
    const char* base = std::getenv("TMPDIR");
    auto* path = new std::string(std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/rf-fuzz-XXXXXX");
    if (::mkdtemp(path->data()) == nullptr) fail("cannot make a scratch directory");
    // Runs only at a normal exit; fail() aborts, so the directory and the input files in it then
    // stay.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratchDir(), ignored);
    });
    return path;
  }();
  return *dir;
}

// Never reset between inputs, so callers compare two readings, as walk() does.
long g_errorsRaised = 0;

// A nil substitute wins over the default when both are allowed.
runtime::Value answerAsUserWhoNeverRetries(runtime::ErrorInfo& info) {
  ++g_errorsRaised;
  if (info.canSubstitute()) return runtime::Value();
  if (info.canDefault()) return runtime::Value::logical(false);
  throw runtime::ProgramExit(false);
}

}  // namespace

void fail(const char* what) {
  std::fprintf(stderr, "fuzz target invariant broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

long errorsRaised() { return g_errorsRaised; }

std::string scratchPath(const std::string& name) { return scratchDir() + "/" + name; }

void writeScratchFile(const std::string& path, const uint8_t* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("cannot write a scratch file");
  size_t done = 0;
  // write() may take fewer bytes than asked; a size of zero leaves an empty file.
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) fail("cannot write a scratch file");
    done += size_t(n);
  }
  ::close(fd);
}

void runEngine(const std::function<void()>& body) {
  static const bool registered = [] {
    table::registerTableDrivers();
    index::registerNtxDriver();
    return true;
  }();
  (void)registered;
  runtime::settings().reset();
  runtime::setErrorHandler(answerAsUserWhoNeverRetries);
  try {
    body();
  } catch (const runtime::ProgramExit&) {
  }
  // Closing may raise too (a header write); the same answers apply, and a
  // "Quit" there still leaves every area released.
  try {
    table::workAreas().closeAll();
  } catch (const runtime::ProgramExit&) {
    table::workAreas().closeAll();
  }
  table::workAreas().select(1);
}

}  // namespace rankfreq::fuzz
