// Hostile input against the real crtool: an endless input without a line
// break (/dev/zero) ends with "a record too long" under a memory limit far
// below what holding it would need, and leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/files.h"

namespace {

std::string crtoolBinary() {
  const char* path = std::getenv("CRTOOL_BIN");
  return path != nullptr ? path : "crtool";
}

TEST(ImportLimits, EndlessInputStopsAtTheRecordLimit) {
#ifdef RANKFREQ_SANITIZE
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
  testsupport::ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  // 1 GiB of address space: the 64 MiB line buffer fits, an input held
  // whole would not.
  const int status = testsupport::runShell(
      "cd " + testsupport::shellQuote(dir.path()) + " && ulimit -v 1048576 && " +
      testsupport::shellQuote(crtoolBinary()) + " import -o cr.dbf /dev/zero 2> err.txt");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(testsupport::readFile(dir.file("err.txt")), "crtool: /dev/zero:1: a record too long\n");
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) entries += entry.path().filename() != "err.txt";
  EXPECT_EQ(entries, 0u);
}

}  // namespace
