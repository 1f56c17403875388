// Field values: stored bytes to Values and back, and the write errors.
#include <cstring>

#include "table/field_value.h"
#include "table_test_support.h"

namespace rankfreq::table::testing {
namespace {

// Checks the conversion between the stored bytes of a field and runtime Values, first on bare
// buffers and then through FIELDPUT on a real table. The table-driven cases build a Field with
// this helper, call storeFieldValue or readFieldValue, and compare the bytes or the value's kind,
// width and decimals. The FieldWriteTest cases go on to the error layer: what a refused write
// raises, what ends up on disk, and how a retry or default answer is handled. There the order
// matters, since a changed record reaches the file only after a movement and a commit.
Field field(char type, uint16_t length, uint16_t decimals = 0) {
  Field f;
  f.name = "F";
  f.type = type;
  f.length = length;
  f.decimals = decimals;
  return f;
}

// The result and the bytes are checked together, because a refused write may either leave the
// field alone or overwrite it.
struct StoreCase {
  const char* name;
  Field field;
  Value value;
  std::string stored;  // bytes of the field afterwards
  StoreResult result;
};

// Lets gtest print a failing case by its name rather than as a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const StoreCase& c) { return os << c.name; }

class StoreValue : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreValue, WritesTheStoredForm) {
  const StoreCase& c = GetParam();
  // The buffer has exactly the field's length, so the comparison covers the field in full, padding
  // included.
  std::string bytes(c.field.length, '#');  // '#' shows what was left unchanged
  EXPECT_EQ(storeFieldValue(c.field, c.value, reinterpret_cast<uint8_t*>(bytes.data())), c.result);
  EXPECT_EQ(bytes, c.stored);
}

const StoreCase kStoreCases[] = {
    {"LongTextIsCut", field('C', 10), Value::character("abcdefghijkl"), "abcdefghij", StoreResult::Stored},
    {"ShortTextIsPadded", field('C', 160), Value::character("0123456789"), "0123456789" + std::string(150, ' '),
     StoreResult::Stored},
    {"Whole5", field('N', 7, 2), Value::integer(5), "   5.00", StoreResult::Stored},
    {"RoundsHalfUp", field('N', 7, 2), Value::floating(33.335, 10, 3), "  33.34", StoreResult::Stored},
    {"PadsDecimals", field('N', 7, 2), Value::floating(12.5, 10, 1), "  12.50", StoreResult::Stored},
    {"Negative", field('N', 7, 2), Value::floating(-1.5, 10, 1), "  -1.50", StoreResult::Stored},
    {"Hundred", field('N', 7, 2), Value::floating(100.0, 10, 1), " 100.00", StoreResult::Stored},
    {"DecimalRounding1005", field('N', 7, 2), Value::floating(1.005, 10, 3), "   1.01", StoreResult::Stored},
    {"DecimalRounding2675", field('N', 7, 2), Value::floating(2.675, 10, 3), "   2.68", StoreResult::Stored},
    {"HalfAwayFromZero", field('N', 7, 2), Value::floating(0.125, 10, 3), "   0.13", StoreResult::Stored},
    {"TooWideWithDecimals", field('N', 7, 2), Value::integer(12345), "*******", StoreResult::TooWide},
    {"Integer6", field('N', 6), Value::integer(1234), "  1234", StoreResult::Stored},
    {"TooWideInteger", field('N', 6), Value::integer(1234567), "******", StoreResult::TooWide},
    {"TextIntoNumber", field('N', 3), Value::character("c"), "###", StoreResult::TypeMismatch},
    {"NilIntoText", field('C', 2), Value(), "##", StoreResult::TypeMismatch},
    {"NumberIntoText", field('C', 2), Value::integer(1), "##", StoreResult::TypeMismatch},
    {"True", field('L', 1), Value::logical(true), "T", StoreResult::Stored},
    {"False", field('L', 1), Value::logical(false), "F", StoreResult::Stored},
    {"TextIntoLogical", field('L', 1), Value::character("T"), "#", StoreResult::TypeMismatch},
    {"Date", field('D', 8), Value::date(julianDay(2026, 12, 13)), "20261213", StoreResult::Stored},
    {"EmptyDate", field('D', 8), Value::date(0), "        ", StoreResult::Stored},
    {"DateIntoNumber", field('N', 8), Value::date(julianDay(2026, 12, 13)), "########", StoreResult::TypeMismatch},
    {"SmallInteger", field('I', 2, 0), Value::integer(-2), std::string("\xFE\xFF", 2), StoreResult::Stored},
    {"ScaledInteger", field('I', 4, 2), Value::floating(1.5, 10, 1), std::string("\x96\x00\x00\x00", 4),
     StoreResult::Stored},
    {"IntegerTooWide", field('I', 2, 0), Value::integer(70000), "##", StoreResult::TooWide},
};

INSTANTIATE_TEST_SUITE_P(Cases, StoreValue, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

// For dates, number holds the day number, and 0 means an empty date. Width and decimals are
// compared for numeric results only.
struct ReadCase {
  const char* name;
  Field field;
  std::string stored;
  runtime::ValueKind kind;
  double number;  // numbers and logicals (1/0)
  int width;
  int decimals;
};

std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.name; }

class ReadValue : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadValue, GivesTheValue) {
  const ReadCase& c = GetParam();
  Value out;
  // The stored string must be at least as long as the field, because the reader gets a bare
  // pointer and takes the length from the field.
  ASSERT_TRUE(readFieldValue(c.field, reinterpret_cast<const uint8_t*>(c.stored.data()), out));
  EXPECT_EQ(out.kind(), c.kind);
  if (out.isLogical()) {
    EXPECT_EQ(out.logical(), c.number != 0);
  } else if (out.isDate()) {
    EXPECT_EQ(out.dateDay(), static_cast<int32_t>(c.number));
  } else {
    EXPECT_DOUBLE_EQ(out.asDouble(), c.number);
    // With decimals, the width counts the places before the point: a field of 7 with 2 decimals
    // gives 7 - 2 - 1 = 4.
    EXPECT_EQ(out.width(), c.width);
    EXPECT_EQ(out.decimals(), c.decimals);
  }
}

using runtime::ValueKind;
// A numeric field without decimals still gives a float when its text has a point, or when its
// digits exceed 64 bits, as the 20 nines do. A character that is no part of a number ends it, so
// -3x7 reads as -3. February 30 reads as an empty date rather than failing. 2451545 is the Julian
// day of 2000-01-01.
const ReadCase kReadCases[] = {
    {"IntegerOfFieldWidth", field('N', 5), " 1965", ValueKind::Integer, 1965, 5, 0},
    {"DecimalsGiveFloat", field('N', 7, 2), "  33.34", ValueKind::Floating, 33.34, 4, 2},
    {"BlanksAreZero", field('N', 3), "   ", ValueKind::Integer, 0, 3, 0},
    {"PointMakesFloat", field('N', 5), " 12.5", ValueKind::Floating, 12.5, 5, 0},
    {"OtherCharacterEndsNumber", field('N', 5), " -3x7", ValueKind::Integer, -3, 5, 0},
    {"OverflowContinuesFloating", field('N', 21), " 99999999999999999999", ValueKind::Floating, 1e20, 21, 0},
    {"FloatWithExponent", field('F', 10, 2), "  1.5E+03", ValueKind::Floating, 1500, 7, 2},
    {"LogicalY", field('L', 1), "y", ValueKind::Logical, 1, 0, 0},
    {"LogicalLowerT", field('L', 1), "t", ValueKind::Logical, 1, 0, 0},
    {"LogicalBlank", field('L', 1), " ", ValueKind::Logical, 0, 0, 0},
    {"LogicalN", field('L', 1), "N", ValueKind::Logical, 0, 0, 0},
    {"Date", field('D', 8), "20000101", ValueKind::Date, 2451545, 0, 0},
    {"BlankDate", field('D', 8), "        ", ValueKind::Date, 0, 0, 0},
    {"ImpossibleDate", field('D', 8), "20260230", ValueKind::Date, 0, 0, 0},
    {"Integer1Width", field('I', 1), "\xFF", ValueKind::Integer, -1, 4, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReadValue, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadValueText, CharacterKeepsTrailingSpacesAndUnknownTypesRefuse) {
  // The target starts with longer text, so leftovers would show if the read did not replace it
  // completely.
  Value out = Value::character("previous text longer than the field");
  const char stored[] = "ab   ";
  ASSERT_TRUE(readFieldValue(field('C', 5), reinterpret_cast<const uint8_t*>(stored), out));
  EXPECT_EQ(out.text(), "ab   ");
  EXPECT_FALSE(readFieldValue(field('Q', 5), reinterpret_cast<const uint8_t*>(stored), out));
}

class FieldWriteTest : public TableTest {};

TEST_F(FieldWriteTest, RejectedWritesRaiseWithTheFieldNameAndStillMarkTheRecord) {
  // The table stays open in the current area after creation, so the append below works on it.
  ASSERT_TRUE(DBCREATE(Value::character("w"), {row("N", "N", 3), row("M", "N", 7, 2)}, Value(), Value::logical(false)));
  ASSERT_TRUE(DBAPPEND());
  // The lower-case name finds field N, so lookup ignores case.
  ASSERT_TRUE(FIELDPUT("n", Value::integer(7)));
  DBGOTOP();  // record 1 is on disk: "  7" and blanks

  // storedAfter also sets how many bytes are compared in the file.
  struct Case {
    const char* field;
    Value value;
    int genCode;
    int subCode;
    const char* description;
    const char* storedAfter;
  };
  // The text is refused before anything is stored, so the earlier 7 remains. 10000 would need the
  // eight characters of 10000.00 in a field of seven, so asterisks replace the old content.
  const Case cases[] = {
      {"N", Value::character("c"), 33, 1020, "Data type error", "  7"},
      {"M", Value::integer(10000), 34, 1021, "Data width error", "*******"},
  };
  for (const Case& c : cases) {
    // The count below is per case, so errors from the previous one must go first.
    errors.clear();
    EXPECT_TRUE(FIELDPUT(c.field, c.value)) << c.field;  // defaulted: counts as written
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].subSystem, "DBFNTX");
    EXPECT_EQ(errors[0].genCode, c.genCode);
    EXPECT_EQ(errors[0].subCode, c.subCode);
    EXPECT_EQ(errors[0].description, c.description);
    EXPECT_EQ(errors[0].operation, c.field);
    EXPECT_EQ(errors[0].flags, runtime::ErrorFlag::CanDefault);
    // The record counts as changed even for the mismatch, where its bytes stay the same.
    EXPECT_TRUE(workAreas().current()->recordChanged());
    DBSKIP(Value::integer(0));  // written back at the next movement...
    DBCOMMIT();                 // ...and on disk once committed
    std::vector<uint8_t> b = fileBytes("w.dbf");
    // The header is 32 bytes, two field descriptors of 32 and 2 closing bytes, 98 in all. The
    // field offset already counts the deletion flag at the start of the record, so + 1 and - 1
    // cancel: N begins at byte 99 and M, three bytes later, at 102.
    const size_t offset = 32 + 64 + 2 + 1 + workAreas().current()->fields()[FIELDPOS(c.field) - 1].offset - 1;
    EXPECT_EQ(std::string(b.begin() + static_cast<long>(offset),
                          b.begin() + static_cast<long>(offset + std::strlen(c.storedAfter))),
              c.storedAfter);
  }
}

TEST_F(FieldWriteTest, MissingFieldRaisesVariableDoesNotExistWithRetry) {
  ASSERT_TRUE(DBCREATE(Value::character("w"), {row("N", "N", 3)}, Value(), Value::logical(false)));
  DBAPPEND();
  int calls = 0;
  // The first answer asks for a retry, which fails again and calls the handler a second time with
  // tries at 1. Throwing then ends the loop.
  answer = [&calls](runtime::ErrorInfo& e) {
    if (++calls == 1) return Value::logical(true);  // retry: the lookup is repeated
    EXPECT_EQ(e.tries, 1);
    throw QuitRequested{};
  };
  EXPECT_THROW(FIELDPUT("nosuch", Value::integer(1)), QuitRequested);
  // One entry for the first failure and one for the retry.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].subSystem, "BASE");
  EXPECT_EQ(errors[0].genCode, 14);
  EXPECT_EQ(errors[0].subCode, 1003);
  // The error carries the name in upper case, although the caller wrote it in lower case.
  EXPECT_EQ(errors[0].operation, "NOSUCH");
  EXPECT_EQ(errors[0].description, "Variable does not exist");
  EXPECT_EQ(errors[0].flags, runtime::ErrorFlag::CanRetry);

  // The bare-name form reports absence without raising.
  Value v;
  EXPECT_FALSE(fieldGetIfPresent("nosuch", v));
  // Surrounding spaces and case are ignored in the lookup.
  EXPECT_TRUE(fieldGetIfPresent(" n ", v));
  // Still the two errors from before, so neither lookup raised one.
  EXPECT_EQ(errors.size(), 2u);
}

}  // namespace
}  // namespace rankfreq::table::testing
