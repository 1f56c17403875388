// Creation over a table large enough for several sort runs, its clean-up
// when the creation is abandoned, rebuilds by Pack and Zap, and what opening
// a table does (not) open.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "index_test_support.h"
#include "runtime/operators.h"
#include "tree_check.h"

namespace rankfreq::index::testing {
namespace {

// Runs index creation, rebuilding and reopening against real tables, with TMPDIR pointing at a
// private directory so that leftover temporary files show up. The fixture supplies a wide table
// with many repeated keys and a key block that can run a hook before each evaluation, which lets a
// test break off creation halfway. The tests then compare the tree in the file, the walk through
// the area and the area's list of open orders.
class IndexLifecycleTest : public IndexTestWithPrivateTemp {
 protected:
  // 10,000 records with a 254-wide CR: more than one run of the sort.
  std::vector<std::string> createWideTable() {
    createTable("cr", {field("CR", "C", 254)});
    std::vector<std::string> values;
    for (int i = 0; i < 10000; ++i) {
      // 7919 and 3001 share no factor, so the numbers run through all 3001 remainders in scattered
      // order before repeating. Over 10,000 records each value occurs three or four times, which
      // gives the sort ties to keep in record order.
      std::string v = "ref " + std::to_string((i * 7919) % 3001);
      values.push_back(v);
      // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
      // function returns a vector.
      EXPECT_TRUE(table::DBAPPEND());
      EXPECT_TRUE(table::FIELDPUT("CR", Value::character(v)));
    }
    table::DBCOMMIT();
    return values;
  }

  static runtime::Block upperCr(std::function<void()> each = nullptr) {
    runtime::Block b;
    b.text = "upper(cr)";
    b.procedure = "TEST";
    b.fn = [each]() {
      if (each) each();
      return runtime::UPPER(table::FIELDGET("CR"));
    };
    return b;
  }
};

TEST_F(IndexLifecycleTest, SpilledRunsMergeIntoTheStableOrderAndLeaveNoTemporaryFile) {
  std::vector<std::string> values = createWideTable();
  DBCREATEINDEX(Value::character("cr"), Value::character("upper(cr)"), upperCr());
  ASSERT_TRUE(errors.empty());
  EXPECT_TRUE(std::filesystem::is_empty(tempDir_));
  std::vector<TreeEntry> expected;
  for (size_t i = 0; i < values.size(); ++i) {
    std::string key = values[i];
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    // Keys in the tree have the full field width, so the expected ones are padded with blanks to
    // 254 before comparing.
    key.resize(254, ' ');
    expected.push_back({key, uint32_t(i + 1)});
  }
  // Entries were added in record order and only keys are compared, so stability leaves equal keys
  // with the lowest record first.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const TreeEntry& a, const TreeEntry& b) { return a.key < b.key; });
  TreeReport r = TreeChecker("cr.ntx").check();
  EXPECT_EQ(r.header.keyWidth, 254);
  EXPECT_EQ(r.entries, expected);
  EXPECT_EQ(table::RECNO(), int64_t(expected.front().record));
}

TEST_F(IndexLifecycleTest, AbandonedCreationRemovesTheTemporaryFileAndTheNewOrder) {
  createWideTable();
  int evaluated = 0;
  auto failLate = [&evaluated]() {
    // The hook counts by reference, so copies of the lambda share one counter. The 9000th of
    // 10,000 evaluations raises the error, when most keys have already been handed over.
    if (++evaluated == 9000) {
      runtime::ErrorInfo info{.subSystem = "BASE", .genCode = 14, .subCode = 1003, .operation = "CR"};
      runtime::raiseError(info);
    }
  };
  // The recording handler throws QuitRequested for an error without a default, and the exception
  // must pass out through DBCREATEINDEX, which still has to clean up.
  EXPECT_THROW(DBCREATEINDEX(Value::character("cr"), Value::character("upper(cr)"), upperCr(failLate)), QuitRequested);
  EXPECT_TRUE(std::filesystem::is_empty(tempDir_));
  EXPECT_TRUE(ntxArea()->indexFiles().empty());
  EXPECT_EQ(ntxArea()->controllingOrder(), nullptr);
}

TEST_F(IndexLifecycleTest, PackAndZapRebuildTheOrders) {
  createTable("small", {field("RPY", "N", 5)});
  appendValues("RPY", {Value::integer(3), Value::integer(1), Value::integer(2), Value::integer(1)});
  DBCREATEINDEX(Value::character("s"), Value::character("rpy"), fieldBlock("RPY", "rpy"));
  table::DBGOTO(Value::integer(2));
  table::DBDELETE();
  ASSERT_TRUE(ntxArea()->Pack());
  // Left after the pack: records 1, 2, 3 holding 3, 2, 1.
  EXPECT_EQ(walkForward(), (std::vector<int64_t>{3, 2, 1}));
  // Reads the file itself, so the rebuilt tree must be on disk and not just in the area's memory.
  EXPECT_EQ(TreeChecker("s.ntx").check().entries.size(), 3u);
  ASSERT_TRUE(ntxArea()->Zap());
  // An empty order still has a header and one empty root leaf: 2 * 1024 bytes.
  EXPECT_EQ(readFile("s.ntx").size(), 2048u);
  EXPECT_TRUE(walkForward().empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(IndexLifecycleTest, OpeningATableDoesNotOpenItsNamesakeIndex) {
  createTable("cr", {field("CR", "C", 10)});
  appendValues("CR", {Value::character("b"), Value::character("a")});
  DBCREATEINDEX(Value::character("cr"), Value::character("upper(cr)"), upperCr());
  table::DBCLOSEAREA();
  ASSERT_TRUE(table::DBUSEAREA(Value::logical(false), Value(), Value::character("cr")));
  EXPECT_TRUE(ntxArea()->indexFiles().empty());
  // Record order shows that no index is in control: by key, "a" in record 2 would come first and
  // give 2, 1.
  EXPECT_EQ(walkForward(), (std::vector<int64_t>{1, 2}));
}

}  // namespace
}  // namespace rankfreq::index::testing
