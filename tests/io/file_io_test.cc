// The file layer: names, modes, sharing between opens, error codes.
#include <cerrno>

#include "io/file_io.h"
#include "support/scratch_test.h"

namespace rankfreq::io {
namespace {

TEST(FileNames, DefaultExtensionAndDirectoryParts) {
  struct Case {
    const char* name;
    bool force;
    const char* expected;
  };
  // Only a dot in the last path part counts as an extension: "a.b/c" still gains ".dbf", while
  // "Mixed.Case" keeps its own. Forcing replaces an existing extension, so "rank.txt" becomes
  // "rank.dbf".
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
  // EACCES appears twice because the flag decides its code: 5 normally, 32 when opening without
  // creating.
  const Case cases[] = {
      {ENOENT, false, 2}, {ENOTDIR, false, 3},      {EACCES, false, 5}, {EEXIST, false, 5},
      {EACCES, true, 32}, {EWOULDBLOCK, false, 32}, {0, false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(osErrorCode(c.err, c.openWithoutCreate), c.expected) << c.err;
}

class FileOpenTest : public testsupport::ScratchDirTest {};

TEST_F(FileOpenTest, OpenCreateAndSharingModes) {
  OpenMode create;
  create.creation = FileCreation::CreateNewOnly;
  File a = File::open("f.bin", create);
  ASSERT_TRUE(a.isOpen());
  // The size must come out as 4294967306; an offset cut to 32 bits would land at 0 and give 10.
  EXPECT_EQ(a.writeAt("0123456789", 10, int64_t{1} << 32), 10);  // a 64-bit offset
  EXPECT_EQ(a.size(), (int64_t{1} << 32) + 10);
  // Four bytes are left so that the size check after the refused truncating open can tell an
  // untouched file (4) from an emptied one (0).
  ASSERT_TRUE(a.truncate(4));
  EXPECT_EQ(a.size(), 4);

  File again = File::open("f.bin", create);  // create-new on an existing file
  EXPECT_FALSE(again.isOpen());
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
  // The exclusive hold has to end here, or the shared opens below would be refused.
  a.close();

  OpenMode shared;
  shared.sharing = FileSharing::DenyNone;
  File s1 = File::open("f.bin", shared);
  File s2 = File::open("f.bin", shared);
  EXPECT_TRUE(s1.isOpen());
  EXPECT_TRUE(s2.isOpen());
  // Byte 100 lies past the end of the 4-byte file, so a range need not exist to be locked. Both
  // opens belong to one process, so the refusal shows that locks count per open, not per process.
  EXPECT_TRUE(s1.lock(100, 1, LockKind::Exclusive));
  EXPECT_FALSE(s2.lock(100, 1, LockKind::Exclusive));
  EXPECT_TRUE(s1.unlock(100, 1));
  EXPECT_TRUE(s2.lock(100, 1, LockKind::Exclusive));

  EXPECT_FALSE(File::open("missing.bin", plain).isOpen());
  EXPECT_EQ(lastFileError(), 2);
  // Linux reports ENOENT for a missing directory as well as a missing file, yet the two must give
  // different codes, 3 and 2.
  EXPECT_FALSE(File::open("nodir/missing.bin", plain).isOpen());
  EXPECT_EQ(lastFileError(), 3);
}

}  // namespace
}  // namespace rankfreq::io
