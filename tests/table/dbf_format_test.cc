// DBF bytes on disk: create, header rewrite and the open rules.
#include <cstring>

#include "table/dbf_format.h"
#include "table_test_support.h"

namespace rankfreq::table::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Yields header length 194 (0xC2) and record length 186 (0xBA), the two values that the byte-level
// tests below expect in little-endian order.
Structure workTableStructure() {
  return {row("CR", "C", 160), row("N_CR", "N", 6), row("PERC_YR", "N", 7, 2), row("RPY", "N", 5),
          row("PERC_ALL", "N", 7, 2)};
}

// The range from + count must lie within b; nothing here checks it, so callers assert the size
// first or pass known offsets.
Bytes slice(const Bytes& b, size_t from, size_t count) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + count));
}

// The year is stored as an offset from 1900: 2026 gives 126, or 0x7E. Month and day follow, then
// the record count in bytes 4 to 7, the header length in 8 and 9, and the record length in 10 and
// 11.
TEST(DbfHeaderCodec, EncodesTheDateCountAndLengthsOfTheWorkTableHeader) {
  TableHeader h;
  encodeHeader(h, 0x03, 0, 2026, 12, 13, 0, 194, 186);
  Bytes expected = {0x03, 0x7E, 0x0C, 0x0D, 0, 0, 0, 0, 0xC2, 0x00, 0xBA, 0x00};
  expected.resize(32, 0);
  EXPECT_EQ(Bytes(h.bytes.begin(), h.bytes.end()), expected);

  // The year 2000 must give 100, not 0, so the byte is not a two-digit year. The same header
  // object is reused, which also shows that the old date and count are overwritten.
  encodeHeader(h, 0x03, 0, 2000, 1, 2, 5, 194, 186);
  EXPECT_EQ(h.bytes[1], 100);
  EXPECT_EQ(h.bytes[4], 5);
}

TEST(DbfHeaderCodec, RewriteKeepsReservedAndCodePageBytes) {
  TableHeader h;
  // Each byte gets its own index as its value, so a byte that was cleared or moved shows up in the
  // comparison.
  for (int i = 12; i < 32; ++i) h.bytes[i] = static_cast<uint8_t>(i);
  VersionState state;
  encodeHeader(h, computeVersionByte(state), computeTableFlags(state, h.tableFlags()), 2026, 1, 1, 7, 66, 11);
  for (int i = 12; i < 28; ++i) EXPECT_EQ(h.bytes[i], i) << i;
  // 28 is binary 11100, so its lowest bit is clear and the expected byte is 0; the other bits must
  // be dropped.
  EXPECT_EQ(h.bytes[28], 28 & 0x01);  // only the structural-index bit survives
  EXPECT_EQ(h.bytes[29], 29);
  EXPECT_EQ(h.bytes[30], 30);
  EXPECT_EQ(h.bytes[31], 31);
}

// A version byte is classified and then computed again from the result, which need not give the
// same byte: 0x07 turns into 0x03 and 0x87 into 0x83, while 0x86 stays. For 0x30 the memo kind
// goes with table flag 2, which is why the flags are an input.
TEST(DbfVersionByte, ClassifiesAndRecomputes) {
  struct Case {
    uint8_t in;
    uint8_t flags;
    bool valid;
    MemoKind memo;
    bool hasMemo;
    uint8_t rewritten;
  };
  const Case cases[] = {
      {0x03, 0, true, MemoKind::None, false, 0x03}, {0x07, 0, true, MemoKind::None, false, 0x03},
      {0x83, 0, true, MemoKind::Dbt, true, 0x83},   {0x87, 0, true, MemoKind::Dbt, true, 0x83},
      {0xF5, 0, true, MemoKind::Fpt, true, 0xF5},   {0xE5, 0, true, MemoKind::Smt, true, 0xE5},
      {0x86, 0, true, MemoKind::Dbt, true, 0x86},   {0x30, 2, true, MemoKind::Fpt, true, 0x30},
      {0x04, 0, false, MemoKind::None, false, 0},   {0x8B, 0, false, MemoKind::None, false, 0},
  };
  for (const Case& c : cases) {
    VersionInfo info;
    ASSERT_EQ(classifyVersion(c.in, c.flags, info), c.valid) << int(c.in);
    // For rejected bytes the remaining columns are placeholders and must not be compared.
    if (!c.valid) continue;
    EXPECT_EQ(info.memo, c.memo) << int(c.in);
    VersionState state{info.kind, info.memo, c.hasMemo, info.encrypted, false};
    EXPECT_EQ(computeVersionByte(state), c.rewritten) << int(c.in);
  }
}

// Tests in this group work on real files, either written by the table functions and read back as
// bytes, or built by handMadeTable() and then opened.
class DbfFileTest : public TableTest {};

TEST_F(DbfFileTest, CreatesTheFiveFieldWorkTableByteForByte) {
  ASSERT_TRUE(DBCREATE(Value::character("cr_year"), workTableStructure()));
  Bytes b = fileBytes("cr_year.dbf");
  // 194 header bytes and one end-of-file byte, with no records between them.
  ASSERT_EQ(b.size(), 195u);
  int y, m, d;
  localToday(y, m, d);
  Bytes header = {0x03,
                  static_cast<uint8_t>(y - 1900),
                  static_cast<uint8_t>(m),
                  static_cast<uint8_t>(d),
                  0,
                  0,
                  0,
                  0,
                  0xC2,
                  0x00,
                  0xBA,
                  0x00};
  header.resize(32, 0);
  EXPECT_EQ(slice(b, 0, 32), header);

  // A descriptor holds the name in bytes 0 to 10, the type letter in 11, the length in 16 and the
  // decimals in 17. Here 0x43 is C and 0xA0 is 160.
  Bytes cr = {0x43, 0x52, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x43, 0, 0, 0, 0, 0xA0, 0x00, 0x00};
  cr.resize(32, 0);
  EXPECT_EQ(slice(b, 32, 32), cr);
  Bytes percYr = {0x50, 0x45, 0x52, 0x43, 0x5F, 0x59, 0x52, 0, 0, 0, 0, 0x4E, 0, 0, 0, 0, 0x07, 0x02};
  percYr.resize(32, 0);
  // PERC_YR is the third field, so its descriptor starts at 32 + 2 * 32 = 96.
  EXPECT_EQ(slice(b, 96, 32), percYr);
  // Offset 192 is where the five descriptors end: the 0x0D terminator, one zero byte that belongs
  // to the header, then the end-of-file byte.
  EXPECT_EQ(slice(b, 192, 3), (Bytes{0x0D, 0x00, 0x1A}));
}

TEST_F(DbfFileTest, StructureTableAndLongCharacterField) {
  ASSERT_TRUE(DBCREATE(Value::character("st"), structureTableRows()));
  Bytes st = fileBytes("st.dbf");
  EXPECT_EQ(readLe16(&st[8]), 162);
  EXPECT_EQ(readLe16(&st[10]), 18);
  EXPECT_EQ(st.size(), 163u);

  // Length 300 does not fit the single length byte, so the descriptor stores 300 = 1 * 256 + 44
  // with the high part in the decimals byte. The record length is 1 + 300 + 1 = 302.
  ASSERT_TRUE(DBCREATE(Value::character("wide"), {row("NAME", "C", 300), row("LONGNAME_X12", "C", 1)}));
  Bytes w = fileBytes("wide.dbf");
  EXPECT_EQ(w[32 + 16], 44);
  EXPECT_EQ(w[32 + 17], 1);
  EXPECT_EQ(readLe16(&w[10]), 302);
  // Only the first ten characters of a long name reach the file; byte 10 is 0.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&w[64]), 11), std::string("LONGNAME_X\0", 11));
}

// A record is one flag byte and three digits, so five of them take 20 bytes after the 66-byte
// header. The end-of-file byte must appear once, at the end, and not between records.
TEST_F(DbfFileTest, AppendsReachTheFileWithCountAndOneEndOfFileByteAtClose) {
  createOpen("five", {row("N", "N", 3)});
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(DBAPPEND());
    ASSERT_TRUE(FIELDPUT("N", Value::integer(i)));
  }
  // The bytes are read after closing, when the record count, the date and the end-of-file byte
  // must have reached the file.
  DBCLOSEAREA();
  Bytes b = fileBytes("five.dbf");
  const size_t headerLength = 32 + 32 + 2;
  ASSERT_EQ(b.size(), headerLength + 5 * 4 + 1);
  EXPECT_EQ(b[4], 5);
  EXPECT_EQ(b.back(), 0x1A);
  EXPECT_EQ(std::string(b.begin() + headerLength, b.end() - 1), "   1   2   3   4   5");
  int y, m, d;
  localToday(y, m, d);
  EXPECT_EQ(b[1], y - 1900);
  EXPECT_EQ(b[2], m);
  EXPECT_EQ(b[3], d);
}

// Moving and reading must not mark the table as changed. The whole file is compared, so a
// rewritten header date would be noticed as well as a changed record.
TEST_F(DbfFileTest, ReadOnlyUseLeavesTheFileUntouched) {
  createOpen("keep", {row("N", "N", 3)});
  DBAPPEND();
  DBCLOSEAREA();
  Bytes b = fileBytes("keep.dbf");
  b[1] = 99;  // an old date that a close without changes must not touch
  writeBytes("keep.dbf", b);
  ASSERT_TRUE(DBUSEAREA(Value(), Value(), Value::character("keep")));
  DBSKIP();
  DBGOTOP();
  FIELDGET("N");
  DBCLOSEAREA();
  EXPECT_EQ(fileBytes("keep.dbf"), b);
}

// A hand-made table: header, the given descriptors, terminator, records.
Bytes handMadeTable(const std::vector<Bytes>& descriptors, uint16_t headerLength, uint32_t countInHeader,
                    const std::string& records) {
  // Bytes 10 and 11, the record length, are left at 0. The tables built here are still read
  // correctly, so opening must work out the record length from the descriptors. No end-of-file
  // byte is added either.
  Bytes b(32, 0);
  b[0] = 0x03;
  writeLe32(&b[4], countInHeader);
  writeLe16(&b[8], headerLength);
  for (const Bytes& d : descriptors) b.insert(b.end(), d.begin(), d.end());
  // The terminator is written even if headerLength leaves no room for padding after it; 32 + 64 +
  // 1 is such a case. The records follow directly, so headerLength must not be smaller than the
  // bytes already written.
  b.push_back(0x0D);
  while (b.size() < headerLength) b.push_back(0);
  b.insert(b.end(), records.begin(), records.end());
  return b;
}

Bytes descriptor(const char* name, char type, uint8_t length, uint8_t decimals = 0) {
  Bytes d(32, 0);
  // Up to eleven bytes are copied. A name of exactly eleven fills the whole name area and leaves
  // no zero byte after it, which one test below relies on.
  std::memcpy(d.data(), name, std::min<size_t>(std::strlen(name), 11));
  d[11] = static_cast<uint8_t>(type);
  d[16] = length;
  d[17] = decimals;
  return d;
}

// Records are 3 bytes long, so the data is 12 * 3 + 2 = 38 bytes. Whole records count, 38 / 3 =
// 12, and neither the header's 10 nor the two trailing bytes change that.
TEST_F(DbfFileTest, OpensWithTheRecordCountTakenFromTheFileSize) {
  std::string records;
  for (int i = 1; i <= 12; ++i) records += " " + std::string(i < 10 ? " " : "") + std::to_string(i);
  // Header says 10; the file holds 12 full records and part of a 13th.
  writeBytes("t.dbf", handMadeTable({descriptor("N", 'N', 2)}, 32 + 32 + 2, 10, records + " 1"));
  ASSERT_TRUE(DBUSEAREA(Value(), Value(), Value::character("t")));
  EXPECT_EQ(LASTREC(), 12);
  DBGOBOTTOM();
  EXPECT_EQ(FIELDGET("N").asInt64(), 12);
}

TEST_F(DbfFileTest, OpenQuirksOfNamesAndHeaderLength) {
  // Header length 32n + 33 (no byte after the terminator); a lower-case
  // name; an eleven-byte name without terminator.
  Bytes eleven = descriptor("ABCDEFGHIJK", 'C', 3);
  // The record is the flag, "1965" and "abc". If opening assumed a second byte after the
  // terminator, both fields would be read one position too far along.
  writeBytes("q.dbf", handMadeTable({descriptor("rpy", 'N', 4), eleven}, 32 + 64 + 1, 1, " 1965abc"));
  ASSERT_TRUE(DBUSEAREA(Value(), Value(), Value::character("q")));
  WorkArea* area = workAreas().current();
  ASSERT_EQ(area->fieldCount(), 2);
  EXPECT_EQ(area->fields()[0].name, "RPY");
  // Only ten characters of a stored name are used, even when the eleventh byte is not zero.
  EXPECT_EQ(area->fields()[1].name, "ABCDEFGHIJ");
  EXPECT_EQ(FIELDGET("rpy").asInt64(), 1965);
  EXPECT_EQ(FIELDGET("ABCDEFGHIJ").text(), "abc");
}

// The error flags tell two groups apart: a descriptor with bad content can be defaulted, while an
// unknown version byte or a short read can be retried as well.
TEST_F(DbfFileTest, BadDescriptorsAndVersionBytesAreCorruption) {
  struct Case {
    const char* what;
    Bytes table;
    int flags;
  };
  Bytes badVersion = handMadeTable({descriptor("A", 'C', 1)}, 66, 0, "");
  badVersion[0] = 0x04;
  // In the last case the header length of 160 promises descriptors up to that offset, but the file
  // stops at byte 70, soon after the first one.
  const Case cases[] = {
      {"lower-case type letter", handMadeTable({descriptor("A", 'c', 1)}, 66, 0, ""), runtime::ErrorFlag::CanDefault},
      {"empty name", handMadeTable({descriptor("  ", 'C', 1)}, 66, 0, ""), runtime::ErrorFlag::CanDefault},
      {"double of length 4", handMadeTable({descriptor("B", 'B', 4)}, 66, 0, ""), runtime::ErrorFlag::CanDefault},
      {"unknown version byte", badVersion, runtime::ErrorFlag::CanDefault | runtime::ErrorFlag::CanRetry},
      {"descriptors cut short", slice(handMadeTable({descriptor("A", 'C', 1)}, 32 * 5, 0, ""), 0, 70),
       runtime::ErrorFlag::CanDefault | runtime::ErrorFlag::CanRetry},
  };
  for (const Case& c : cases) {
    errors.clear();
    writeBytes("bad.dbf", c.table);
    // Unlike the argument errors of table creation, corruption makes the call return false after
    // recording the error, and no table stays open.
    EXPECT_FALSE(DBUSEAREA(Value(), Value(), Value::character("bad"))) << c.what;
    ASSERT_EQ(errors.size(), 1u) << c.what;
    EXPECT_EQ(errors[0].subSystem, "DBFNTX") << c.what;
    EXPECT_EQ(errors[0].subCode, 1012) << c.what;
    EXPECT_EQ(errors[0].genCode, 32) << c.what;
    EXPECT_EQ(errors[0].description, "Corruption detected") << c.what;
    EXPECT_EQ(errors[0].flags, c.flags) << c.what;
    EXPECT_FALSE(USED()) << c.what;
  }
}

// Field positions follow from the order and size of the descriptors, so the bytes added to rec
// must keep the same order as the descriptor list further down.
TEST_F(DbfFileTest, ReadsEveryStoredTypeOfTheTypeTable) {
  // One record holding a field of each numeric, date and logical kind.
  Bytes rec = {' '};
  auto add = [&rec](const Bytes& b) { rec.insert(rec.end(), b.begin(), b.end()); };
  add({'1', '9', '6', '5', '0', '7', '0', '4'});  // D 8
  add({0x5F, 0x8C, 0x25});                        // D 3: day 2460767
  add({0xFE, 0xFF, 0xFF, 0xFF});                  // I 4: -2
  add({0x39, 0x30});                              // 2: 12345
  add({0x10, 0x27, 0, 0, 0, 0, 0, 0});            // I 8 with 2 decimals: 100.00
  Bytes dbl(8);
  runtime::writeLeDouble(dbl.data(), 2.5);
  add(dbl);                                       // B
  add({'y'});                                     // L
  add({' ', '1', '.', '5', 'E', '+', '0', '3'});  // F 8
  std::string records(rec.begin(), rec.end());
  // The stored integer is 10000 (0x2710), and 2 decimals make it 100.00. The value comes back as
  // floating for that reason.
  Bytes dInt8 = descriptor("C", 'I', 8, 2);
  // S2 claims a length of 9 although its type is stored in 2 bytes. If the 9 were believed, every
  // field after it would be read from the wrong place.
  Bytes t = handMadeTable(
      {descriptor("D8", 'D', 8), descriptor("D3", 'D', 3), descriptor("I4", 'I', 4), descriptor("S2", '2', 9), dInt8,
       descriptor("B", 'B', 8), descriptor("L", 'L', 1), descriptor("F", 'F', 8)},
      32 + 32 * 8 + 2, 1, records);
  writeBytes("types.dbf", t);
  ASSERT_TRUE(DBUSEAREA(Value(), Value(), Value::character("types")));
  EXPECT_EQ(FIELDGET("D8").dateDay(), julianDay(1965, 7, 4));
  // Three bytes, lowest first: 0x258C5F is 2460767.
  EXPECT_EQ(FIELDGET("D3").dateDay(), 2460767);
  EXPECT_EQ(FIELDGET("I4").asInt64(), -2);
  EXPECT_EQ(FIELDGET("I4").width(), 10);
  EXPECT_EQ(FIELDGET("S2").asInt64(), 12345);
  Value scaled = FIELDGET("C");
  EXPECT_TRUE(scaled.isFloating());
  EXPECT_DOUBLE_EQ(scaled.asDouble(), 100.0);
  EXPECT_EQ(scaled.decimals(), 2);
  EXPECT_DOUBLE_EQ(FIELDGET("B").asDouble(), 2.5);
  EXPECT_TRUE(FIELDGET("L").logical());
  EXPECT_DOUBLE_EQ(FIELDGET("F").asDouble(), 1500.0);
  EXPECT_TRUE(errors.empty());
}

// Appending a record and filling it uses up one row version, so the three records get 1, 2 and 3.
// The later change to record 2 takes 4 and leaves its ID at 2.
TEST_F(DbfFileTest, AutomaticFieldsCountInTheDescriptor) {
  ASSERT_TRUE(DBCREATE(Value::character("auto"), {row("ID", "+", 0), row("VER", "^", 0), row("N", "N", 2)}, Value(),
                       Value::logical(false)));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT("N", Value::integer(i));
  }
  DBGOTO(Value::integer(2));
  EXPECT_EQ(FIELDGET("ID").asInt64(), 2);
  FIELDPUT("N", Value::integer(9));  // a changed record gets the next row version
  // The record is left and visited again, so the version is read from a record whose change is
  // complete.
  DBGOTOP();
  EXPECT_EQ(FIELDGET("ID").asInt64(), 1);
  EXPECT_EQ(FIELDGET("VER").asInt64(), 1);
  DBGOTO(Value::integer(2));
  EXPECT_EQ(FIELDGET("VER").asInt64(), 4);
  DBCLOSEAREA();
  Bytes b = fileBytes("auto.dbf");
  EXPECT_EQ(b[0], 0x03);
  // The two counters are stored differently although both read 4: ID keeps the value to hand out
  // next, after 1 to 3, while VER keeps the last one handed out.
  EXPECT_EQ(readLe32(&b[32 + 19]), 4u);  // next automatic value
  EXPECT_EQ(b[32 + 23], 1);              // its step
  EXPECT_EQ(readLe64(&b[64 + 24]), 4u);  // the row-version counter
  EXPECT_TRUE(errors.empty());
}

// Even numbers are deleted, so 1 and 3 remain and are renumbered as records 1 and 2.
TEST_F(DbfFileTest, PackRemovesDeletedRecordsAndZapEmptiesTheTable) {
  createOpen("p", {row("N", "N", 2)});
  for (int i = 1; i <= 4; ++i) {
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT("N", Value::integer(i));
    if (i % 2 == 0) DBDELETE();
  }
  ASSERT_TRUE(workAreas().current()->Pack());
  EXPECT_EQ(LASTREC(), 2);
  EXPECT_EQ(RECNO(), 1);
  DBGOBOTTOM();
  EXPECT_EQ(FIELDGET("N").asInt64(), 3);
  // The file has shrunk while the table is still open: 66 + 2 * 3 + 1 = 73 bytes after Pack, and
  // 67 after Zap.
  EXPECT_EQ(fileBytes("p.dbf").size(), 66u + 2 * 3 + 1);
  ASSERT_TRUE(workAreas().current()->Zap());
  EXPECT_EQ(LASTREC(), 0);
  EXPECT_TRUE(EOF_());
  EXPECT_EQ(fileBytes("p.dbf").size(), 67u);
}

TEST_F(DbfFileTest, MemoTablesNeedTheirMemoFile) {
  // The memo field holds a block number as right-aligned text, here block 1. Version 0xF5 makes
  // the open look for an .fpt file next to the table.
  Bytes t = handMadeTable({descriptor("NOTE", 'M', 10)}, 66, 1, "          1");
  t[0] = 0xF5;
  writeBytes("memo.dbf", t);
  EXPECT_FALSE(DBUSEAREA(Value(), Value(), Value::character("memo")));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subCode, 1002);
  EXPECT_EQ(errors[0].fileName, "memo.fpt");
  EXPECT_EQ(errors[0].osCode, 2);

  // A block size of 0 is corruption; a sound file opens and its memo reads.
  Bytes fpt(512 + 64, 0);
  writeBytes("memo.fpt", fpt);
  errors.clear();
  EXPECT_FALSE(DBUSEAREA(Value(), Value(), Value::character("memo")));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subCode, 1012);

  // The block size is big-endian in bytes 6 and 7, so 64 goes into the last one. Block 1 then
  // starts at 1 * 64 = 64: four bytes of type (1 is text), four bytes of length (5), and the text
  // from offset 72.
  fpt[7] = 64;
  const char text[] = "cited";
  fpt[64 + 3] = 1;
  fpt[64 + 7] = 5;
  std::memcpy(&fpt[72], text, 5);
  writeBytes("memo.fpt", fpt);
  errors.clear();
  ASSERT_TRUE(DBUSEAREA(Value(), Value(), Value::character("memo")));
  EXPECT_EQ(FIELDGET("NOTE").text(), "cited");
}

// The two steps of the field-type table agree wherever the table states no
// difference, and whatever a structure row becomes can be created (up to
// 255 bytes: only a character field holds more).
TEST(FieldTypeRules, StepsDifferOnlyWhereTheTableSays) {
  // The values sit on both sides of the limits in the table, such as 3 and 8 for dates and 255 and
  // 256 for what one length byte can hold.
  const uint16_t lengths[] = {0, 1, 2, 3, 4, 5, 8, 10, 20, 255, 256, 300};
  const uint16_t decimalsList[] = {0, 2, 4};
  const MemoKind memoKinds[] = {MemoKind::Fpt, MemoKind::Dbt, MemoKind::Smt};
  for (const FieldTypeRule& rule : fieldTypeRules()) {
    // Comparing addresses also catches a letter entered twice, since the look-up could return only
    // one of the two entries.
    EXPECT_EQ(fieldTypeRule(rule.letter), &rule) << rule.letter;
    for (uint16_t length : lengths) {
      for (uint16_t decimals : decimalsList) {
        for (MemoKind memo : memoKinds) {
          const Field given{.name = "F", .type = rule.letter, .length = length, .decimals = decimals};
          // Both steps change the field they are given, so each works on its own copy of the same
          // input.
          Field row = given, created = given;
          const bool rowOk = rule.fromRow(row);
          const bool createOk = rule.forCreate(created, memo);
          const std::string where = std::string(1, rule.letter) + " " + std::to_string(length) + "," +
                                    std::to_string(decimals) + " memo " + std::to_string(int(memo));
          // The resulting fields are compared even when both steps refuse, so a rule without a
          // stated difference must also leave the same values behind on failure.
          if (rule.difference == nullptr) {
            EXPECT_EQ(rowOk, createOk) << where;
            EXPECT_EQ(row.type, created.type) << where;
            EXPECT_EQ(row.length, created.length) << where;
            EXPECT_EQ(row.decimals, created.decimals) << where;
            EXPECT_EQ(row.flags, created.flags) << where;
          }
          // A refused row never reaches creation, and a length over 255 is meaningful for
          // character fields alone.
          if (!rowOk || (row.type != 'C' && row.length > 255)) continue;
          // The row step may have changed the letter, as Y becomes I, so the rule has to be looked
          // up again for the new type before the descriptor is built.
          const FieldTypeRule* next = fieldTypeRule(row.type);
          ASSERT_NE(next, nullptr) << where;
          FieldDescriptor d;
          EXPECT_TRUE(descriptorForCreate(row, memo, d)) << where;
        }
      }
    }
  }
  EXPECT_EQ(fieldTypeRule('X'), nullptr);
  EXPECT_EQ(fieldTypeRule('c'), nullptr);  // rows are upper-cased before the look-up
}

}  // namespace
}  // namespace rankfreq::table::testing
