// The base fixture of tests that work on files: a fresh scratch directory is
// the current directory while the test runs; the previous one is restored
// and the scratch directory removed afterwards, whatever the test left.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/files.h"

namespace testsupport {

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The scratch directory (the current directory during the test).
  const std::string& dir() const { return scratch_->path(); }

 private:
  std::optional<ScratchDir> scratch_;
  std::filesystem::path previous_;
};

}  // namespace testsupport
