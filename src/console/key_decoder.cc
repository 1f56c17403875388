/*
 * Turns the first key in a byte string into a key code and the number of bytes it used. decodeKey
 * chooses the path by the first byte: 0x80 and above is UTF-8, ESC opens a sequence or an Alt
 * combination, and the rest are one-byte keys. The sequence parsers collect numeric parameters,
 * find the key by number or final letter, and let pick choose the code for the modifiers held.
 * Nothing is remembered between calls, so after a result with consumed 0 the caller must pass the
 * same bytes again with more added. Code 0 with a non-zero consumed means the bytes are to be
 * discarded.
 */
#include "console/key_decoder.h"

#include <vector>

#include "console/code_page.h"
#include "console/key_codes.h"
#include "runtime/operators.h"

namespace rankfreq::console {

namespace {

// Codes of a named key by modifier: plain, Alt, Ctrl, Shift.
struct NamedKey {
  // The tables below are filled by position, and this order differs from that of the modifier bits
  // (Shift, Alt, Ctrl).
  int plain, alt, ctrl, shift;
};

// Indexed from 0, so F1 is kF[0]; tildeKey, letterKey and decodeCsi compute their indexes on that
// basis.
constexpr NamedKey kF[12] = {
    {key::F1, key::AltF1, key::CtrlF1, key::ShiftF1},     {key::F2, key::AltF2, key::CtrlF2, key::ShiftF2},
    {key::F3, key::AltF3, key::CtrlF3, key::ShiftF3},     {key::F4, key::AltF4, key::CtrlF4, key::ShiftF4},
    {key::F5, key::AltF5, key::CtrlF5, key::ShiftF5},     {key::F6, key::AltF6, key::CtrlF6, key::ShiftF6},
    {key::F7, key::AltF7, key::CtrlF7, key::ShiftF7},     {key::F8, key::AltF8, key::CtrlF8, key::ShiftF8},
    {key::F9, key::AltF9, key::CtrlF9, key::ShiftF9},     {key::F10, key::AltF10, key::CtrlF10, key::ShiftF10},
    {key::F11, key::AltF11, key::CtrlF11, key::ShiftF11}, {key::F12, key::AltF12, key::CtrlF12, key::ShiftF12}};
// The Shift column repeats the plain code, so Shift+Up is reported as Up; the other cursor and
// editing keys do the same.
constexpr NamedKey kUp{key::Up, key::AltUp, key::CtrlUp, key::Up};
constexpr NamedKey kDown{key::Down, key::AltDown, key::CtrlDown, key::Down};
constexpr NamedKey kLeft{key::Left, key::AltLeft, key::CtrlLeft, key::Left};
constexpr NamedKey kRight{key::Right, key::AltRight, key::CtrlRight, key::Right};
constexpr NamedKey kIns{key::Ins, key::AltIns, key::CtrlIns, key::Ins};
constexpr NamedKey kDel{key::Del, key::AltDel, key::CtrlDel, key::Del};
constexpr NamedKey kHome{key::Home, key::AltHome, key::CtrlHome, key::Home};
constexpr NamedKey kEnd{key::End, key::AltEnd, key::CtrlEnd, key::End};
constexpr NamedKey kPgUp{key::PgUp, key::AltPgUp, key::CtrlPgUp, key::PgUp};
constexpr NamedKey kPgDn{key::PgDn, key::AltPgDn, key::CtrlPgDn, key::PgDn};
constexpr NamedKey kTab{key::Tab, key::AltTab, key::CtrlTab, key::ShiftTab};

// These bits match the xterm modifier parameter once modifiers has subtracted 1: parameter 5
// becomes 4, which is Ctrl.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

// Column choice: Shift with Ctrl gives ShiftCtrlTab for Tab, else the plain code; then
// Alt, Ctrl, Shift; a column holding 0 falls back to the plain code.
int pick(const NamedKey& k, int mods, bool isTab = false) {
  int code = 0;
  // Tested first, so Shift+Ctrl+Alt (7) also ends here, while Alt+Ctrl (6) takes the Alt column.
  if ((mods & kShift) && (mods & kCtrl)) code = isTab ? key::ShiftCtrlTab : k.plain;
  else if (mods & (kAlt | kMeta)) code = k.alt;
  else if (mods & kCtrl) code = k.ctrl;
  else if (mods & kShift) code = k.shift;
  else code = k.plain;
  return code != 0 ? code : k.plain;
}

// In letter order, so that a letter's offset from 'A' is the index; altByte also uses it for
// control bytes, with byte 1 as index 0.
constexpr int kAltLetter[26] = {key::AltA, key::AltB, key::AltC, key::AltD, key::AltE, key::AltF, key::AltG,
                                key::AltH, key::AltI, key::AltJ, key::AltK, key::AltL, key::AltM, key::AltN,
                                key::AltO, key::AltP, key::AltQ, key::AltR, key::AltS, key::AltT, key::AltU,
                                key::AltV, key::AltW, key::AltX, key::AltY, key::AltZ};

// The Alt column of a printable character (0 when it has none).
int altOfChar(int c) {
  const char upper = runtime::upperChar(static_cast<char>(c));
  if (upper >= 'A' && upper <= 'Z') return kAltLetter[upper - 'A'];
  static_assert(key::Alt9 - key::Alt1 == 8, "Alt+1..Alt+9 are consecutive codes");
  // For example '3' gives 376 + 2 = 378, which is Alt3.
  if (c >= '1' && c <= '9') return key::Alt1 + (c - '1');
  switch (c) {
    case '0': return key::Alt0;
    case '\'': return key::AltQuote;
    case ',': return key::AltComma;
    case '-': return key::AltMinus;
    case '.': return key::AltPeriod;
    case '/': return key::AltSlash;
    case ';': return key::AltSemicolon;
    case '=': return key::AltEquals;
    case '[':
    case '{': return key::AltLeftBracket;
    case '\\':
    case '|': return key::AltBackslash;
    case ']':
    case '}': return key::AltRightBracket;
    case '^': return key::Alt6;
    case '`':
    case '~': return key::AltBackquote;
    case 127: return key::AltBackspace;
    default: return 0;
  }
}

// A single byte typed without Alt.
int plainByte(unsigned char b, const KeyDecoderOptions& o) {
  // Must come before the switch, which sends both 8 and 127 to CtrlBackspace. With eraseByte 127,
  // byte 127 is Backspace and byte 8 is Ctrl+Backspace.
  if (b == o.eraseByte) return key::Backspace;
  // Otherwise byte 10 falls through to the default and stays 10, which is CtrlEnter.
  if (b == '\n' && o.lineFeedIsEnter) return key::Enter;
  switch (b) {
    case 0: return key::Ctrl2;  // Ctrl+2 / Ctrl+Space
    case 8:
    case 127: return key::CtrlBackspace;
    case 30: return key::AltBackquote;   // Ctrl+^ reports the code of Alt+`
    case 31: return key::CtrlBackspace;  // Ctrl+_ reports the code of Ctrl+Backspace
    default: return b;                   // Ctrl+letters 1..26, Tab, Enter, 28, 29, printable
  }
}

// A single byte typed with Alt (sent as ESC + byte).
int altByte(unsigned char b, const KeyDecoderOptions& o) {
  if (b == 13) return key::AltEnter;
  if (b == 9) return key::AltTab;
  if (b == o.eraseByte || b == 8 || b == 127) return key::AltBackspace;
  // Ctrl is lost when Alt is held too: ESC followed by byte 1 gives plain AltA.
  if (b >= 1 && b <= 26) return kAltLetter[b - 1];
  switch (b) {
    case 0: return key::Alt2;
    case 28: return key::AltBackslash;
    case 29: return key::AltRightBracket;
    case 30: return key::AltBackquote;
    case 31: return key::AltBackspace;
    default: break;
  }
  const int alt = altOfChar(b);
  // A character without an Alt code is reported as itself, so ESC followed by '!' gives 33.
  return alt != 0 ? alt : b;
}

// Reads the length from the lead byte: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. A result of 1
// marks a continuation byte, since decodeKey sends ASCII elsewhere.
std::size_t utf8Length(unsigned char b) {
  if (b >= 0xF0 && b < 0xF8) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

DecodedKey decodeUtf8(std::string_view bytes, bool complete) {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  const std::size_t len = utf8Length(b0);
  if (len == 1) return {0, 1};  // stray continuation byte
  if (bytes.size() < len) return complete ? DecodedKey{0, bytes.size()} : DecodedKey{0, 0};
  // The mask strips the length marker from the lead byte, and each further byte adds six bits. For
  // C3 A9 that is 3, then 3 * 64 + 41 = 233, or U+00E9.
  char32_t ch = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The byte that broke the character is not consumed: after C3 41 only C3 is dropped and the
    // next call reads 'A'.
    if ((b & 0xC0) != 0x80) return {0, i};
    ch = (ch << 6) | (b & 0x3F);
  }
  const int code = unicodeToCp437(ch);
  // A character with no positive code is still consumed, so it cannot block the input behind it.
  return {code > 0 ? code : 0, len};
}

// Modifier bits from an xterm parameter (1 + shift 1, alt 2, ctrl 4, meta 8).
int modifiers(const std::vector<int>& params, std::size_t index) {
  // A missing or zero parameter means no modifiers, as in the short form ESC [ A.
  if (params.size() <= index || params[index] < 1) return 0;
  return params[index] - 1;
}

int tildeKey(int n, int mods) {
  switch (n) {
    case 1:
    case 7: return pick(kHome, mods);
    case 2: return pick(kIns, mods);
    case 3: return pick(kDel, mods);
    case 4:
    case 8: return pick(kEnd, mods);
    case 5: return pick(kPgUp, mods);
    case 6: return pick(kPgDn, mods);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return pick(kF[n - 11], mods);
    case 17:
    case 18:
    case 19:
    case 20:
    // The numbering skips 16 and 22, so the offset grows by one after each gap: 15 is kF[4] (F5),
    // 17 is kF[5] (F6) and 23 is kF[10] (F11).
    case 21: return pick(kF[n - 12], mods);
    case 23:
    case 24: return pick(kF[n - 13], mods);
    default: return 0;
  }
}

int letterKey(char final, int mods) {
  switch (final) {
    case 'A': return pick(kUp, mods);
    case 'B': return pick(kDown, mods);
    case 'C': return pick(kRight, mods);
    case 'D': return pick(kLeft, mods);
    case 'H': return pick(kHome, mods);
    case 'F': return pick(kEnd, mods);
    case 'P': return pick(kF[0], mods);
    case 'Q': return pick(kF[1], mods);
    case 'R': return pick(kF[2], mods);
    case 'S': return pick(kF[3], mods);
    // This sequence already implies Shift, so the bit is added whatever the parameter says. With
    // parameter 5 the bits become 4 | 1, which gives ShiftCtrlTab.
    case 'Z': return pick(kTab, mods | kShift, true);
    default: return 0;
  }
}

DecodedKey mouseKey(const std::vector<int>& p, char final, std::size_t consumed) {
  if (p.size() < 3) return {0, consumed};
  const int b = p[0];
  // The report gives the column first and counts from 1, while DecodedKey takes the row first and
  // counts from 0. ESC [ < 0 ; 10 ; 5 M is a left press at row 4, column 9.
  DecodedKey k{0, consumed, p[2] - 1, p[1] - 1};
  const bool press = final == 'M';
  // The wheel has to be ruled out before the buttons: 64 and 65 have the low bits of the left and
  // middle button.
  if (b & 64) {
    k.code = (b & 1) ? key::WheelBackward : key::WheelForward;
  } else if (b & 32) {
    // Movement with a button held also ends here, so a drag is reported as MouseMove without its
    // button.
    k.code = key::MouseMove;
  } else {
    switch (b & 3) {
      case 0: k.code = press ? key::LeftDown : key::LeftUp; break;
      case 1: k.code = press ? key::MiddleDown : key::MiddleUp; break;
      case 2: k.code = press ? key::RightDown : key::RightUp; break;
      default: k.code = 0; break;
    }
  }
  return k;
}

// ESC [ ... : parameters, then a final byte 0x40..0x7E.
DecodedKey decodeCsi(std::string_view bytes, bool complete) {
  // Linux console function keys: ESC [ [ A .. E
  if (bytes.size() >= 3 && bytes[2] == '[') {
    // Only ESC and the first bracket are taken, so the second bracket is decoded as a key of its
    // own.
    if (bytes.size() < 4) return complete ? DecodedKey{key::AltLeftBracket, 2} : DecodedKey{0, 0};
    const char c = bytes[3];
    return {(c >= 'A' && c <= 'E') ? kF[c - 'A'].plain : 0, 4};
  }
  std::vector<int> params;
  bool mouse = false;
  // -1 means no digit seen yet, which keeps an omitted parameter apart from a written 0.
  int current = -1;
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c >= '0' && c <= '9') {
      current = (current < 0 ? 0 : current) * 10 + (c - '0');
      // The cap keeps a long run of digits from overflowing int; no key uses numbers that large.
      if (current > 100000) current = 100000;
    } else if (c == ';') {
      // An omitted parameter counts as 1, so ESC [ ; 5 A reads as 1;5 and gives CtrlUp.
      params.push_back(current < 0 ? 1 : current);
      current = -1;
    } else if (c == '<' && i == 2) {
      mouse = true;
    } else if (c >= 0x20 && c <= 0x3F) {
      // other private or intermediate bytes: part of an unknown sequence
    } else {
      if (current >= 0 || !params.empty()) params.push_back(current < 0 ? 1 : current);
      const std::size_t consumed = i + 1;
      // The offending byte stays for the next call, so an ESC that interrupts a sequence can start
      // a new key.
      if (c < 0x40 || c > 0x7E) return {0, i};  // broken sequence: drop what came before
      if (mouse) return mouseKey(params, c, consumed);
      // Here the first parameter names the key and the second the modifiers: ESC [ 3 ; 5 ~ is
      // Ctrl+Del.
      if (c == '~') return {params.empty() ? 0 : tildeKey(params[0], modifiers(params, 1)), consumed};
      return {letterKey(c, modifiers(params, 1)), consumed};
    }
  }
  // Unfinished: wait for the rest, or take ESC [ as Alt+[ when nothing follows.
  if (!complete) return {0, 0};
  return bytes.size() == 2 ? DecodedKey{key::AltLeftBracket, 2} : DecodedKey{0, bytes.size()};
}

}  // namespace

// The order of the tests matters: '[' and 'O' after ESC must be tried as sequence openers before
// altByte sees them as Alt combinations.
DecodedKey decodeKey(std::string_view bytes, bool complete, const KeyDecoderOptions& options) {
  if (bytes.empty()) return {0, 0};
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 >= 0x80) return decodeUtf8(bytes, complete);
  if (b0 != 0x1B) return {plainByte(b0, options), 1};
  if (bytes.size() == 1) return complete ? DecodedKey{key::Esc, 1} : DecodedKey{0, 0};
  const auto b1 = static_cast<unsigned char>(bytes[1]);
  if (b1 == '[') return decodeCsi(bytes, complete);
  if (b1 == 'O') {
    // ESC O is both Alt+O and the start of a longer sequence; only the lack of further bytes
    // decides for Alt+O.
    if (bytes.size() < 3) return complete ? DecodedKey{altOfChar('O'), 2} : DecodedKey{0, 0};
    return {letterKey(bytes[2], 0), 3};
  }
  // Only the first ESC is taken. The byte after it may open a sequence or a UTF-8 character of its
  // own, which the next call decodes.
  if (b1 == 0x1B || b1 >= 0x80) return {key::Esc, 1};
  return {altByte(b1, options), 2};
}

}  // namespace rankfreq::console
