// The file layer as tables meet it: erasing through FERASE/FERROR, the
// search path and default directory, a table another process holds.
#include <sys/wait.h>
#include <unistd.h>

#include "io/file_io.h"
#include "table_test_support.h"

namespace rankfreq::table::testing {
namespace {

// Checks file handling from the level of table commands: FERASE with FERROR, the directories used
// for opening and creating, and a table that another process holds. The tests share a fixture that
// supplies the table helpers and collects raised errors, so a test can assert either that none
// occurred or exactly which one did. The last test steps parent and child through two pipes, so
// the outcome does not depend on timing.
class FileLayerTest : public TableTest {};

TEST_F(FileLayerTest, EraseReportsThroughFileError) {
  writeBytes("cr_year.dbf", {1, 2, 3});
  EXPECT_EQ(FERASE(Value::character("cr_year.dbf")), 0);
  EXPECT_EQ(FERROR(), 0);
  EXPECT_FALSE(std::filesystem::exists("cr_year.dbf"));
  EXPECT_EQ(FERASE(Value::character("cr_year.dbf")), -1);
  EXPECT_EQ(FERROR(), 2);
  EXPECT_EQ(FERASE(Value::character("nodir/x")), -1);
  EXPECT_EQ(FERROR(), 3);
  // Passing a number is refused with -1 but leaves FERROR as it was, so this check relies on the 3
  // set by the call before it.
  EXPECT_EQ(FERASE(Value::integer(1)), -1);
  EXPECT_EQ(FERROR(), 3);
}

TEST_F(FileLayerTest, SearchPathServesOpensAndDefaultDirectoryServesCreates) {
  std::filesystem::create_directory("sub");
  std::filesystem::create_directory("dd");
  ASSERT_TRUE(DBCREATE(Value::character("sub/cr"), {row("CR", "C", 3)}));
  ASSERT_TRUE(DBCREATE(Value::character("sub/temp"), {row("CR", "C", 3)}));
  // Entries are separated by semicolons, and a directory that does not exist does not stop the
  // search.
  runtime::SET(runtime::SET_PATH, Value::character("nowhere;sub"));

  ASSERT_TRUE(DBUSEAREA(Value(), Value(), Value::character("cr")));
  EXPECT_EQ(workAreas().current()->fileName(), "sub/cr.dbf");
  DBCLOSEAREA();

  // A table of this name already exists in sub, so its appearance in the current directory shows
  // that creation does not follow the search path.
  ASSERT_TRUE(DBCREATE(Value::character("temp"), {row("N", "N", 1)}));
  EXPECT_TRUE(std::filesystem::exists("temp.dbf"));

  // From here on a bare name is created in dd instead of the current directory.
  runtime::SET(runtime::SET_DEFAULT, Value::character("dd"));
  ASSERT_TRUE(DBCREATE(Value::character("temp"), {row("N", "N", 1)}));
  EXPECT_TRUE(std::filesystem::exists("dd/temp.dbf"));
  EXPECT_TRUE(errors.empty());
}

TEST_F(FileLayerTest, TableHeldExclusivelyByAnotherProcessFailsWithSharingViolation) {
  ASSERT_TRUE(DBCREATE(Value::character("cr"), {row("CR", "C", 3)}));
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    io::OpenMode mode;
    io::File held = io::File::open("cr.dbf", mode);
    char c = held.isOpen() ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);  // hold the file until the parent is done
    // Skips the inherited test teardown, which would otherwise run in the child as well.
    _exit(0);
  }
  char c = 0;
  // Waits for the child's report, so the open below meets a file that is already held.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  EXPECT_FALSE(DBUSEAREA(Value(), Value(), Value::character("cr")));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subSystem, "DBFNTX");
  EXPECT_EQ(errors[0].genCode, 21);
  EXPECT_EQ(errors[0].subCode, 1001);
  EXPECT_EQ(errors[0].description, "Open error");
  EXPECT_EQ(errors[0].fileName, "cr.dbf");
  EXPECT_EQ(errors[0].osCode, 32);
  EXPECT_EQ(errors[0].flags, runtime::ErrorFlag::CanRetry | runtime::ErrorFlag::CanDefault);
  EXPECT_FALSE(USED());

  (void)!write(done[1], "x", 1);
  int status = 0;
  // Once the child is gone its hold is released, and the same open succeeds.
  waitpid(child, &status, 0);
  EXPECT_TRUE(DBUSEAREA(Value(), Value(), Value::character("cr")));
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

}  // namespace
}  // namespace rankfreq::table::testing
