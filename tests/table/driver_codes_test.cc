// The generic code a driver error gets from its sub-code, pinned to the
// numbers the messages show.
#include <gtest/gtest.h>

#include "table/work_area.h"

namespace rankfreq::table {
namespace {

TEST(DriverCodes, SubCodesGiveTheirGenericCodes) {
  const std::pair<int, int> expected[] = {
      {1001, 21}, {1004, 20}, {1010, 23}, {1011, 24}, {1012, 32}, {1020, 33}, {1021, 34}, {1022, 38},
      {1023, 37}, {1024, 40}, {1025, 39}, {1038, 41}, {1000, 30}, {1002, 30}, {1056, 30},
  };
  for (const auto& [subCode, genCode] : expected) EXPECT_EQ(genericCodeForSubCode(subCode), genCode) << subCode;
}

}  // namespace
}  // namespace rankfreq::table
