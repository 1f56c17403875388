// The fixture of the fault tests of the real binary: a scratch directory
// with the input in place, and what must hold after every run however it
// ended (cr.dbf byte for byte and time as it was, no temporary file left, every
// DBF a whole table).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "fault_support.h"

namespace fault {

inline std::string callLines(std::initializer_list<const char*> frames) {
  std::string s;
  for (const char* f : frames) s += std::string("\r\nCalled from ") + f + "  ";
  return s;
}

class FaultRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (rankfreqBinary().empty()) GTEST_SKIP() << "RANKFREQ_BIN is not set";
  }

  // Puts cr.dbf in place and remembers its bytes and modification time.
  void placeInput(const std::string& bytes) {
    writeFile(scratch_.work("cr.dbf"), bytes);
    // An old stamp, so that any write during the run would show.
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, scratch_.work("cr.dbf").c_str(), times, 0);
    inputBytes_ = bytes;
    inputTime_ = modificationTime(scratch_.work("cr.dbf"));
  }

  // Generates a cited-reference table with the project's generator.
  void placeGenerated(const std::string& options) {
    const std::string gen = generatorBinary();
    if (gen.empty()) GTEST_SKIP() << "the table generator is not built";
    const std::string path = scratch_.root() + "/generated.dbf";
    ASSERT_EQ(std::system((gen + " --out " + path + " " + options + " >/dev/null").c_str()), 0);
    placeInput(readFile(path));
  }

  // What must hold after every run, however it ended. `cleanClose` asks for
  // tables closed by the program (header count matching the size); after a
  // crash a table need only open by the format's rules.
  void expectNothingLost(bool cleanClose = true) {
    EXPECT_TRUE(readFile(scratch_.work("cr.dbf")) == inputBytes_) << "cr.dbf changed";
    EXPECT_EQ(modificationTime(scratch_.work("cr.dbf")), inputTime_) << "cr.dbf was written";
    EXPECT_EQ(Scratch::entries(scratch_.tmp()), std::vector<std::string>{}) << "a temporary file was left";
    for (const std::string& name : Scratch::entries(scratch_.work())) {
      if (name == "cr.dbf" || name.size() < 4 || name.substr(name.size() - 4) != ".dbf") continue;
      const std::string bytes = readFile(scratch_.work(name));
      if (cleanClose) {
        EXPECT_EQ(dbfDefect(bytes), "") << name;
      } else {
        EXPECT_TRUE(bytes.size() >= 32 && uint8_t(bytes[0]) == 0x03) << name;
      }
    }
  }

  Scratch scratch_;
  std::string inputBytes_;
  int64_t inputTime_ = -1;
};

}  // namespace fault
