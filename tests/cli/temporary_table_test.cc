// Files under construction beside their outputs: gone on every way out but
// the rename, also when a signal ends the program while several are open.
#include "cli/temporary_table.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/files.h"

namespace rankfreq::cli {
namespace {

std::set<std::string> entries(const testsupport::ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.insert(entry.path().filename().string());
  return names;
}

// Where a file system has no unnamed files, the file is named from the start.
constexpr bool kNamed = false;

TEST(TemporaryTable, RemovedUnlessRenamedAndNamedWithItsSuffix) {
  testsupport::ScratchDir dir;
  {
    TemporaryTable kept(dir.file("out.dbf"), ".dbf", {}, kNamed);
    TemporaryTable dropped(dir.file("rows.csv"), ".csv", {}, kNamed);
    EXPECT_EQ(dropped.path().substr(dropped.path().size() - 4), ".csv");
    EXPECT_EQ(entries(dir).size(), 2u);
    kept.renameIntoPlace();
  }
  EXPECT_EQ(entries(dir), (std::set<std::string>{"out.dbf"}));
}

// A table and a file written beside it are both under way when the program
// is stopped: neither stays behind, and the program still ends by the signal.
TEST(TemporaryTable, SignalRemovesEveryFileUnderWay) {
  testsupport::ScratchDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    TemporaryTable first(dir.file("clusters.csv"), ".csv", {}, kNamed);
    TemporaryTable second(dir.file("out.dbf"), ".dbf", {}, kNamed);
    TemporaryTable renamed(dir.file("done.dbf"), ".dbf", {}, kNamed);
    renamed.renameIntoPlace();
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(entries(dir).size(), 3u);
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(entries(dir), (std::set<std::string>{"done.dbf"}));
}

// An unnamed file shows nowhere until it is complete; then it takes the
// output's place (replacing it), or the place of a link's target.
TEST(TemporaryTable, UnnamedUntilRenamedIntoPlace) {
  testsupport::ScratchDir dir;
  testsupport::writeFile(dir.file("old.dbf"), "old");
  {
    TemporaryTable dropped(dir.file("dropped.dbf"));
    TemporaryTable kept(dir.file("old.dbf"));
    if (!kept.unnamed()) GTEST_SKIP() << "no unnamed files on this file system";
    testsupport::writeFile(kept.path(), "new");
    EXPECT_EQ(entries(dir), (std::set<std::string>{"old.dbf"}));
    kept.renameIntoPlace();
  }
  EXPECT_EQ(entries(dir), (std::set<std::string>{"old.dbf"}));
  EXPECT_EQ(testsupport::readFile(dir.file("old.dbf")), "new");
}

}  // namespace
}  // namespace rankfreq::cli
