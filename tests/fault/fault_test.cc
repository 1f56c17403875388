// Fault tests of the real binary, run unattended through the stream driver
// with //NOALERT: hostile input tables, a directory it may not write, a file
// system that fills up, a table another process holds, break and crash
// signals. Whatever happens the run must end with its message and exit
// code, leave cr.dbf byte for byte as it was (modification time included),
// leave no temporary sort file in TMPDIR, and leave every DBF in the
// directory a whole table.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fault_fixture.h"

namespace fault {
namespace {

constexpr int kNobody = 65534;

// ---- hostile input tables --------------------------------------------------

struct InputCase {
  const char* name;
  std::string (*table)();
  int exitCode;
  std::string errorOutput;
  std::vector<std::vector<std::string>> result;  // rows of rankfreq.dbf on success (CR without its blanks)
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

std::string truncatedMidRecord() {
  // The header still claims seven records; the fifth is cut in the middle.
  const std::string whole = sevenReferenceTable();
  return whole.substr(0, 32 + 2 * 32 + 2 + 4 * 35 + 12);
}
std::string garbageHeader() {
  std::string bytes = sevenReferenceTable();
  for (size_t i = 0; i < 32; ++i) bytes[i] = char(0xA5 ^ (i * 37));
  return bytes;
}
std::string headerCutShort() { return sevenReferenceTable().substr(0, 20); }
std::string unknownFieldType() {
  std::string bytes = sevenReferenceTable();
  bytes[32 + 32 + 11] = 'X';  // RPY's type byte
  return bytes;
}
std::string descriptorsCutShort() { return sevenReferenceTable().substr(0, 50); }
std::string memoWithoutItsFile() {
  std::string bytes = dbfBytes({{"CR", 'C', 30}, {"RPY", 'N', 4}, {"NOTE", 'M', 10}}, {{"Smith J", "1990", ""}});
  bytes[0] = char(0x83);  // a table with a DBT memo file, which is missing
  return bytes;
}

const std::string kOpenCalls = callLines({"DBUSEAREA(0)", "RANKFREQ(29)"});

const InputCase kInputCases[] = {
    {"TruncatedMidRecord",
     truncatedMidRecord,
     0,
     "",
     {{"smith j, 1990, nature", "     3", " 100.00", " 1990", "  75.00"},
      {"jones a, 1985, science", "     1", " 100.00", " 1985", "  25.00"}}},
    {"GarbageHeader", garbageHeader, 1, "\r\nError DBFNTX/1012  Corruption detected: cr.dbf" + kOpenCalls, {}},
    {"HeaderCutShort", headerCutShort, 1, "\r\nError DBFNTX/1010  Read error: cr.dbf" + kOpenCalls, {}},
    {"UnknownFieldType", unknownFieldType, 1, "\r\nError DBFNTX/1012  Corruption detected: cr.dbf" + kOpenCalls, {}},
    {"DescriptorsCutShort",
     descriptorsCutShort,
     1,
     "\r\nError DBFNTX/1012  Corruption detected: cr.dbf" + kOpenCalls,
     {}},
    {"MemoWithoutItsFile",
     memoWithoutItsFile,
     1,
     "\r\nError DBFNTX/1002  Open error: cr.dbt (DOS Error 2)" + kOpenCalls,
     {}},
};

class HostileInput : public FaultRun, public ::testing::WithParamInterface<InputCase> {};

TEST_P(HostileInput, EndsWithItsMessageAndLosesNothing) {
  const InputCase& c = GetParam();
  placeInput(c.table());
  Program program(scratch_, Launch{});
  const Ending end = program.wait();
  ASSERT_TRUE(end.exited) << "signal " << end.signal;
  EXPECT_EQ(end.code, c.exitCode);
  EXPECT_EQ(scratch_.err(), c.errorOutput);
  if (c.exitCode == 0) {
    auto rows = dbfRows(readFile(scratch_.work("rankfreq.dbf")));
    for (auto& row : rows) row[0].erase(row[0].find_last_not_of(' ') + 1);
    EXPECT_EQ(rows, c.result);
  } else {
    EXPECT_FALSE(fileExists(scratch_.work("rankfreq.dbf")));
  }
  expectNothingLost();
}

INSTANTIATE_TEST_SUITE_P(Fault, HostileInput, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the input held by another process ---------------------------------------

TEST_F(FaultRun, InputHeldExclusivelyGivesTheQuietDefaultThenWorkareaNotInUse) {
  placeInput(sevenReferenceTable());
  const int fd = ::open(scratch_.work("cr.dbf").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  Program program(scratch_, Launch{});
  const Ending end = program.wait();
  ::close(fd);
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.code, 1);
  EXPECT_EQ(scratch_.err(),
            "\r\nError DBCMD/2001  Workarea not in use: DBSETFILTER" + callLines({"DBSETFILTER(0)", "RANKFREQ(30)"}));
  EXPECT_EQ(Scratch::entries(scratch_.work()), std::vector<std::string>{"cr.dbf"});
  expectNothingLost();
}

// ---- a working directory the program may not write ------------------------------

TEST_F(FaultRun, ReadOnlyDirectoryFailsToCreateTheFirstIndex) {
  placeInput(sevenReferenceTable());
  ::chmod(scratch_.work("cr.dbf").c_str(), 0666);
  ASSERT_EQ(::chmod(scratch_.work().c_str(), 0555), 0);
  inputTime_ = modificationTime(scratch_.work("cr.dbf"));
  Launch launch;
  // The superuser writes anywhere; a lesser user meets the directory's mode.
  if (::geteuid() == 0) launch.user = kNobody;
  Program program(scratch_, launch);
  const Ending end = program.wait();
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.code, 1);
  EXPECT_EQ(scratch_.err(), "\r\nError DBFNTX/1006  Create error: cr.ntx (DOS Error 5)" +
                                callLines({"ORDCREATE(0)", "DBCREATEINDEX(0)", "RANKFREQ(32)"}));
  EXPECT_EQ(Scratch::entries(scratch_.work()), std::vector<std::string>{"cr.dbf"});
  expectNothingLost();
}

// ---- the disk fills up ---------------------------------------------------------------

const std::string kIndexWriteCalls = callLines({"ORDCREATE(0)", "DBCREATEINDEX(0)", "RANKFREQ(32)"});

class FileSizeLimit : public FaultRun {
 protected:
  // 400 references of 100 characters: cr.ntx needs far more than 8 KiB.
  Ending runLimited() {
    placeGenerated("--records 400 --width 100 --seed 3");
    Launch launch;
    launch.fileSizeLimit = 8192;
    Program program(scratch_, launch);
    return program.wait();
  }
};

// A file grown to the limit is a full disk to the user: code 112 as for a
// full file system.
TEST_F(FileSizeLimit, DuringIndexCreation) {
  const Ending end = runLimited();
  if (IsSkipped()) return;
  ASSERT_TRUE(end.exited) << "signal " << end.signal;
  EXPECT_EQ(end.code, 1);
  EXPECT_EQ(scratch_.err(), "\r\nError DBFNTX/1011  Write error: cr.ntx (DOS Error 112)" + kIndexWriteCalls);
  EXPECT_FALSE(fileExists(scratch_.work("rankfreq.dbf")));
  expectNothingLost();
}

// A small file system of its own, mounted over the working directory in a
// private mount namespace (needs the right to mount).
class SmallFileSystem : public FaultRun {
 protected:
  void SetUp() override {
    FaultRun::SetUp();
    if (IsSkipped()) return;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      GTEST_SKIP() << "no right to mount a file system here";
  }
  void TearDown() override {
    if (mounted_) ::umount2(scratch_.work().c_str(), MNT_DETACH);
  }
  void mountTmpfs(int64_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    ASSERT_EQ(::mount("tmpfs", scratch_.work().c_str(), "tmpfs", 0, options.c_str()), 0);
    mounted_ = true;
  }
  bool mounted_ = false;
};

// A read-only file system: cr.dbf cannot be opened for writing, and an
// access refused on an open counts as a sharing violation, so the open fails
// quietly and the filter step reports the empty area.
TEST_F(SmallFileSystem, ReadOnlyFileSystemGivesWorkareaNotInUse) {
  placeInput(sevenReferenceTable());
  const std::string work = scratch_.work();
  ASSERT_EQ(::mount(work.c_str(), work.c_str(), nullptr, MS_BIND, nullptr), 0);
  mounted_ = true;
  ASSERT_EQ(::mount(nullptr, work.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
  Program program(scratch_, Launch{});
  const Ending end = program.wait();
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.code, 1);
  EXPECT_EQ(scratch_.err(),
            "\r\nError DBCMD/2001  Workarea not in use: DBSETFILTER" + callLines({"DBSETFILTER(0)", "RANKFREQ(30)"}));
  EXPECT_EQ(Scratch::entries(work), std::vector<std::string>{"cr.dbf"});
  expectNothingLost();
}

class DiskFull : public SmallFileSystem {
 protected:
  // A first run on plain disk measures every file; the second runs on a file
  // system that holds all of them but only half of rankfreq.dbf.
  void runOnFullDisk() {
    placeGenerated("--records 6000 --distinct 3000 --width 60 --zipf 0.3 --seed 5");
    if (IsSkipped()) return;
    {
      Program program(scratch_, Launch{});
      ASSERT_EQ(program.wait().code, 0) << scratch_.err();
    }
    const auto pages = [](int64_t bytes) { return (bytes + 4095) / 4096 * 4096; };
    int64_t before = 0;
    for (const char* name : {"cr.dbf", "cr.ntx", "temp.dbf", "irpy.ntx", "temp.ntx"})
      before += pages(int64_t(readFile(scratch_.work(name)).size()));
    const int64_t result = int64_t(readFile(scratch_.work("rankfreq.dbf")).size());
    before += pages(result);  // cr_year.dbf, the same size as the result
    ASSERT_GT(result, 64 * 1024) << "the result must span many pages";
    for (const std::string& name : Scratch::entries(scratch_.work())) std::remove(scratch_.work(name).c_str());

    mountTmpfs(before + pages(result / 2));
    placeInput(inputBytes_);
    Program program(scratch_, Launch{});
    end_ = program.wait();
  }
  Ending end_;
};

const std::string kCopyWriteError =
    "\r\nError DBFNTX/1011  Write error: rankfreq.dbf (DOS Error 112)" + callLines({"__DBCOPY(0)", "RANKFREQ(99)"});

// After "Quit" the shutdown closes the half-written result: its header then
// counts the records that reached the disk, and the close does not report
// the full disk a second time.
TEST_F(DiskFull, DuringTheCopy) {
  runOnFullDisk();
  if (IsSkipped()) return;
  ASSERT_TRUE(end_.exited) << "signal " << end_.signal;
  EXPECT_EQ(end_.code, 1);
  EXPECT_EQ(scratch_.err(), kCopyWriteError);
  expectNothingLost();
}

// ---- the end of the input ---------------------------------------------------------

// The documented unattended run, `printf '19801995x' | rankfreq`, on a table
// large enough that the computation polls the keys: the final key is already
// in the type-ahead buffer when the input ends, so the run must finish.
TEST_F(FaultRun, EndOfInputAfterTheLastKeyLetsTheRunFinish) {
  placeGenerated("--records 6000 --width 60 --seed 5");
  Launch launch;
  launch.keepInputOpen = false;
  Program program(scratch_, launch);
  const Ending end = program.wait();
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(scratch_.err(), "");
  EXPECT_NE(scratch_.out().find("Any key > x"), std::string::npos);
  EXPECT_TRUE(fileExists(scratch_.work("rankfreq.dbf")));
  expectNothingLost();
}

// ---- signals during the computation -------------------------------------------

// A table large enough that the computation is still running when the signal
// arrives: the signal is sent once cr.ntx exists (the run is building its
// first index).
class SignalDuringComputation : public FaultRun {
 protected:
  void startAndSignal(int sig) {
    placeGenerated("--records 150000 --width 120 --years 60 --seed 11");
    if (IsSkipped()) return;
    Launch launch;
    launch.input = "19001999";  // the final key never comes: the run waits for it
    launch.ownCrashHandling = true;
    program_ = std::make_unique<Program>(scratch_, launch);
    ASSERT_TRUE(program_->waitUntil([&] { return fileExists(scratch_.work("cr.ntx")); }))
        << "ended before the computation: " << scratch_.err();
    ASSERT_EQ(::kill(program_->pid(), sig), 0);
    end_ = program_->wait();
    program_->closeInput();
  }
  // The final message never came: the run stopped during the computation.
  void expectStoppedBeforeTheEnd() {
    EXPECT_EQ(scratch_.out().find("You find the result"), std::string::npos);
    EXPECT_FALSE(fileExists(scratch_.work("rankfreq.dbf")));
  }
  std::unique_ptr<Program> program_;
  Ending end_;
};

class BreakSignal : public SignalDuringComputation, public ::testing::WithParamInterface<int> {};

TEST_P(BreakSignal, CancelsWithExitCodeZero) {
  startAndSignal(GetParam());
  if (IsSkipped()) return;
  ASSERT_TRUE(end_.exited) << "signal " << end_.signal;
  EXPECT_EQ(end_.code, 0);
  const std::string err = scratch_.err();
  EXPECT_EQ(err.rfind("\r\nCancelled at: ", 0), 0u) << err;
  EXPECT_EQ(err.substr(err.size() - 2), "\r\n");
  expectStoppedBeforeTheEnd();
  expectNothingLost();
}

INSTANTIATE_TEST_SUITE_P(Fault, BreakSignal, ::testing::Values(SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(info.param == SIGINT ? "SIGINT" : "SIGHUP"); });

void expectCrashReport(const Scratch& scratch, const Ending& end) {
  // Handed back to the system after the report.
  EXPECT_FALSE(end.exited) << "exit code " << end.code << ": " << scratch.err();
  EXPECT_EQ(end.signal, SIGSEGV);
  const std::string err = scratch.err();
  EXPECT_EQ(err.rfind("\r\nUnrecoverable error 6005: Exception error: SIGSEGV (11)", 0), 0u) << err;
  EXPECT_NE(readFile(scratch.work("kv_out.log")).find("Unrecoverable error 6005: Exception error: SIGSEGV"),
            std::string::npos);
}

// A crash signal while the program waits for the final key.
TEST_F(FaultRun, CrashSignalAtTheFinalWaitWritesTheUnrecoverableReport) {
  placeInput(sevenReferenceTable());
  Launch launch;
  launch.input = "19801995";
  launch.ownCrashHandling = true;
  Program program(scratch_, launch);
  ASSERT_TRUE(program.waitUntil([&] { return scratch_.out().find("Any key > ") != std::string::npos; }))
      << scratch_.err();
  ASSERT_EQ(::kill(program.pid(), SIGSEGV), 0);
  expectCrashReport(scratch_, program.wait());
  expectNothingLost();
}

// The same signal during the computation: the report is put together without
// the heap, so a signal that lands inside the allocator still gets it.
TEST_F(SignalDuringComputation, CrashSignalWritesTheUnrecoverableReport) {
  startAndSignal(SIGSEGV);
  if (IsSkipped()) return;
  expectCrashReport(scratch_, end_);
  expectStoppedBeforeTheEnd();
  expectNothingLost(false);
}

}  // namespace
}  // namespace fault
