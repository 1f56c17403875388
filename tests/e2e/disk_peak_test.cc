// The benchmark's disk sampler: it counts what lies under the work folder,
// and under the temporary folder together with the files there that are
// unlinked but still open, and nothing that is open elsewhere.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "support/files.h"

namespace {

using namespace testsupport;

// Writes `bytes` bytes into a new file at `path` and returns it open.
int openFilled(const std::string& path, size_t bytes) {
  const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
  const std::string chunk(bytes, 'x');
  if (fd >= 0 && write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size())) return -1;
  if (fd >= 0) fsync(fd);
  return fd;
}

int64_t allocatedKib(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) / 2 : -1;
}

TEST(DiskPeakTest, CountsTheWorkFolderAndUnlinkedOpenFilesUnderTheTemporaryOne) {
  const std::string tool = toolsDirectory() + "/disk_peak";
  if (toolsDirectory().empty() || !fileExists(tool)) GTEST_SKIP() << "the sampler is not built";
  ScratchDir scratch("disk-peak");
  const std::string work = scratch.file("work"), tmp = scratch.file("tmp"), other = scratch.file("other");
  for (const std::string& d : {work, tmp, other}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  const int kept = openFilled(work + "/result", 256 * 1024);
  const int sort = openFilled(tmp + "/sort", 1024 * 1024);
  const int elsewhere = openFilled(other + "/gone", 2048 * 1024);
  ASSERT_GE(kept, 0);
  ASSERT_GE(sort, 0);
  ASSERT_GE(elsewhere, 0);
  const int64_t expectedWork = allocatedKib(work) + allocatedKib(work + "/result");
  const int64_t expectedTmp = allocatedKib(tmp) + allocatedKib(tmp + "/sort");
  ASSERT_EQ(unlink((tmp + "/sort").c_str()), 0);  // gone from the folder, still open
  ASSERT_EQ(unlink((other + "/gone").c_str()), 0);

  const std::string out = scratch.file("peaks");
  ASSERT_EQ(
      runShell(shellQuote(tool) + " " + shellQuote(out) + " " + shellQuote(work) + " " + shellQuote(tmp) + " --once"),
      0);
  EXPECT_EQ(readFile(out), std::to_string(expectedWork) + " " + std::to_string(expectedTmp) + "\n");
  close(kept);
  close(sort);
  close(elsewhere);
}

}  // namespace
