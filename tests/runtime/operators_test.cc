/*
 * Checks the language operators and functions on runtime values: VAL, arithmetic, comparisons and
 * case mapping. Tables cover results together with their kind, width and decimals, while separate
 * tests cover errors and settings. Error cases install a handler that records the raised error and
 * supplies a substitute, which then becomes the operator's result. Settings and handlers reach
 * beyond a single call, so tests that change a setting reset it, and handlers live only as long as
 * their scope.
 */
#include "runtime/operators.h"

#include <gtest/gtest.h>

#include "runtime/error.h"
#include "runtime/settings.h"
#include "runtime_test_support.h"

namespace rankfreq::runtime {
namespace {

// ---- VAL ----------------------------------------------------------------

struct ValCase {
  // `kind`, `value`, `width` and `decimals` are what VAL should return for `text`. The last two
  // come from the text's layout rather than from the number's size, with exceptions for long digit
  // strings.
  const char* text;
  ValueKind kind;
  double value;
  int width;
  int decimals;
};

// Shows the text through printable(), since some cases contain tabs and line breaks.
void PrintTo(const ValCase& c, std::ostream* os) { *os << printable(c.text); }

class ValConversion : public ::testing::TestWithParam<ValCase> {};

// The value is compared exactly, without a tolerance, so a reading that is off in the last bit
// fails.
TEST_P(ValConversion, KindValueAndDisplay) {
  const ValCase& c = GetParam();
  const Value v = VAL(Value::character(c.text));
  EXPECT_EQ(v.kind(), c.kind);
  EXPECT_EQ(v.asDouble(), c.value);
  EXPECT_EQ(v.width(), c.width);
  EXPECT_EQ(v.decimals(), c.decimals);
}

// The width counts the characters before the first ".", blanks and sign included, and the decimals
// count whatever follows it: "-12.50" gives 3 and 2, "12 x.25" gives 4 and 2. Reading stops at the
// first character that cannot continue the number, so "12a4" is 12. Eleven digits exceed 32 bits
// and give a Long of width 20; twenty nines exceed 64 bits and become Floating.
INSTANTIATE_TEST_SUITE_P(
    Texts, ValConversion,
    ::testing::Values(ValCase{"1965", ValueKind::Integer, 1965, 4, 0}, ValCase{"80  ", ValueKind::Integer, 80, 4, 0},
                      ValCase{" 980", ValueKind::Integer, 980, 4, 0}, ValCase{"abcd", ValueKind::Integer, 0, 4, 0},
                      ValCase{"19.5", ValueKind::Floating, 19.5, 2, 1}, ValCase{"    ", ValueKind::Integer, 0, 4, 0},
                      ValCase{"-0", ValueKind::Integer, 0, 2, 0}, ValCase{"12a4", ValueKind::Integer, 12, 4, 0},
                      ValCase{"", ValueKind::Integer, 0, 0, 0}, ValCase{"\t\r\n+7", ValueKind::Integer, 7, 5, 0},
                      ValCase{"-12.50", ValueKind::Floating, -12.5, 3, 2},
                      ValCase{"-.5", ValueKind::Floating, -0.5, 2, 1}, ValCase{".5", ValueKind::Floating, 0.5, 1, 1},
                      ValCase{"1.5.3", ValueKind::Floating, 1.5, 1, 3},   // rest after the end counts as decimals
                      ValCase{"12 x.25", ValueKind::Floating, 12, 4, 2},  // a later "." makes it floating
                      ValCase{"12345678901", ValueKind::Long, 12345678901.0, 20, 0},
                      ValCase{"99999999999999999999", ValueKind::Floating, 1e20, 20, 0}));

// The handler's -1 comes back as VAL's result, which shows that the substitute replaces the value
// instead of the error ending the call.
TEST(Val, RefusesNonText) {
  SubstituteHandler handler(Value::integer(-1));
  EXPECT_EQ(VAL(Value::integer(5)).asInt64(), -1);
  EXPECT_EQ(handler.last().subCode, 1098);
  EXPECT_EQ(handler.last().operation, "VAL");
  EXPECT_EQ(handler.last().genCode, 1);
  EXPECT_EQ(handler.last().flags, ErrorFlag::CanSubstitute);
}

// ---- arithmetic ---------------------------------------------------------

struct ArithmeticCase {
  // `result` is computed while the table is being built, so the operator has already run when the
  // test body checks it. A case that depends on a changed setting therefore needs a test of its
  // own, like DivisionTakesDecimalsSetting.
  const char* name;
  Value result;
  ValueKind kind;
  double value;
  int width;
  int decimals;
};

void PrintTo(const ArithmeticCase& c, std::ostream* os) { *os << c.name; }

class Arithmetic : public ::testing::TestWithParam<ArithmeticCase> {
 protected:
  void SetUp() override { settings().reset(); }
};

// Checks the display attributes as well as the value, because a result with the right number but
// other decimals would print differently.
TEST_P(Arithmetic, ResultKindAndDisplay) {
  const ArithmeticCase& c = GetParam();
  EXPECT_EQ(c.result.kind(), c.kind);
  EXPECT_EQ(c.result.asDouble(), c.value);
  EXPECT_EQ(c.result.width(), c.width);
  EXPECT_EQ(c.result.decimals(), c.decimals);
}

// Result widths do not follow the operands: they are 10 while the whole part fits ten characters
// and 20 beyond that. 2147483648 has ten and gets 10; -1000000000 has eleven and gets 20. Decimals
// add up in a product (1 + 2 = 3), take the larger in a sum, and are 2 in a quotient. Whole
// results move from Integer to Long past 32 bits, and a sum past 64 bits becomes Floating.
INSTANTIATE_TEST_SUITE_P(
    Operators, Arithmetic,
    ::testing::Values(
        ArithmeticCase{"negated N6 field", negate(Value::integer(42, 6)), ValueKind::Integer, -42, 10, 0},
        ArithmeticCase{"negated below -999999999", negate(Value::integer(1000000000, 10)), ValueKind::Integer,
                       -1000000000, 20, 0},
        ArithmeticCase{"negated INT32_MIN", negate(Value::integer(INT32_MIN)), ValueKind::Long, 2147483648.0, 10, 0},
        ArithmeticCase{"negated floating keeps decimals", negate(Value::floating(2.5, 7, 2)), ValueKind::Floating, -2.5,
                       10, 2},
        ArithmeticCase{"negated long", negate(Value::longInt(-5000000000LL, 20)), ValueKind::Long, 5000000000.0, 10, 0},
        ArithmeticCase{"N_CR*100", multiply(Value::integer(3, 6), Value::integer(100, 3)), ValueKind::Integer, 300, 10,
                       0},
        ArithmeticCase{"N_CR*100/vsum", divide(multiply(Value::integer(1, 6), Value::integer(100)), Value::integer(6)),
                       ValueKind::Floating, 100.0 / 6.0, 10, 2},
        ArithmeticCase{"integer product leaves 32 bits", multiply(Value::integer(100000), Value::integer(100000)),
                       ValueKind::Long, 1e10, 20, 0},
        ArithmeticCase{"floating product adds decimals",
                       multiply(Value::floating(1.5, 5, 1), Value::floating(2.25, 5, 2)), ValueKind::Floating, 3.375,
                       10, 3},
        ArithmeticCase{"long times integer is floating", multiply(Value::longInt(2, 20), Value::integer(3)),
                       ValueKind::Floating, 6, 10, 0},
        ArithmeticCase{"integer sum", add(Value::integer(2, 4), Value::integer(3, 2)), ValueKind::Integer, 5, 10, 0},
        ArithmeticCase{"sum leaves 32 bits", add(Value::integer(INT32_MAX), Value::integer(1)), ValueKind::Long,
                       2147483648.0, 10, 0},
        ArithmeticCase{"sum overflows 64 bits", add(Value::longInt(INT64_MAX, 20), Value::integer(1)),
                       ValueKind::Floating, 9223372036854775808.0, 20, 0},
        ArithmeticCase{"floating sum takes larger decimals",
                       add(Value::floating(1.5, 5, 1), Value::floating(1.25, 5, 2)), ValueKind::Floating, 2.75, 10, 2},
        ArithmeticCase{"quotient of wholes is floating", divide(Value::integer(6), Value::integer(3)),
                       ValueKind::Floating, 2, 10, 2}),
    [](const ::testing::TestParamInfo<ArithmeticCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a test name, so "N_CR*100"
      // becomes "N_CR_100". Case names must still differ after this replacement, since duplicate
      // test names are refused.
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The setting decides the decimals of a quotient, even though the dividend brings one of its own.
TEST(ArithmeticSettings, DivisionTakesDecimalsSetting) {
  settings().reset();
  SET(SET_DECIMALS, Value::integer(4));
  EXPECT_EQ(divide(Value::floating(1.0, 3, 1), Value::integer(3)).decimals(), 4);
  settings().reset();
}

// Joining keeps the left operand's trailing blank, so the result is "ab c", not "abc".
TEST(ArithmeticSettings, TextConcatenation) {
  const Value v = add(Value::character("ab "), Value::character("c"));
  ASSERT_TRUE(v.isCharacter());
  EXPECT_EQ(v.text(), "ab c");
}

// -0.0 compares equal to zero and counts as a zero divisor too. The result is a whole 0 even when
// the divisor is floating, where an ordinary quotient would be Floating.
TEST(ArithmeticErrors, ZeroDivisorUnderDefaultHandlerIsWholeZero) {
  DefaultHandlerScope scope;
  for (const Value& zero : {Value::integer(0), Value::floating(0.0, 10, 2), Value::floating(-0.0, 10, 2)}) {
    const Value q = divide(Value::integer(5), zero);
    EXPECT_TRUE(q.isWhole());
    EXPECT_EQ(q.asInt64(), 0);
  }
}

// `run` wraps the call so that operators with different return types and one or two operands fit
// in one table.
struct OperandErrorCase {
  const char* operation;
  int subCode;
  std::function<void()> run;
};

TEST(ArithmeticErrors, OperandErrorsRaiseBaseArgumentError) {
  const Value text = Value::character("x");
  const Value one = Value::integer(1);
  // The lambdas hold `text` and `one` by reference, so both must outlive the loop that runs them.
  // Each operator has its own sub code, while the general code, description and flags are shared.
  const OperandErrorCase cases[] = {
      {"+", 1081, [&] { add(text, one); }},           {"*", 1083, [&] { multiply(one, text); }},
      {"/", 1084, [&] { divide(text, one); }},        {"-", 1080, [&] { negate(text); }},
      {"==", 1070, [&] { exactEqual(text, one); }},   {"=", 1071, [&] { equal(text, one); }},
      {"<>", 1072, [&] { notEqual(text, one); }},     {"<", 1073, [&] { less(text, one); }},
      {"<=", 1074, [&] { lessEqual(text, one); }},    {">", 1075, [&] { greater(text, one); }},
      {">=", 1076, [&] { greaterEqual(text, one); }}, {"UPPER", 1102, [&] { UPPER(one); }},
      {"LOWER", 1103, [&] { LOWER(one); }},
  };
  for (const OperandErrorCase& c : cases) {
    // A new handler for each case starts its count afresh, so exactly one call means that this
    // operator raised exactly one error. The substitute is logical because the comparisons among
    // the cases return bool.
    SubstituteHandler handler(Value::logical(false));
    c.run();
    ASSERT_EQ(handler.calls(), 1) << c.operation;
    const ErrorInfo& e = handler.last();
    EXPECT_EQ(e.subSystem, "BASE") << c.operation;
    EXPECT_EQ(e.subCode, c.subCode) << c.operation;
    EXPECT_EQ(e.genCode, 1) << c.operation;
    EXPECT_EQ(e.description, "Argument error") << c.operation;
    EXPECT_EQ(e.operation, c.operation);
    EXPECT_EQ(e.flags, ErrorFlag::CanSubstitute) << c.operation;
    EXPECT_FALSE(e.args.empty()) << c.operation;
  }
}

// The second handler is installed while the first is still alive, and the sum yields its 7: the
// one installed last answers.
TEST(ArithmeticErrors, SubstituteBecomesResult) {
  SubstituteHandler handler(Value::logical(true));
  EXPECT_TRUE(greaterEqual(Value::character("a"), Value::integer(1)));
  SubstituteHandler number(Value::integer(7));
  EXPECT_EQ(add(Value::nil(), Value::integer(1)).asInt64(), 7);
}

// ---- comparisons --------------------------------------------------------

enum class Op { Eq, Ne, Lt, Le, Gt, Ge, Exact };

// The switch has no default, so a compiler that warns about missing enumerators points here when
// Op gains one. The return after it only satisfies the function's return type.
bool apply(Op op, const Value& a, const Value& b) {
  switch (op) {
    case Op::Eq: return equal(a, b);
    case Op::Ne: return notEqual(a, b);
    case Op::Lt: return less(a, b);
    case Op::Le: return lessEqual(a, b);
    case Op::Gt: return greater(a, b);
    case Op::Ge: return greaterEqual(a, b);
    case Op::Exact: return exactEqual(a, b);
  }
  return false;
}

// `exact` is the SET_EXACT setting under which the comparison runs; `expected` is the plain bool
// the operator must give.
struct CompareCase {
  bool exact;
  Value left;
  Op op;
  Value right;
  bool expected;
};

void PrintTo(const CompareCase& c, std::ostream* os) {
  // Indexed by the numeric value of Op, so the order here must match the enumerators, with "=="
  // last.
  static const char* const ops[] = {"=", "<>", "<", "<=", ">", ">=", "=="};
  PrintTo(c.left, os);
  *os << ' ' << ops[static_cast<int>(c.op)] << ' ';
  PrintTo(c.right, os);
  *os << (c.exact ? " EXACT" : "");
}

class Comparison : public ::testing::TestWithParam<CompareCase> {};

TEST_P(Comparison, Holds) {
  const CompareCase& c = GetParam();
  settings().reset();
  SET(SET_EXACT, Value::logical(c.exact));
  // The substitute is the opposite of the expected answer, so an error raised by mistake also
  // makes the result wrong and cannot pass as a correct comparison.
  SubstituteHandler failIfRaised(Value::logical(!c.expected));
  EXPECT_EQ(apply(c.op, c.left, c.right), c.expected);
  EXPECT_EQ(failIfRaised.calls(), 0);
  settings().reset();
}

Value T(const char* s) { return Value::character(s); }
Value N(int i) { return Value::integer(i); }

// With EXACT off, comparison stops at the end of the right text: "ABC" = "AB" holds, and so does
// any text = "", but "AB" = "ABC" does not, because the left one ends first. With EXACT on, the
// whole texts count except for trailing blanks, so "AB" = "AB  " holds. "==" ignores the setting
// and wants the same length as well.
INSTANTIATE_TEST_SUITE_P(
    Texts, Comparison,
    ::testing::Values(
        CompareCase{false, T("ABC"), Op::Eq, T("AB"), true}, CompareCase{false, T("AB"), Op::Eq, T("ABC"), false},
        CompareCase{false, T("ABC"), Op::Le, T("AB"), true}, CompareCase{false, T("ABC"), Op::Ne, T("AB"), false},
        CompareCase{false, T("AB"), Op::Lt, T("ABC"), true}, CompareCase{false, T("anything"), Op::Eq, T(""), true},
        CompareCase{false, T(""), Op::Eq, T("x"), false}, CompareCase{false, T("AB "), Op::Eq, T("AB"), true},
        CompareCase{false, T("AB"), Op::Eq, T("AB "), false},
        CompareCase{false, T("\x80"), Op::Gt, T("z"), true},  // unsigned bytes
        CompareCase{false, T("abc"), Op::Lt, T("abd"), true}, CompareCase{false, T("abc"), Op::Exact, T("ab"), false},
        CompareCase{true, T("AB "), Op::Eq, T("AB"), true}, CompareCase{true, T("AB"), Op::Eq, T("AB  "), true},
        CompareCase{true, T("ABC"), Op::Eq, T("AB"), false}, CompareCase{true, T("ABC"), Op::Gt, T("AB"), true},
        CompareCase{true, T("AB"), Op::Lt, T("ABC"), true}, CompareCase{true, T("x"), Op::Eq, T(""), false},
        CompareCase{true, T("AB "), Op::Exact, T("AB"), false}, CompareCase{false, T("AB "), Op::Exact, T("AB"), false},
        CompareCase{false, T("AB"), Op::Exact, T("AB"), true}));

// Display decimals play no part: 0.1 + 0.2 and 0.3 differ although both would show one decimal.
// 9007199254740993 is 2^53 + 1, which a double cannot hold, so comparing through double would call
// the two equal. NIL equals NIL, and testing it for equality with another kind gives false without
// raising an error.
INSTANTIATE_TEST_SUITE_P(
    OtherKinds, Comparison,
    ::testing::Values(CompareCase{false, N(1980), Op::Ge, N(1980), true},
                      CompareCase{false, N(1980), Op::Le, Value::floating(1979.5, 6, 1), false},
                      CompareCase{false, Value::floating(0.1 + 0.2, 10, 1), Op::Eq, Value::floating(0.3, 10, 1), false},
                      CompareCase{false, Value::longInt(9007199254740993LL, 20), Op::Gt,
                                  Value::floating(9007199254740992.0, 20, 0), true},
                      CompareCase{false, N(2), Op::Exact, Value::floating(2.0, 10, 2), true},
                      CompareCase{false, Value::logical(true), Op::Gt, Value::logical(false), true},
                      CompareCase{false, Value::logical(false), Op::Eq, Value::logical(false), true},
                      CompareCase{false, Value::date(10), Op::Lt, Value::date(11), true},
                      CompareCase{false, Value::nil(), Op::Eq, Value::nil(), true},
                      CompareCase{false, Value::nil(), Op::Exact, Value::nil(), true},
                      CompareCase{false, Value::nil(), Op::Eq, N(0), false},
                      CompareCase{false, T(""), Op::Exact, Value::nil(), false}));

// Text against a number is an error for these operators even when the digits agree, and both
// operands are passed on in order, the left one first. The size is asserted before indexing so
// that a missing operand fails the test rather than reading out of range.
TEST(ComparisonErrors, MixedKindsRaiseTheOperatorsCode) {
  const struct {
    Op op;
    int code;
  } cases[] = {{Op::Ge, 1076}, {Op::Le, 1074}, {Op::Ne, 1072}};
  for (const auto& c : cases) {
    SubstituteHandler handler(Value::logical(false));
    apply(c.op, T("1980"), N(1980));
    ASSERT_EQ(handler.calls(), 1);
    EXPECT_EQ(handler.last().subCode, c.code);
    ASSERT_EQ(handler.last().args.size(), 2u);
    EXPECT_EQ(handler.last().args[0].text(), "1980");
  }
}

// ---- UPPER / LOWER ------------------------------------------------------

TEST(CaseMapping, OnlyAsciiLettersChange) {
  // The explicit length is the literal's full 14 bytes: nine ASCII characters, four bytes above
  // 0x7F and a blank. It has to change together with the literal, or the string would be cut short
  // or read past its end.
  const std::string mixed = std::string("abc XYZ 1\x81\x9a\xa4\xa5 ", 14);
  const Value up = UPPER(Value::character(mixed));
  const Value down = LOWER(Value::character(mixed));
  EXPECT_EQ(up.text(), std::string("ABC XYZ 1\x81\x9a\xa4\xa5 ", 14));
  EXPECT_EQ(down.text(), std::string("abc xyz 1\x81\x9a\xa4\xa5 ", 14));
  EXPECT_EQ(up.text().size(), mixed.size());
}

// Compares the in-place functions with a byte-by-byte mapping, so code that handles several bytes
// at once must agree with handling one at a time.
TEST(CaseMapping, EveryByteAtEveryPositionMapsAsAlone) {
  std::string all;
  for (int round = 0; round < 2; ++round)
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Written out for ASCII alone, where the two cases lie 32 apart, so the expected bytes do not
  // depend on the locale as toupper and tolower do.
  auto byteUpper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  auto byteLower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // Dropping `start` bytes moves each byte value to another offset, and the lengths from 512 down
  // to 504 cover every remainder modulo 8.
  for (size_t start = 0; start < 9; ++start) {  // every alignment, and a tail of every length
    std::string up = all.substr(start), down = up;
    upperInPlace(up.data(), up.size());
    lowerInPlace(down.data(), down.size());
    for (size_t i = 0; i < up.size(); ++i) {
      ASSERT_EQ(up[i], byteUpper(all[start + i])) << start << " " << i;
      ASSERT_EQ(down[i], byteLower(all[start + i])) << start << " " << i;
    }
  }
}

}  // namespace
}  // namespace rankfreq::runtime
