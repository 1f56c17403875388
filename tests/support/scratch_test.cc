/*
 * Setup remembers the current directory before entering a new scratch directory. Teardown goes
 * back first, so the scratch directory is no longer in use when it is removed.
 */
#include "support/scratch_test.h"

namespace testsupport {

void ScratchDirTest::SetUp() {
  previous_ = std::filesystem::current_path();
  scratch_.emplace("rankfreq-test");
  ASSERT_FALSE(scratch_->path().empty()) << "no scratch directory under the temporary directory";
  std::filesystem::current_path(scratch_->path());
}

void ScratchDirTest::TearDown() {
  std::error_code ignored;
  if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
  scratch_.reset();
}

}  // namespace testsupport
