// The DBFNTX driver over a small table: ordered movement with the table
// layer's filter and EOF/BOF rules, key maintenance on writes, the order
// list, seeking and the special cases of creation.
#include "index_test_support.h"

#include "index/ntx_format.h"
#include "index/order_tree.h"
#include "io/test_settings.h"
#include "table/record_cache.h"
#include "runtime/operators.h"
#include "tree_check.h"

namespace rankfreq::index::testing {
namespace {

using table::BOF;
using table::DBGOBOTTOM;
using table::DBGOTO;
using table::DBGOTOP;
using table::DBSKIP;
using table::EOF_;
using table::RECNO;

class NtxAreaTest : public IndexTest {
 protected:
  // Records 1..6 with RPY 1990, 1985, 1990, 2001, 1985, 1970: key order is
  // 6, 2, 5, 1, 3, 4.
  void SetUp() override {
    IndexTest::SetUp();
    createTable("years", {field("NAME", "C", 8), field("RPY", "N", 5)});
    const int years[] = {1990, 1985, 1990, 2001, 1985, 1970};
    const char* names[] = {"delta", "Bravo", "alpha", "echo", "charlie", "Alpine"};
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(table::DBAPPEND());
      ASSERT_TRUE(table::FIELDPUT("RPY", Value::integer(years[i])));
      ASSERT_TRUE(table::FIELDPUT("NAME", Value::character(names[i])));
    }
    table::DBCOMMIT();
  }

  void indexOnYear() { DBCREATEINDEX(Value::character("irpy"), Value::character("rpy"), fieldBlock("RPY", "rpy")); }

  static void skip(int n) { DBSKIP(Value::integer(n)); }

  static runtime::Block filterBlock(std::function<bool()> test) {
    runtime::Block b;
    b.text = "filter";
    b.fn = [test]() { return Value::logical(test()); };
    return b;
  }

  static int64_t year() { return table::FIELDGET("RPY").asInt64(); }

  // Table `name` of `count` records with T C `width` holding distinct keys in
  // scattered order and N the record number, indexed on T in `name`.ntx.
  void scatteredKeys(const std::string& name, int width, int count) {
    createTable(name, {field("T", "C", width), field("N", "N", 6)});
    for (int i = 1; i <= count; ++i) {
      ASSERT_TRUE(table::DBAPPEND());
      char text[16];
      std::snprintf(text, sizeof text, "k%05d", (i * 7919) % count);
      ASSERT_TRUE(table::FIELDPUT("T", Value::character(text)));
      ASSERT_TRUE(table::FIELDPUT("N", Value::integer(i)));
    }
    DBCREATEINDEX(Value::character(name), Value::character("t"), fieldBlock("T", "t"));
  }
};

TEST_F(NtxAreaTest, MovementFollowsKeysWithEqualKeysInRecordOrder) {
  indexOnYear();
  ASSERT_TRUE(errors.empty());
  EXPECT_EQ(RECNO(), 6);  // creation ends on the first key
  EXPECT_EQ(walkForward(), (std::vector<int64_t>{6, 2, 5, 1, 3, 4}));
  DBGOBOTTOM();
  EXPECT_EQ(RECNO(), 4);
  skip(1);
  EXPECT_TRUE(EOF_());
  EXPECT_EQ(RECNO(), 7);
  skip(1);
  EXPECT_TRUE(EOF_());
  EXPECT_EQ(RECNO(), 7);
  skip(-1);  // from the phantom record back to the last key
  EXPECT_EQ(RECNO(), 4);
  EXPECT_FALSE(EOF_());
  DBGOTOP();
  skip(-1);
  EXPECT_TRUE(BOF());
  EXPECT_EQ(RECNO(), 6);
  // A physical jump, then movement continues from that record's entry.
  struct Jump {
    int from, by, to;
  } jumps[] = {{2, 1, 5}, {5, 1, 1}, {3, -1, 1}, {1, 2, 4}, {4, -3, 5}, {2, -5, 6}};
  for (const Jump& j : jumps) {
    DBGOTO(Value::integer(j.from));
    skip(j.by);
    EXPECT_EQ(RECNO(), j.to) << j.from << " by " << j.by;
  }
}

TEST_F(NtxAreaTest, FilterAppliesOnTopOfKeyOrder) {
  indexOnYear();
  table::DBSETFILTER(filterBlock([] { return year() != 1985 && year() != 1970; }), Value::character("f"));
  EXPECT_EQ(walkForward(), (std::vector<int64_t>{1, 3, 4}));
  DBGOBOTTOM();
  EXPECT_EQ(RECNO(), 4);
  DBGOTO(Value::integer(1));
  skip(-1);
  EXPECT_TRUE(BOF());
  EXPECT_EQ(RECNO(), 1);
  table::DBSETFILTER(filterBlock([] { return false; }), Value::character("none"));
  DBGOTOP();
  EXPECT_TRUE(EOF_());
  EXPECT_TRUE(BOF());
  EXPECT_EQ(RECNO(), 7);
  DBGOBOTTOM();
  EXPECT_TRUE(EOF_());
  EXPECT_EQ(RECNO(), 7);
}

TEST_F(NtxAreaTest, CreationKeysEveryRecordAndStartsAtTheFirstPassingOne) {
  DBGOTO(Value::integer(6));
  table::DBDELETE();
  table::DBSETFILTER(filterBlock([] { return year() >= 1990; }), Value::character("rpy >= 1990"));
  indexOnYear();
  EXPECT_EQ(RECNO(), 1);
  TreeReport r = TreeChecker("irpy.ntx").check();
  EXPECT_EQ(r.entries.size(), 6u);  // filtered-out and deleted records have keys
  EXPECT_EQ(r.header.updateCount, 1);
  EXPECT_EQ(r.header.kindFlags, 6);
  EXPECT_TRUE(r.header.orderName.empty());
  EXPECT_EQ(walkForward(), (std::vector<int64_t>{1, 3, 4}));
}

TEST_F(NtxAreaTest, RewritingNonKeyFieldLeavesTheIndexFileUntouched) {
  indexOnYear();
  std::vector<uint8_t> before = readFile("irpy.ntx");
  DBGOTOP();
  while (!EOF_()) {
    ASSERT_TRUE(table::FIELDPUT("NAME", Value::character("changed")));
    skip(1);
  }
  EXPECT_EQ(readFile("irpy.ntx"), before);
  EXPECT_TRUE(errors.empty());
}

TEST_F(NtxAreaTest, KeyChangeMovesTheEntryAndAppendsGetKeys) {
  indexOnYear();
  DBGOTO(Value::integer(5));  // 1985, between 2 and 1
  ASSERT_TRUE(table::FIELDPUT("RPY", Value::integer(1995)));
  skip(1);  // continues from the record's new place
  EXPECT_EQ(RECNO(), 4);
  ASSERT_TRUE(table::DBAPPEND());
  ASSERT_TRUE(table::FIELDPUT("RPY", Value::integer(1980)));
  ASSERT_TRUE(table::DBAPPEND());
  ASSERT_TRUE(table::FIELDPUT("RPY", Value::integer(1990)));
  EXPECT_EQ(walkForward(), (std::vector<int64_t>{6, 7, 2, 1, 3, 8, 5, 4}));
  TreeReport r = TreeChecker("irpy.ntx").check();
  EXPECT_EQ(r.entries.size(), 8u);
  EXPECT_EQ(r.header.updateCount, 4);  // one header write per changed record
  EXPECT_TRUE(errors.empty());
}

TEST_F(NtxAreaTest, MissingOldEntryIsReportedAndTheNewKeyStillAdded) {
  indexOnYear();
  IndexOrder& order = *ntxArea()->controllingOrder();
  {
    order.file()->writeLock();
    bool found = false;
    ASSERT_TRUE(OrderTree(order).remove(reinterpret_cast<const uint8_t*>("01985"), 2, found));
    ASSERT_TRUE(found);
    order.file()->writeUnlock();
  }
  DBGOTO(Value::integer(2));
  ASSERT_TRUE(table::FIELDPUT("RPY", Value::integer(2010)));
  table::DBCOMMIT();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].genCode, 32);
  EXPECT_EQ(errors[0].subCode, 1012);
  EXPECT_NE(errors[0].fileName.find("irpy.ntx"), std::string::npos);
  EXPECT_EQ(walkForward(), (std::vector<int64_t>{6, 5, 1, 3, 4, 2}));
}

TEST_F(NtxAreaTest, NewIndexClosesTheOthersAndTakesControl) {
  indexOnYear();
  runtime::Block negated = fieldBlock("RPY", "-rpy", [](Value v) { return runtime::negate(v); });
  DBCREATEINDEX(Value::character("temp"), Value::character("-rpy"), negated);
  ASSERT_EQ(ntxArea()->indexFiles().size(), 1u);
  EXPECT_NE(ntxArea()->indexFiles()[0]->fileName().find("temp.ntx"), std::string::npos);
  EXPECT_EQ(ntxArea()->controllingOrder()->name(), "TEMP");
  EXPECT_EQ(ntxArea()->controllingOrder()->keyWidth(), 10);
  EXPECT_EQ(walkForward(), (std::vector<int64_t>{4, 1, 3, 2, 5, 6}));
}

TEST_F(NtxAreaTest, OrderListOpensExistingFilesWithTheSupportedExpressions) {
  indexOnYear();
  DBCREATEINDEX(Value::character("names"), Value::character("upper(name)"),
                fieldBlock("NAME", "upper(name)", [](Value v) { return runtime::UPPER(v); }));
  DBCREATEINDEX(Value::character("neg"), Value::character("-rpy"),
                fieldBlock("RPY", "-rpy", [](Value v) { return runtime::negate(v); }));
  ORDLISTCLEAR();
  EXPECT_EQ(ntxArea()->controllingOrder(), nullptr);
  DBGOTOP();
  EXPECT_EQ(RECNO(), 1);
  struct Case {
    const char* file;
    std::vector<int64_t> order;
  } cases[] = {{"irpy", {6, 2, 5, 1, 3, 4}}, {"names", {3, 6, 2, 5, 1, 4}}, {"neg", {4, 1, 3, 2, 5, 6}}};
  for (const Case& c : cases) {
    ORDLISTCLEAR();
    ORDLISTADD(Value::character(c.file));
    ASSERT_NE(ntxArea()->controllingOrder(), nullptr) << c.file;
    EXPECT_EQ(RECNO(), c.order.front()) << c.file;
    EXPECT_EQ(walkForward(), c.order) << c.file;
  }
  // Keys maintained through a reopened file, then focus by name and number.
  ORDLISTADD(Value::character("irpy"));
  DBGOTO(Value::integer(4));
  ASSERT_TRUE(table::FIELDPUT("RPY", Value::integer(1960)));
  EXPECT_EQ(ORDSETFOCUS(Value::character("irpy")), "NEG");
  EXPECT_EQ(walkForward(), (std::vector<int64_t>{4, 6, 2, 5, 1, 3}));
  EXPECT_EQ(ORDSETFOCUS(Value::integer(1)), "IRPY");
  EXPECT_EQ(walkForward(), (std::vector<int64_t>{1, 3, 2, 5, 6, 4}));
  EXPECT_EQ(ORDSETFOCUS(Value::character("nothing")), "NEG");
  EXPECT_EQ(ntxArea()->controllingOrder(), nullptr);
  TreeChecker("irpy.ntx").check();
  TreeChecker("neg.ntx").check();
  EXPECT_TRUE(errors.empty());
}

TEST_F(NtxAreaTest, OpeningRefusesUnsupportedExpressionsAndBadHeaders) {
  DBCREATEINDEX(Value::character("sum"), Value::character("rpy+1"),
                fieldBlock("RPY", "rpy+1", [](Value v) { return runtime::add(v, Value::integer(1)); }));
  {
    std::ofstream bad("bad.ntx", std::ios::binary);
    bad << std::string(1024, '\0');
  }
  ORDLISTCLEAR();
  struct Case {
    const char* file;
    int genCode;
  } cases[] = {{"sum", 30}, {"bad", 32}, {"absent", 21}};
  for (const Case& c : cases) {
    errors.clear();
    // Errors that allow only "Quit" end the command through the handler.
    try {
      ORDLISTADD(Value::character(c.file));
    } catch (const QuitRequested&) {}
    ASSERT_EQ(errors.size(), 1u) << c.file;
    EXPECT_EQ(errors[0].genCode, c.genCode) << c.file;
    EXPECT_EQ(errors[0].subSystem, "DBFNTX");
    EXPECT_TRUE(ntxArea()->indexFiles().empty());
  }
}

TEST_F(NtxAreaTest, DamagedPagesAreReportedNotFollowed) {
  indexOnYear();
  ORDLISTCLEAR();
  const std::vector<uint8_t> good = readFile("irpy.ntx");
  struct Damage {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"key count above capacity", 1024, {0xF4, 0x01}},
      {"entry offset outside the page", 1026, {0xFA, 0x03}},
      {"child referring to its own page", 1024 + 136, {0x00, 0x04, 0x00, 0x00}},
      {"root off the page grid", 4, {0x01, 0x04, 0x00, 0x00}},
  };
  for (const Damage& d : cases) {
    std::vector<uint8_t> bad = good;
    std::copy(d.bytes.begin(), d.bytes.end(), bad.begin() + long(d.offset));
    {
      std::ofstream out("irpy.ntx", std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bad.data()), std::streamsize(bad.size()));
    }
    errors.clear();
    ORDLISTADD(Value::character("irpy"));
    ASSERT_FALSE(errors.empty()) << d.what;
    EXPECT_EQ(errors[0].genCode, 32) << d.what;
    EXPECT_EQ(errors[0].subCode, 1012) << d.what;
    // Every failed move ends at end of file, so a walk "until EOF" that goes
    // on after "Default" still ends.
    DBGOTOP();
    for (int i = 0; i < 20 && !EOF_(); ++i) skip(1);
    EXPECT_TRUE(EOF_()) << d.what;
    ORDLISTCLEAR();
  }
}

TEST_F(NtxAreaTest, PagesReadAheadAreCheckedWhenFirstReached) {
  // Wide keys give a few keys per page, so a walk in key order reads many
  // pages (several read-ahead windows), most of them ahead of need. One leaf
  // near the end is damaged.
  const int count = 1600;
  scatteredKeys("wide", 200, count);
  ASSERT_TRUE(errors.empty());
  const std::vector<int64_t> order = walkForward();
  ASSERT_EQ(order.size(), size_t(count));
  ORDLISTCLEAR();
  std::vector<uint8_t> bytes = readFile("wide.ntx");
  // A leaf near the end of the walk: the one holding the first key from
  // 20 before the end on that sits in a leaf.
  size_t damaged = 0;
  PageGeometry geo = PageGeometry::forKeyWidth(200);
  for (size_t position = count - 20; position < order.size() && damaged == 0; ++position) {
    for (size_t at = 1024; at + 1024 <= bytes.size() && damaged == 0; at += 1024) {
      PageView page(bytes.data() + at, geo);
      if (page.count() == 0 || !page.isLeaf()) continue;
      for (int slot = 0; slot < page.count(); ++slot)
        if (page.record(slot) == uint32_t(order[position])) damaged = at;
    }
  }
  ASSERT_NE(damaged, 0u);
  bytes[damaged] = 0xF4;  // key count above capacity
  bytes[damaged + 1] = 0x01;
  {
    std::ofstream out("wide.ntx", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ORDLISTADD(Value::character("wide"));
  ASSERT_TRUE(errors.empty());
  DBGOTOP();
  for (int i = 0; i < 2 * count && !EOF_() && errors.empty(); ++i) {
    ASSERT_EQ(RECNO(), order[size_t(i)]) << i;
    skip(1);
  }
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].genCode, 32);
  EXPECT_EQ(errors[0].subCode, 1012);
}

TEST_F(NtxAreaTest, WalkInKeyOrderSeesRecordsChangedAheadOfIt) {
  // A forward walk reads the records of the coming entries in batches, and
  // the batch after the current one while it works (the kernel reading it,
  // the walk itself, or each a share of it); a record changed after its
  // batch was read (or while it was being read) must still be seen as
  // changed, whether batches are offered or not, whether the change is still
  // held by the table or already in the file, and whether it falls in the
  // current batch (3 entries ahead) or the next (300 ahead).
  struct Reads {
    bool batches;
    int ownShare;  // records of each batch ahead the walk reads itself; -1: as it adapts
  };
  for (Reads reads : {Reads{true, -1}, Reads{true, 100}, Reads{true, 256}, Reads{false, -1}}) {
    io::TestSettings settings;
    settings.batchIo = reads.batches;
    settings.recordCacheOwnShare = reads.ownShare;
    const io::ScopedTestSettings scope(settings);
    for (bool commit : {false, true}) {
      for (int distance : {3, 300}) {
        SCOPED_TRACE(::testing::Message() << "batches " << reads.batches << " own share " << reads.ownShare
                                          << " commit " << commit << " distance " << distance);
        const int count = 700;
        scatteredKeys("ahead", 120, count);
        const std::vector<int64_t> order = walkForward();
        ASSERT_EQ(order.size(), size_t(count));
        DBGOTOP();
        for (int i = 0; i < count; ++i) {
          ASSERT_EQ(RECNO(), order[size_t(i)]) << i;
          ASSERT_EQ(table::FIELDGET("N").asInt64(), i < distance ? order[size_t(i)] : -order[size_t(i)]) << i;
          if (i + distance < count) {
            const int64_t changed = order[size_t(i + distance)];
            DBGOTO(Value::integer(changed));
            ASSERT_TRUE(table::FIELDPUT("N", Value::integer(-changed)));
            if (commit) table::DBCOMMIT();
            DBGOTO(Value::integer(order[size_t(i)]));
          }
          skip(1);
        }
        EXPECT_TRUE(EOF_());
        EXPECT_TRUE(errors.empty());
        table::DBCLOSEAREA();
      }
    }
  }
}

TEST_F(NtxAreaTest, WalkOverPagesSharedByTwoParentsEnds) {
  // A root whose two children are the same leaf: a walk would see the leaf's
  // keys again after the root's key.
  std::vector<uint8_t> bytes(3072, 0);
  NtxHeader h;
  h.rootPage = 2048;
  h.keyWidth = 5;
  h.pageCapacity = 66;
  h.keyText = "rpy";
  encodeHeader(h, bytes.data());
  PageGeometry geo = PageGeometry::forKeyWidth(5);
  PageView leaf(bytes.data() + 1024, geo), root(bytes.data() + 2048, geo);
  leaf.layoutFresh();
  root.layoutFresh();
  const std::pair<const char*, uint32_t> entries[] = {{"01970", 6}, {"01985", 2}, {"01985", 5}};
  for (int i = 0; i < 3; ++i) {
    leaf.insertSlot(i);
    leaf.setRecordAndKey(i, entries[i].second, reinterpret_cast<const uint8_t*>(entries[i].first));
    leaf.setChild(i, 0);
  }
  root.insertSlot(0);
  root.setRecordAndKey(0, 1, reinterpret_cast<const uint8_t*>("01990"));
  root.setChild(0, 1024);
  root.setChild(1, 1024);
  {
    std::ofstream out("dag.ntx", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ORDLISTADD(Value::character("dag"));
  ASSERT_TRUE(errors.empty());
  std::vector<int64_t> seen;
  for (int step = 0; step < 20 && !EOF_() && errors.empty(); ++step) {
    seen.push_back(RECNO());
    skip(1);
  }
  EXPECT_EQ(seen, (std::vector<int64_t>{6, 2, 5, 1}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].genCode, 32);
}

TEST_F(NtxAreaTest, SharedUseSeesChangesMadeThroughAnotherOpening) {
  table::DBCLOSEAREA();
  ASSERT_TRUE(
      table::DBUSEAREA(Value::logical(false), Value(), Value::character("years"), Value(), Value::logical(true)));
  indexOnYear();
  ASSERT_TRUE(errors.empty());
  EXPECT_EQ(walkForward(), (std::vector<int64_t>{6, 2, 5, 1, 3, 4}));
  // A second opening of the same files, as another program would have.
  table::DBSELECTAREA(Value::integer(2));
  ASSERT_TRUE(table::DBUSEAREA(Value::logical(false), Value(), Value::character("years"), Value::character("OTHER"),
                               Value::logical(true)));
  ORDLISTADD(Value::character("irpy"));
  ASSERT_TRUE(table::DBAPPEND());
  ASSERT_TRUE(table::FIELDPUT("RPY", Value::integer(1980)));
  table::DBCOMMIT();
  ASSERT_TRUE(errors.empty());
  // The first opening re-reads the header at its next lock and drops its
  // cached pages, so the walk shows the new key.
  table::DBSELECTAREA(Value::integer(1));
  ASSERT_TRUE(ntxArea()->ReadDBHeader());
  EXPECT_EQ(walkForward(), (std::vector<int64_t>{6, 7, 2, 5, 1, 3, 4}));
  TreeChecker("irpy.ntx").check();
  EXPECT_TRUE(errors.empty());
}

TEST_F(NtxAreaTest, SeekFindsFirstLastAndSoftPositions) {
  indexOnYear();
  struct Case {
    int key;
    bool soft, last, found;
    int64_t record;
  } cases[] = {{1990, false, false, true, 1},  {1990, false, true, true, 3},  {1985, false, true, true, 5},
               {1991, false, false, false, 7}, {1991, true, false, false, 4}, {2020, true, false, false, 7},
               {1900, true, false, false, 6}};
  for (const Case& c : cases) {
    bool found = DBSEEK(Value::integer(c.key), Value::logical(c.soft), Value::logical(c.last));
    EXPECT_EQ(found, c.found) << c.key;
    EXPECT_EQ(RECNO(), c.record) << c.key << (c.last ? " last" : "");
  }
  DBCREATEINDEX(Value::character("names"), Value::character("upper(name)"),
                fieldBlock("NAME", "upper(name)", [](Value v) { return runtime::UPPER(v); }));
  EXPECT_TRUE(DBSEEK(Value::character("AL")));  // part of a key
  EXPECT_EQ(RECNO(), 3);
  EXPECT_TRUE(DBSEEK(Value::character("AL"), Value(), Value::logical(true)));
  EXPECT_EQ(RECNO(), 6);
  ORDLISTCLEAR();
  errors.clear();
  EXPECT_THROW(DBSEEK(Value::character("AL")), QuitRequested);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].genCode, 36);
  EXPECT_EQ(errors[0].subCode, 1201);
}

TEST_F(NtxAreaTest, UniqueOrderKeepsTheLowestRecordOfEachKey) {
  DBCREATEINDEX(Value::character("u"), Value::character("rpy"), fieldBlock("RPY", "rpy"), Value::logical(true));
  TreeReport r = TreeChecker("u.ntx").check();
  std::vector<TreeEntry> expected = {{"01970", 6}, {"01985", 2}, {"01990", 1}, {"02001", 4}};
  EXPECT_EQ(r.entries, expected);
  EXPECT_TRUE(r.header.unique);
  // Adding an existing key to a unique order adds nothing.
  ASSERT_TRUE(table::DBAPPEND());
  ASSERT_TRUE(table::FIELDPUT("RPY", Value::integer(1990)));
  table::DBCOMMIT();
  EXPECT_EQ(TreeChecker("u.ntx").check().entries, expected);
}

TEST_F(NtxAreaTest, CreationErrors) {
  struct Case {
    Value file;
    Value text;
    runtime::Block block;
    const char* subSystem;
    int genCode, subCode;
  } cases[] = {
      {Value(), Value::character("rpy"), fieldBlock("RPY", "rpy"), "DBCMD", 1, 1006},
      {Value::character("x"), Value(), fieldBlock("RPY", "rpy"), "DBCMD", 1, 1006},
      {Value::character("x"), Value::character("''"),
       fieldBlock("RPY", "''", [](Value) { return Value::character(""); }), "DBFNTX", 34, 1026},
      {Value::character("x"), Value::character("nil"), fieldBlock("RPY", "nil", [](Value) { return Value(); }),
       "DBFNTX", 33, 1026},
  };
  DBGOTO(Value::integer(3));
  for (const Case& c : cases) {
    errors.clear();
    EXPECT_THROW(DBCREATEINDEX(c.file, c.text, c.block), QuitRequested);
    ASSERT_EQ(errors.size(), 1u) << c.genCode;
    EXPECT_EQ(errors[0].subSystem, c.subSystem);
    EXPECT_EQ(errors[0].genCode, c.genCode);
    EXPECT_EQ(errors[0].subCode, c.subCode);
    EXPECT_EQ(RECNO(), 3);  // pointer restored
    EXPECT_EQ(ntxArea()->controllingOrder(), nullptr);
  }
}

TEST_F(NtxAreaTest, MultiOrderFileIsReadThroughItsDirectory) {
  // Directory at 0, the order's header at 1024, its single leaf at 2048.
  std::vector<uint8_t> bytes(3072, 0);
  writeLe16(bytes.data(), kind::kDirectory);
  writeLe16(bytes.data() + 2, 1);
  std::memcpy(bytes.data() + 16, "BYYEAR", 6);
  writeLe32(bytes.data() + 28, 1024);
  NtxHeader h;
  h.rootPage = 2048;
  h.keyWidth = 5;
  h.pageCapacity = 66;
  h.keyText = "rpy";
  encodeHeader(h, bytes.data() + 1024);
  PageGeometry geo = PageGeometry::forKeyWidth(5);
  PageView leaf(bytes.data() + 2048, geo);
  leaf.layoutFresh();
  const std::pair<const char*, uint32_t> entries[] = {{"01970", 6}, {"01985", 2}, {"01985", 5},
                                                      {"01990", 1}, {"01990", 3}, {"02001", 4}};
  for (int i = 0; i < 6; ++i) {
    leaf.insertSlot(i);
    leaf.setRecordAndKey(i, entries[i].second, reinterpret_cast<const uint8_t*>(entries[i].first));
    leaf.setChild(i, 0);
  }
  {
    std::ofstream out("multi.ntx", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ORDLISTADD(Value::character("multi"));
  ASSERT_TRUE(errors.empty());
  ASSERT_NE(ntxArea()->controllingOrder(), nullptr);
  EXPECT_EQ(ntxArea()->controllingOrder()->name(), "BYYEAR");
  EXPECT_EQ(walkForward(), (std::vector<int64_t>{6, 2, 5, 1, 3, 4}));
}

class EmptyTableTest : public IndexTest {};

TEST_F(EmptyTableTest, EmptyTableGivesHeaderAndOneEmptyRoot) {
  createTable("empty", {field("CR", "C", 20)});
  DBCREATEINDEX(Value::character("e"), Value::character("upper(cr)"),
                fieldBlock("CR", "upper(cr)", [](Value v) { return runtime::UPPER(v); }));
  std::vector<uint8_t> f = readFile("e.ntx");
  ASSERT_EQ(f.size(), 2048u);
  TreeReport r = TreeChecker("e.ntx").check();
  EXPECT_EQ(r.header.keyWidth, 20);
  EXPECT_EQ(r.header.rootPage, 1024u);
  EXPECT_EQ(r.leafCounts, std::vector<int>{0});
  EXPECT_TRUE(EOF_());
  EXPECT_TRUE(BOF());
  DBSKIP(Value::integer(-1));
  EXPECT_TRUE(BOF());
  EXPECT_EQ(RECNO(), 1);
}

}  // namespace
}  // namespace rankfreq::index::testing
