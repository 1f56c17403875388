// The real binary killed at any moment, and several runs at once. A run
// killed with SIGKILL leaves what it had written so far; the next run must
// still produce exactly the result of an undisturbed run. A second run in the
// same directory must stop cleanly without touching the first one's files,
// and runs in different directories may share one TMPDIR.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fault_fixture.h"

namespace fault {
namespace {

// Enough references that the index sort writes runs to its temporary file.
const char* const kTable = "--records 20000 --distinct 8000 --width 160 --seed 9";

// The five files a run leaves, with the date of the last update (bytes 1 to
// 3 of a DBF header) masked, as the benchmark compares them.
std::map<std::string, std::string> results(const Scratch& scratch) {
  std::map<std::string, std::string> files;
  for (const char* name : {"rankfreq.dbf", "temp.dbf", "cr.ntx", "irpy.ntx", "temp.ntx"}) {
    std::string bytes = readFile(scratch.work(name));
    if (std::string(name).ends_with(".dbf") && bytes.size() >= 4) bytes.replace(1, 3, 3, '\0');
    files[name] = bytes;
  }
  return files;
}

void expectSameResults(const std::map<std::string, std::string>& actual,
                       const std::map<std::string, std::string>& expected, const std::string& when) {
  for (const auto& [name, bytes] : expected) {
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_TRUE(actual.at(name) == bytes) << name << " differs " << when;
  }
}

class Recovery : public FaultRun {
 protected:
  // The generated input in place and an undisturbed run's results at hand;
  // false when the test cannot go on (skipped, or failed already).
  bool prepare() {
    placeGenerated(kTable);
    if (IsSkipped() || HasFatalFailure()) return false;
    runUndisturbed();
    return !HasFatalFailure();
  }

  // An undisturbed run over the same input in a scratch directory of its own:
  // its result files and how long it took.
  void runUndisturbed() {
    writeFile(reference_.work("cr.dbf"), inputBytes_);
    const auto start = std::chrono::steady_clock::now();
    Program program(reference_, Launch{});
    const Ending end = program.wait();
    took_ = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(end.exited && end.code == 0) << reference_.err();
    expected_ = results(reference_);
  }

  Scratch reference_;
  std::map<std::string, std::string> expected_;
  std::chrono::steady_clock::duration took_{};
};

// Rounds of kills, each at a moment drawn from a fixed seed and spread over
// the whole length of a run, each run starting on what the killed runs before
// it left; every round ends with a run to completion.
TEST_F(Recovery, KilledAtRandomMomentsThenRunToCompletion) {
  if (!prepare()) return;
  constexpr int kRounds = 3, kKillsPerRound = 12;
  std::mt19937 random(20261215);
  std::uniform_real_distribution<double> within(0.0, 1.0);
  int killedWhileRunning = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (int k = 0; k < kKillsPerRound; ++k) {
      // Slot k of the round, a little past the end of an undisturbed run.
      const double share = (k + within(random)) / kKillsPerRound * 1.1;
      const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(took_ * share);
      Program program(scratch_, Launch{});
      std::this_thread::sleep_for(delay);
      ::kill(program.pid(), SIGKILL);
      const Ending end = program.wait();
      killedWhileRunning += !end.exited && end.signal == SIGKILL;
      const std::string moment = "after the kill at " + std::to_string(delay.count()) + " us";
      EXPECT_TRUE(readFile(scratch_.work("cr.dbf")) == inputBytes_) << "cr.dbf changed " << moment;
      EXPECT_EQ(modificationTime(scratch_.work("cr.dbf")), inputTime_) << "cr.dbf was written " << moment;
      EXPECT_EQ(Scratch::entries(scratch_.tmp()), std::vector<std::string>{}) << "a temporary file was left " << moment;
    }
    Program program(scratch_, Launch{});
    const Ending end = program.wait();
    ASSERT_TRUE(end.exited) << "signal " << end.signal;
    ASSERT_EQ(end.code, 0) << scratch_.err();
    EXPECT_EQ(scratch_.err(), "");
    expectSameResults(results(scratch_), expected_, "after round " + std::to_string(round + 1));
    expectNothingLost();
  }
  // Most moments must find the run still going, or the test proves little.
  EXPECT_GE(killedWhileRunning, kRounds * kKillsPerRound / 3);
}

// ---- several runs at once ---------------------------------------------------------

const std::string kNotInUse =
    "\r\nError DBCMD/2001  Workarea not in use: DBSETFILTER" + callLines({"DBSETFILTER(0)", "RANKFREQ(30)"});

class SameDirectory : public Recovery, public ::testing::WithParamInterface<int> {};

// The first run holds its final key back until all others have ended: they
// start once it has the input open (cr.ntx exists), each finds the input held
// and stops with the empty work area, and the first run's result is whole.
TEST_P(SameDirectory, OnlyTheFirstRunCompletes) {
  if (!prepare()) return;
  Launch first;
  first.input = "19801995";
  first.tag = "-first";
  Program program(scratch_, first);
  ASSERT_TRUE(program.waitUntil([&] { return fileExists(scratch_.work("cr.ntx")); })) << scratch_.err("-first");
  std::vector<std::unique_ptr<Program>> others;
  for (int i = 1; i < GetParam(); ++i) {
    Launch other;
    other.tag = "-" + std::to_string(i);
    others.push_back(std::make_unique<Program>(scratch_, other));
  }
  for (int i = 1; i < GetParam(); ++i) {
    const Ending end = others[size_t(i - 1)]->wait();
    const std::string tag = "-" + std::to_string(i);
    ASSERT_TRUE(end.exited) << "signal " << end.signal;
    EXPECT_EQ(end.code, 1) << tag;
    EXPECT_EQ(scratch_.err(tag), kNotInUse) << tag;
  }
  program.send("x");
  const Ending end = program.wait();
  ASSERT_TRUE(end.exited) << "signal " << end.signal;
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(scratch_.err("-first"), "");
  EXPECT_NE(scratch_.out("-first").find("Any key > x"), std::string::npos);
  expectSameResults(results(scratch_), expected_, "after the concurrent runs");
  expectNothingLost();
}

INSTANTIATE_TEST_SUITE_P(Fault, SameDirectory, ::testing::Values(2, 3, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Runs"; });

// Two runs in two directories at once, their sort files in one TMPDIR.
TEST_F(Recovery, TwoDirectoriesShareOneTemporaryDirectory) {
  if (!prepare()) return;
  Scratch second;
  writeFile(second.work("cr.dbf"), inputBytes_);
  Launch launch;
  launch.tmpDir = scratch_.tmp();
  Program one(scratch_, launch);
  Program two(second, launch);
  for (Program* program : {&one, &two}) {
    const Ending end = program->wait();
    ASSERT_TRUE(end.exited) << "signal " << end.signal;
    EXPECT_EQ(end.code, 0);
  }
  EXPECT_EQ(scratch_.err(), "");
  EXPECT_EQ(second.err(), "");
  expectSameResults(results(scratch_), expected_, "in the first directory");
  expectSameResults(results(second), expected_, "in the second directory");
  EXPECT_TRUE(readFile(second.work("cr.dbf")) == inputBytes_);
  expectNothingLost();
}

}  // namespace
}  // namespace fault
