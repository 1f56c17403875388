// Where crtool's outputs go, by what their paths name: regular files are
// replaced whole (only with --force), a link's target is replaced and the
// link stays, devices and FIFOs are written straight into, tables need a
// regular file, directories are refused; a table name without an extension
// means NAME.dbf; an output is put in place only once the whole command
// has succeeded; a failed write says why.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "command_runner.h"
#include "support/files.h"

namespace rankfreq::crtool::testing {
namespace {

constexpr std::string_view kExport =
    "FN x\nPT J\nCR SMITH J, 1990, NATURE, V1\n   DOE K, 1991, CELL, V2\nPY 2000\nUT WOS:1\nER\nEF\n";

class OutputPathTest : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    writeCitations("cr.dbf", {{"SMITH J, 1990, NATURE", "1990", "2000"},
                              {"SMITH J, 1990, NATURE", "1990", "2001"},
                              {"DOE K, 1991, CELL", "1991", "2001"}});
    testsupport::writeFile("wos.txt", std::string(kExport));
  }

  // The names in the scratch directory.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir())) names.insert(entry.path().filename().string());
    return names;
  }
};

// Each command's arguments with PATH where the output goes.
struct Writer {
  std::vector<std::string> args;
  bool table;
};
const Writer kWriters[] = {
    {{"report", "-o", "PATH"}, false},
    {{"rpys", "--by-citing-year", "--svg", "PATH"}, false},
    {{"merge", "-o", "m.dbf", "--clusters", "PATH"}, false},
    {{"import", "-o", "PATH", "wos.txt"}, true},
    {{"merge", "-o", "PATH"}, true},
};

std::vector<std::string> withPath(std::vector<std::string> args, const std::string& path, bool force) {
  for (std::string& arg : args)
    if (arg == "PATH") arg = path;
  if (force) args.push_back("--force");
  return args;
}

std::string traceOf(const std::vector<std::string>& args) { return ::testing::PrintToString(args); }

TEST_F(OutputPathTest, ALinkIsFollowedAndStays) {
  for (const Writer& w : kWriters) {
    const std::vector<std::string> args = withPath(w.args, "link.x", true);
    SCOPED_TRACE(traceOf(args));
    std::filesystem::remove("link.x");
    std::filesystem::create_directory("sub");
    testsupport::writeFile("sub/target", "old");
    std::filesystem::create_symlink("sub/target", "link.x");
    // Without --force the target is kept.
    const ToolRun refused = runTool(withPath(w.args, "link.x", false));
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err, "crtool: link.x: exists already (--force replaces it)\n");
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink("link.x"));
    EXPECT_EQ(std::filesystem::read_symlink("link.x"), "sub/target");
    EXPECT_NE(testsupport::readFile("sub/target"), "old");
    EXPECT_EQ(std::filesystem::directory_iterator("sub")->path().filename(), "target");
    std::filesystem::remove_all("sub");
    std::filesystem::remove("m.dbf");
  }
  // A link to nothing: its target is made.
  std::filesystem::create_symlink("made.html", "dangling");
  EXPECT_EQ(runTool({"report", "-o", "dangling"}).code, 0);
  EXPECT_TRUE(std::filesystem::is_symlink("dangling"));
  EXPECT_TRUE(std::filesystem::is_regular_file("made.html"));
}

// Reads a FIFO whole on a thread of its own; finish() ends a read that
// never met a writer.
class FifoReader {
 public:
  explicit FifoReader(std::string path) : path_(std::move(path)), thread_([this] { read(); }) {}
  std::string finish() {
    // A writer that comes and goes lets a reader still waiting to open
    // return (and read nothing); until the reader waits, opening fails.
    while (!done_) {
      const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      std::this_thread::yield();
    }
    thread_.join();
    return bytes_;
  }

 private:
  void read() {
    const int fd = ::open(path_.c_str(), O_RDONLY);
    if (fd < 0) {
      done_ = true;
      return;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes_.append(buffer, size_t(n));
    ::close(fd);
    done_ = true;
  }
  std::string path_;
  std::string bytes_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST_F(OutputPathTest, AFifoIsWrittenStraightIntoButIsNoTable) {
  ASSERT_EQ(::mkfifo("fifo.x", 0600), 0);
  for (const Writer& w : kWriters) {
    const std::vector<std::string> args = withPath(w.args, "fifo.x", false);
    SCOPED_TRACE(traceOf(args));
    const std::set<std::string> before = entries();
    FifoReader reader("fifo.x");
    const ToolRun run = runTool(args);
    const std::string bytes = reader.finish();
    if (w.table) {
      EXPECT_EQ(run.code, 2);
      EXPECT_EQ(run.err, "crtool: fifo.x: not a regular file\n");
      EXPECT_EQ(bytes, "");
    } else {
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_GT(bytes.size(), 20u);
    }
    struct stat st {};
    ASSERT_EQ(::lstat("fifo.x", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    std::set<std::string> after = entries();
    after.erase("m.dbf");
    EXPECT_EQ(after, before);
    std::filesystem::remove("m.dbf");
  }
}

TEST_F(OutputPathTest, ADeviceIsWrittenStraightIntoButIsNoTable) {
  // The null device, made here: making one needs the right to.
  if (::mknod("null.x", S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no right to make a device node";
  const int probe = ::open("null.x", O_WRONLY);
  if (probe < 0) GTEST_SKIP() << "devices cannot be opened on this file system";
  ::close(probe);
  for (const Writer& w : kWriters) {
    const std::vector<std::string> args = withPath(w.args, "null.x", w.table);
    SCOPED_TRACE(traceOf(args));
    const ToolRun run = runTool(args);
    if (w.table) {
      EXPECT_EQ(run.code, 2);
      EXPECT_EQ(run.err, "crtool: null.x: not a regular file\n");
    } else {
      EXPECT_EQ(run.code, 0) << run.err;
    }
    struct stat st {};
    ASSERT_EQ(::lstat("null.x", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    std::filesystem::remove("m.dbf");
  }
}

TEST_F(OutputPathTest, ADirectoryIsRefusedAsADirectory) {
  std::filesystem::create_directory("dir.x");
  for (const std::string path : {"dir.x", "dir.x/"}) {
    for (const Writer& w : kWriters) {
      const std::vector<std::string> args = withPath(w.args, path, true);
      SCOPED_TRACE(traceOf(args));
      const ToolRun run = runTool(args);
      EXPECT_EQ(run.code, 2);
      EXPECT_EQ(run.err, "crtool: " + path + ": Is a directory\n");
      EXPECT_TRUE(std::filesystem::is_directory("dir.x"));
      EXPECT_TRUE(std::filesystem::is_empty("dir.x"));
    }
  }
  // Read as a table, a directory says what it is too.
  const ToolRun read = runTool({"csv", "dir.x"});
  EXPECT_EQ(read.code, 1);
  EXPECT_EQ(read.err, "crtool: dir.x: Is a directory\n");
}

TEST_F(OutputPathTest, ATableNameWithoutExtensionMeansDotDbf) {
  const ToolRun merged = runTool({"merge", "-o", "o9"});
  EXPECT_EQ(merged.code, 0) << merged.err;
  EXPECT_TRUE(std::filesystem::exists("o9.dbf"));
  EXPECT_FALSE(std::filesystem::exists("o9"));
  EXPECT_EQ(runTool({"csv", "o9"}).code, 0);
  const ToolRun imported = runTool({"import", "-o", "sub.d/i9", "wos.txt"});
  EXPECT_EQ(imported.code, 1);
  EXPECT_EQ(imported.err, "crtool: sub.d/i9.dbf: No such file or directory\n");
  std::filesystem::create_directory("sub.d");
  EXPECT_EQ(runTool({"import", "-o", "sub.d/i9", "wos.txt"}).code, 0);
  EXPECT_TRUE(std::filesystem::exists("sub.d/i9.dbf"));
  const ToolRun again = runTool({"import", "-o", "sub.d/i9", "wos.txt"});
  EXPECT_EQ(again.code, 2);
  EXPECT_EQ(again.err, "crtool: sub.d/i9.dbf: exists already (--force replaces it)\n");
}

// The picture takes its place only once the CSV is out as well.
TEST_F(OutputPathTest, AFailedStandardOutputKeepsTheOldPicture) {
  testsupport::writeFile("chart.svg", "old");
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  const ToolRun run = runTool({"rpys", "--svg", "chart.svg", "--force"}, full);
  std::fclose(full);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "crtool: standard output: No space left on device\n");
  EXPECT_EQ(testsupport::readFile("chart.svg"), "old");
  EXPECT_EQ(entries(), (std::set<std::string>{"chart.svg", "cr.dbf", "wos.txt"}));
}

// A write that fails is reported with the error of the call that failed
// (here the file size limit), never as an input/output error.
TEST_F(OutputPathTest, AFailedWriteSaysWhy) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"report", "-o", "page.html"},
                                               std::vector<std::string>{"rpys", "--svg", "page.html"}}) {
    SCOPED_TRACE(traceOf(args));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{1024, 1024};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      const ToolRun run = runTool(args);
      const bool ok = run.code == 1 && run.err == "crtool: page.html: File too large\n";
      if (!ok) std::fprintf(stderr, "code %d, err %s", run.code, run.err.c_str());
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(entries(), (std::set<std::string>{"cr.dbf", "wos.txt"}));
  }
}

}  // namespace
}  // namespace rankfreq::crtool::testing
