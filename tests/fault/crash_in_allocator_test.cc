// A crash signal raised inside the allocator while it holds its lock, in a
// real terminal: the handler may then take neither the heap nor any lock, or
// the program hangs with the terminal still raw. The unrecoverable report,
// its log entry and the terminal given back must all follow, and the process
// must end by the signal.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "fault_support.h"
#include "support/files.h"
#include "support/tmux_run.h"

#ifndef ALLOC_SHIM
#define ALLOC_SHIM ""
#endif

namespace fault {
namespace {

using testsupport::ScratchDir;
using testsupport::shellQuote;
using testsupport::TmuxRun;

TEST(CrashInsideTheAllocator, ReportLogAndTerminalFollowWithinTenSeconds) {
  if (rankfreqBinary().empty()) GTEST_SKIP() << "RANKFREQ_BIN is not set";
  if (!testsupport::haveTmux()) GTEST_SKIP() << "tmux is not installed";
#ifdef RANKFREQ_SANITIZE
  GTEST_SKIP() << "the sanitizer's allocator cannot be preceded by another";
#endif
  const std::string generator = generatorBinary();
  if (generator.empty()) GTEST_SKIP() << "the table generator is not built";
  ScratchDir dir("rankfreq-crash");
  ASSERT_FALSE(dir.path().empty());
  // Large enough that the computation allocates for a while after the years.
  ASSERT_EQ(std::system((shellQuote(generator) + " --out " + shellQuote(dir.file("cr.dbf")) +
                         " --records 20000 --width 60 --seed 7 >/dev/null")
                            .c_str()),
            0);
  TmuxRun run(dir, "LD_PRELOAD=" + shellQuote(ALLOC_SHIM) + " " + shellQuote(rankfreqBinary()));
  ASSERT_TRUE(run.waitForText("Last year?"));
  const int pid = std::atoi(testsupport::readFile(dir.file("alloc-shim.pid")).c_str());
  ASSERT_GT(pid, 0) << "the allocator shim was not loaded";
  ASSERT_EQ(::kill(pid, SIGUSR1), 0);
  const auto armed = std::chrono::steady_clock::now();
  run.send("19001999x", true);  // the keys make it allocate, if nothing else does

  const int code = run.waitForExit(std::chrono::seconds(10));
  const auto took = std::chrono::steady_clock::now() - armed;
  if (code < 0) ::kill(pid, SIGKILL);  // hung: do not leave it behind
  ASSERT_TRUE(testsupport::fileExists(dir.file("alloc-shim.fired"))) << "the crash was never raised";
  EXPECT_EQ(code, 128 + SIGSEGV) << "the process ends by the signal";
  EXPECT_LT(took, std::chrono::seconds(10));
  const std::string err = run.errorOutput();
  EXPECT_EQ(err.rfind("\r\nUnrecoverable error 6005: Exception error: SIGSEGV (11)", 0), 0u) << err;
  EXPECT_NE(testsupport::readFile(dir.file("kv_out.log")).find("Unrecoverable error 6005: Exception error: SIGSEGV"),
            std::string::npos);
  EXPECT_TRUE(run.terminalGivenBack());
  EXPECT_TRUE(run.screen().cursorVisible);
}

}  // namespace
}  // namespace fault
