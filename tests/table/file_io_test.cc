// The file layer: names, modes, sharing between processes, error codes.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "table/file_io.h"
#include "table_test_support.h"

namespace rankfreq::table::testing {
namespace {

// Exercises the file layer from name resolution and error numbers up to tables opened through
// DBUSEAREA. The lower tests call File and its helpers directly, and the later ones go through
// FERASE, DBCREATE and DBUSEAREA to see the same codes surface in FERROR and in raised errors.
// Sharing is tested twice, between handles of one process and between a parent and a forked child.
// Names are relative, so the tests depend on the current directory.
TEST(FileNames, DefaultExtensionAndDirectoryParts) {
  struct Case {
    const char* name;
    bool force;
    const char* expected;
  };
  // The dot in a.b/c belongs to the directory, so the extension is still added. An extension
  // already given is kept unless forcing is on, which turns rank.txt into rank.dbf.
  const Case cases[] = {
      {"cr", false, "cr.dbf"},       {"cr_year.dbf", false, "cr_year.dbf"}, {"dir/x", false, "dir/x.dbf"},
      {"a.b/c", false, "a.b/c.dbf"}, {"rank.txt", true, "rank.dbf"},        {"Mixed.Case", false, "Mixed.Case"},
  };
  for (const Case& c : cases) {
    OpenMode mode;
    mode.forceExtension = c.force;
    mode.creation = FileCreation::CreateOrTruncate;
    EXPECT_EQ(resolveFileName(c.name, ".dbf", mode, NameRules{}), c.expected) << c.name;
  }
  EXPECT_EQ(baseName("dir/cr_year.dbf"), "cr_year");
  EXPECT_EQ(baseName("temp"), "temp");
}

TEST(FileErrors, OperatingSystemCodesAsUsersSeeThem) {
  struct Case {
    int err;
    bool openWithoutCreate;
    int expected;
  };
  // The same EACCES gives 5 in general but 32, a sharing violation, when an existing file is
  // opened without creating it.
  const Case cases[] = {
      {ENOENT, false, 2}, {ENOTDIR, false, 3},      {EACCES, false, 5}, {EEXIST, false, 5},
      {EACCES, true, 32}, {EWOULDBLOCK, false, 32}, {0, false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(osErrorCode(c.err, c.openWithoutCreate), c.expected) << c.err;
}

class FileLayerTest : public TableTest {};

TEST_F(FileLayerTest, OpenCreateAndSharingModes) {
  OpenMode create;
  create.creation = FileCreation::CreateNewOnly;
  File a = File::open("f.bin", create);
  ASSERT_TRUE(a.isOpen());
  // If the offset were cut to 32 bits, the data would land at 0 and the size would be 10.
  EXPECT_EQ(a.writeAt("0123456789", 10, int64_t{1} << 32), 10);  // a 64-bit offset
  EXPECT_EQ(a.size(), (int64_t{1} << 32) + 10);
  ASSERT_TRUE(a.truncate(4));
  EXPECT_EQ(a.size(), 4);

  File again = File::open("f.bin", create);  // create-new on an existing file
  EXPECT_FALSE(again.isOpen());
  // An existing file is reported as access denied, the same 5 that EEXIST maps to.
  EXPECT_EQ(lastFileError(), 5);

  OpenMode plain;
  File second = File::open("f.bin", plain);  // held exclusively by `a`
  EXPECT_FALSE(second.isOpen());
  EXPECT_EQ(lastFileError(), 32);

  // Create-or-truncate must not truncate a file another open holds.
  OpenMode truncate;
  truncate.creation = FileCreation::CreateOrTruncate;
  EXPECT_FALSE(File::open("f.bin", truncate).isOpen());
  EXPECT_EQ(a.size(), 4);
  // The exclusive hold has to end before the shared opens below can succeed.
  a.close();

  OpenMode shared;
  shared.sharing = FileSharing::DenyNone;
  File s1 = File::open("f.bin", shared);
  File s2 = File::open("f.bin", shared);
  EXPECT_TRUE(s1.isOpen());
  EXPECT_TRUE(s2.isOpen());
  // The two handles must conflict even within one process. Classic POSIX record locks belong to
  // the process and would let the second lock through.
  EXPECT_TRUE(s1.lock(100, 1, LockKind::Exclusive));
  EXPECT_FALSE(s2.lock(100, 1, LockKind::Exclusive));
  EXPECT_TRUE(s1.unlock(100, 1));
  EXPECT_TRUE(s2.lock(100, 1, LockKind::Exclusive));

  EXPECT_FALSE(File::open("missing.bin", plain).isOpen());
  EXPECT_EQ(lastFileError(), 2);
  EXPECT_FALSE(File::open("nodir/missing.bin", plain).isOpen());
  // The operating system reports ENOENT for both missing names, so the layer itself has to tell a
  // missing directory, 3, from a missing file, 2.
  EXPECT_EQ(lastFileError(), 3);
}

TEST_F(FileLayerTest, EraseReportsThroughFileError) {
  writeBytes("cr_year.dbf", {1, 2, 3});
  EXPECT_EQ(FERASE(Value::character("cr_year.dbf")), 0);
  EXPECT_EQ(FERROR(), 0);
  EXPECT_FALSE(std::filesystem::exists("cr_year.dbf"));
  EXPECT_EQ(FERASE(Value::character("cr_year.dbf")), -1);
  EXPECT_EQ(FERROR(), 2);
  EXPECT_EQ(FERASE(Value::character("nodir/x")), -1);
  EXPECT_EQ(FERROR(), 3);
  EXPECT_EQ(FERASE(Value::integer(1)), -1);
  // A non-text argument fails without setting a new code, so the 3 from the previous call is still
  // there.
  EXPECT_EQ(FERROR(), 3);
}

TEST_F(FileLayerTest, SearchPathServesOpensAndDefaultDirectoryServesCreates) {
  std::filesystem::create_directory("sub");
  std::filesystem::create_directory("dd");
  ASSERT_TRUE(DBCREATE(Value::character("sub/cr"), {row("CR", "C", 3)}));
  ASSERT_TRUE(DBCREATE(Value::character("sub/temp"), {row("CR", "C", 3)}));
  // The first entry does not exist and is passed over; the table is found in the second.
  runtime::SET(runtime::SET_PATH, Value::character("nowhere;sub"));

  ASSERT_TRUE(DBUSEAREA(Value(), Value(), Value::character("cr")));
  EXPECT_EQ(workAreas().current()->fileName(), "sub/cr.dbf");
  DBCLOSEAREA();

  // sub/temp.dbf can be reached by the search path, yet the new table goes to the current
  // directory, because creating ignores the path.
  ASSERT_TRUE(DBCREATE(Value::character("temp"), {row("N", "N", 1)}));
  EXPECT_TRUE(std::filesystem::exists("temp.dbf"));

  runtime::SET(runtime::SET_DEFAULT, Value::character("dd"));
  ASSERT_TRUE(DBCREATE(Value::character("temp"), {row("N", "N", 1)}));
  EXPECT_TRUE(std::filesystem::exists("dd/temp.dbf"));
  EXPECT_TRUE(errors.empty());
}

TEST_F(FileLayerTest, TableHeldExclusivelyByAnotherProcessFailsWithSharingViolation) {
  ASSERT_TRUE(DBCREATE(Value::character("cr"), {row("CR", "C", 3)}));
  // One pipe tells the parent that the child holds the file, the other tells the child to let go.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OpenMode mode;
    // The default mode is exclusive, which is what makes the parent's open fail.
    File held = File::open("cr.dbf", mode);
    char c = held.isOpen() ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);  // hold the file until the parent is done
    // Leaves without running destructors or the fixture's teardown, which belong to the parent.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has tried its open, so the parent cannot get to the file first.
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
  // The child's exit releases the file; without this wait the last open could come too early.
  waitpid(child, &status, 0);
  EXPECT_TRUE(DBUSEAREA(Value(), Value(), Value::character("cr")));
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

}  // namespace
}  // namespace rankfreq::table::testing
