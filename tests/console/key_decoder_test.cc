/*
 * Checks how raw terminal bytes become key codes. Each call to decodeKey looks at the front of its
 * input and reports a code and how many bytes it used, so a caller can drop those and decode the
 * rest. The second argument tells whether the input is complete: while it is false, an unfinished
 * sequence uses nothing and waits for more, and when it is true the same bytes have to be settled
 * at once. The table covers the waiting mode with default options, and the tests after it cover
 * complete input, mouse cells and the options.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include "console/key_codes.h"

namespace rankfreq::console {
namespace {

// The two numbers are read together. A consumed of 0 means that more bytes are needed, while code
// 0 with a consumed above 0 means that the bytes were recognised as one unit and dropped. The
// bytes are a std::string with its own length, so a row can hold a NUL, as CtrlSpace does.
struct DecodeCase {
  const char* name;
  std::string bytes;
  int code;
  std::size_t consumed;
};

class KeyDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecodeTest, Decodes) {
  const DecodeCase& c = GetParam();
  const DecodedKey k = decodeKey(c.bytes, false);
  EXPECT_EQ(k.code, c.code);
  EXPECT_EQ(k.consumed, c.consumed);
}

// In sequences such as ESC [ 1 ; 5 D the number after the semicolon is the modifier: 2 Shift, 3
// Alt, 5 Ctrl, 6 Ctrl with Shift. Arrows with 2 or 6 give the plain arrow code. Some Alt rows
// split their literal because a letter or digit straight after \x1b could be read as part of the
// hex escape. Only the first key is taken: "\x1b[99~x" uses 5 bytes and leaves the x, and two Escs
// use 1.
INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyDecodeTest,
    ::testing::Values(
        DecodeCase{"Letter", "x", 'x', 1}, DecodeCase{"LetterBeforeMore", "xy", 'x', 1},
        DecodeCase{"Enter", "\r", 13, 1}, DecodeCase{"CtrlEnter", "\n", 10, 1}, DecodeCase{"Tab", "\t", 9, 1},
        DecodeCase{"Backspace", "\x7f", 8, 1}, DecodeCase{"CtrlBackspace", "\x08", 127, 1},
        DecodeCase{"CtrlC", "\x03", 3, 1}, DecodeCase{"CtrlW", "\x17", 23, 1}, DecodeCase{"CtrlCaret", "\x1e", 297, 1},
        DecodeCase{"CtrlSpace", std::string("\0", 1), 259, 1},
        DecodeCase{"NationalCharacter", "\xc3\xa9", 0x82, 2},  // é in CP437
        DecodeCase{"BoxCharacter", "\xe2\x94\x80", 0xC4, 3},   // ─
        DecodeCase{"CharacterOutsideCodePage", "\xe2\x82\xac", 0, 3}, DecodeCase{"Up", "\x1b[A", 5, 3},
        DecodeCase{"Down", "\x1b[B", 24, 3}, DecodeCase{"Right", "\x1b[C", 4, 3}, DecodeCase{"Left", "\x1b[D", 19, 3},
        DecodeCase{"UpApplicationMode", "\x1bOA", 5, 3}, DecodeCase{"Home", "\x1b[H", 1, 3},
        DecodeCase{"End", "\x1b[F", 6, 3}, DecodeCase{"HomeTilde", "\x1b[1~", 1, 4},
        DecodeCase{"EndTilde", "\x1b[4~", 6, 4}, DecodeCase{"Ins", "\x1b[2~", 22, 4},
        DecodeCase{"Del", "\x1b[3~", 7, 4}, DecodeCase{"PgUp", "\x1b[5~", 18, 4}, DecodeCase{"PgDn", "\x1b[6~", 3, 4},
        DecodeCase{"ShiftTab", "\x1b[Z", 271, 3}, DecodeCase{"CtrlLeft", "\x1b[1;5D", 26, 6},
        DecodeCase{"CtrlRight", "\x1b[1;5C", 2, 6}, DecodeCase{"CtrlUp", "\x1b[1;5A", 397, 6},
        DecodeCase{"AltDown", "\x1b[1;3B", 416, 6}, DecodeCase{"CtrlHome", "\x1b[1;5H", 29, 6},
        DecodeCase{"CtrlEnd", "\x1b[1;5F", 23, 6}, DecodeCase{"CtrlPgDn", "\x1b[6;5~", 30, 6},
        DecodeCase{"AltDel", "\x1b[3;3~", 419, 6}, DecodeCase{"ShiftUpIsUp", "\x1b[1;2A", 5, 6},
        DecodeCase{"CtrlShiftRightIsRight", "\x1b[1;6C", 4, 6}, DecodeCase{"F1", "\x1bOP", 28, 3},
        DecodeCase{"F2", "\x1bOQ", -1, 3}, DecodeCase{"F4", "\x1bOS", -3, 3}, DecodeCase{"F5", "\x1b[15~", -4, 5},
        DecodeCase{"F10", "\x1b[21~", -9, 5}, DecodeCase{"F11", "\x1b[23~", -40, 5},
        DecodeCase{"F12", "\x1b[24~", -41, 5}, DecodeCase{"ShiftF1", "\x1b[1;2P", -10, 6},
        DecodeCase{"CtrlF3", "\x1b[1;5R", -22, 6}, DecodeCase{"AltF12", "\x1b[24;3~", -47, 7},
        DecodeCase{"ShiftF11", "\x1b[23;2~", -42, 7}, DecodeCase{"LinuxConsoleF3", "\x1b[[C", -2, 4},
        DecodeCase{"AltC",
                   "\x1b"
                   "c",
                   302, 2},
        DecodeCase{"AltShiftC",
                   "\x1b"
                   "C",
                   302, 2},
        DecodeCase{"AltD",
                   "\x1b"
                   "d",
                   288, 2},
        DecodeCase{"Alt1",
                   "\x1b"
                   "1",
                   376, 2},
        DecodeCase{"Alt0",
                   "\x1b"
                   "0",
                   385, 2},
        DecodeCase{"AltMinus", "\x1b-", 386, 2}, DecodeCase{"AltBang", "\x1b!", '!', 2},
        DecodeCase{"AltEnter", "\x1b\r", 284, 2}, DecodeCase{"AltBackspace", "\x1b\x7f", 270, 2},
        DecodeCase{"AltCtrlA", "\x1b\x01", 286, 2}, DecodeCase{"EscThenEsc", "\x1b\x1b", 27, 1},
        DecodeCase{"UnknownSequenceDropped", "\x1b[99~x", 0, 5},
        DecodeCase{"MouseLeftDown", "\x1b[<0;12;5M", key::LeftDown, 10},
        DecodeCase{"MouseLeftUp", "\x1b[<0;12;5m", key::LeftUp, 10},
        DecodeCase{"MouseWheel", "\x1b[<65;1;1M", key::WheelBackward, 10}, DecodeCase{"LoneEscWaits", "\x1b", 0, 0},
        DecodeCase{"PartialSequenceWaits", "\x1b[1;5", 0, 0}, DecodeCase{"PartialUtf8Waits", "\xc3", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The same prefixes that wait in the table are settled here, because no more bytes can come: a
// lone Esc is the Esc key, and Esc with a bracket is an Alt combination.
TEST(KeyDecoder, CompleteInputSettlesPrefixes) {
  EXPECT_EQ(decodeKey("\x1b", true).code, key::Esc);
  EXPECT_EQ(decodeKey("\x1b", true).consumed, 1u);
  EXPECT_EQ(decodeKey("\x1b[", true).code, 282) << "Alt+[";
  // All five bytes go together; if fewer were used, the remaining digits would be decoded as typed
  // characters.
  EXPECT_EQ(decodeKey("\x1b[1;5", true).consumed, 5u) << "a cut-off sequence is dropped whole";
  EXPECT_EQ(decodeKey("\x1b[1;5", true).code, 0);
}

// The report gives column before row, both counted from 1. So 12;5 becomes row 4 and column 11,
// counted from 0 like the screen.
TEST(KeyDecoder, MouseEventCarriesItsCell) {
  const DecodedKey k = decodeKey("\x1b[<0;12;5M", false);
  EXPECT_EQ(k.mouseRow, 4);
  EXPECT_EQ(k.mouseCol, 11);
}

// By default a line feed is Ctrl+Enter with code 10, as the table shows; a text stream ends its
// lines with that byte, so the option turns it into Enter.
TEST(KeyDecoder, LineFeedOfATextStreamIsEnter) {
  KeyDecoderOptions stream;
  stream.lineFeedIsEnter = true;
  EXPECT_EQ(decodeKey("\n", false, stream).code, key::Enter);
}

// The defaults read 0x7f as Backspace and 0x08 as Ctrl+Backspace. With 8 as the erase byte the two
// change places, so both keys stay reachable.
TEST(KeyDecoder, EraseCharacterDecidesBackspace) {
  KeyDecoderOptions caretH;
  caretH.eraseByte = 8;
  EXPECT_EQ(decodeKey("\x08", false, caretH).code, key::Backspace);
  EXPECT_EQ(decodeKey("\x7f", false, caretH).code, key::CtrlBackspace);
}

}  // namespace
}  // namespace rankfreq::console
