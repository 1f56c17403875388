// A long stream through a file keeps only its recent stretch in the page
// cache, and never changes a byte of the file; small files are left alone.
#include "io/drop_behind.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/test_settings.h"
#include "support/files.h"

namespace rankfreq::io {
namespace {

constexpr size_t kPiece = 16 * 1024;
constexpr size_t kFileBytes = 64 * kPiece;  // 1 MiB
constexpr uint64_t kStart = 4 * kPiece;
constexpr uint64_t kLag = 8 * kPiece;

class DropBehindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    fd = open(dir.file("stream").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    struct statfs fs {};
    ASSERT_EQ(fstatfs(fd, &fs), 0);
    if (fs.f_type == TMPFS_MAGIC) GTEST_SKIP() << "a file in memory has no page cache to drop";
    for (size_t i = 0; i < kFileBytes; ++i) bytes.push_back(char(i * 7 + i / 4096));
  }
  void TearDown() override {
    if (fd >= 0) close(fd);
  }

  // Writes the file piece by piece, telling `stream` about each piece.
  void writeThrough(DropBehind& stream) {
    for (size_t at = 0; at < kFileBytes; at += kPiece) {
      ASSERT_EQ(pwrite(fd, bytes.data() + at, kPiece, off_t(at)), ssize_t(kPiece));
      stream.wrote(at, kPiece);
    }
  }
  // Which of the file's pieces the page cache holds, wholly.
  std::vector<bool> cachedPieces() {
    void* map = mmap(nullptr, kFileBytes, PROT_READ, MAP_SHARED, fd, 0);
    EXPECT_NE(map, MAP_FAILED);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages(kFileBytes / page);
    EXPECT_EQ(mincore(map, kFileBytes, pages.data()), 0);
    munmap(map, kFileBytes);
    std::vector<bool> pieces(kFileBytes / kPiece, true);
    for (size_t p = 0; p < pages.size(); ++p)
      if ((pages[p] & 1) == 0) pieces[p * page / kPiece] = false;
    return pieces;
  }
  std::string onFile() {
    std::string back(kFileBytes, '\0');
    EXPECT_EQ(pread(fd, back.data(), kFileBytes, 0), ssize_t(kFileBytes));
    return back;
  }

  testsupport::ScratchDir dir;
  int fd = -1;
  std::string bytes;
};

// Drop-behind starting `start` bytes into a stream, with kLag bytes kept.
TestSettings droppingFrom(uint64_t start) {
  TestSettings settings;
  settings.dropBehindStart = start;
  settings.dropBehindLag = kLag;
  return settings;
}

// Past its start, a stream keeps the last lag bytes before its position
// cached and nothing earlier from `droppedFrom` on; what lies before that
// stays cached.
void expectOnlyRecentCached(const std::vector<bool>& cached, size_t position, size_t droppedFrom = 0) {
  for (size_t piece = 0; piece < cached.size(); ++piece) {
    const size_t end = (piece + 1) * kPiece;
    if (piece * kPiece < droppedFrom) {
      EXPECT_TRUE(cached[piece]) << "piece " << piece << " before the dropping starts was dropped";
    } else if (end + kLag <= position) {
      EXPECT_FALSE(cached[piece]) << "piece " << piece << " left behind but still cached";
    } else if (piece * kPiece >= position - kLag / 2) {
      EXPECT_TRUE(cached[piece]) << "recent piece " << piece << " dropped";
    }
  }
}

TEST_F(DropBehindTest, WriterDropsWhatIsOnDiskBehindItAndKeepsEveryByte) {
  const ScopedTestSettings dropping(droppingFrom(kStart));
  DropBehind writer(fd, DropBehind::Kind::Writer);
  writeThrough(writer);
  writer.settle();
  // The stretch before the start stays for the walk that reads the file next.
  expectOnlyRecentCached(cachedPieces(), kFileBytes, kStart);
  EXPECT_EQ(onFile(), bytes);
}

TEST_F(DropBehindTest, ReaderDropsWhatItPassed) {
  DropBehind none;
  writeThrough(none);
  ASSERT_EQ(fsync(fd), 0);
  ASSERT_EQ(cachedPieces(), std::vector<bool>(kFileBytes / kPiece, true));
  const ScopedTestSettings dropping(droppingFrom(kStart));
  DropBehind reader(fd, DropBehind::Kind::Reader);
  std::string piece(kPiece, '\0');
  for (size_t at = 0; at < kFileBytes / 2; at += kPiece) {
    ASSERT_EQ(pread(fd, piece.data(), kPiece, off_t(at)), ssize_t(kPiece));
    reader.reached(at + kPiece);
  }
  std::vector<bool> cached = cachedPieces();
  expectOnlyRecentCached(cached, kFileBytes / 2);
  for (size_t p = kFileBytes / 2 / kPiece; p < cached.size(); ++p) EXPECT_TRUE(cached[p]) << "piece " << p << " ahead";
  EXPECT_EQ(onFile(), bytes);
}

TEST_F(DropBehindTest, ReaderHasTheStretchAheadReadInFromDisk) {
  DropBehind none;
  writeThrough(none);
  ASSERT_EQ(fsync(fd), 0);
  ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  const ScopedTestSettings dropping(droppingFrom(kStart));
  DropBehind reader(fd, DropBehind::Kind::Reader);
  const size_t position = kStart + 2 * kPiece;
  reader.reached(position);
  reader.settle();
  // The reads were started; they reach the cache a moment later.
  std::vector<bool> cached;
  for (int wait = 0; wait < 500; ++wait) {
    cached = cachedPieces();
    bool all = true;
    for (size_t p = position / kPiece; p < (position + kLag) / kPiece; ++p) all = all && cached[p];
    if (all) break;
    usleep(10000);
  }
  for (size_t p = position / kPiece; p < (position + kLag) / kPiece; ++p)
    EXPECT_TRUE(cached[p]) << "piece " << p << " ahead of the reader not read in";
  EXPECT_FALSE(cached[0]) << "the reader asked for what lies behind it";
  EXPECT_EQ(onFile(), bytes);
}

TEST_F(DropBehindTest, FilesShorterThanTheStartStayCached) {
  const ScopedTestSettings dropping(droppingFrom(kFileBytes + kPiece));
  DropBehind writer(fd, DropBehind::Kind::Writer);
  writeThrough(writer);
  writer.settle();
  DropBehind reader(fd, DropBehind::Kind::Reader);
  reader.reached(kFileBytes);
  EXPECT_EQ(cachedPieces(), std::vector<bool>(kFileBytes / kPiece, true));
  EXPECT_EQ(onFile(), bytes);
}

}  // namespace
}  // namespace rankfreq::io
