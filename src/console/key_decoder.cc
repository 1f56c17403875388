#include "console/key_decoder.h"

#include <cctype>
#include <vector>

#include "console/code_page.h"
#include "console/key_codes.h"

namespace rankfreq::console {

namespace {

// Codes of a named key by modifier: plain, Alt, Ctrl, Shift.
struct NamedKey {
  int plain, alt, ctrl, shift;
};

constexpr NamedKey kF[12] = {
    {28, -30, -20, -10}, {-1, -31, -21, -11}, {-2, -32, -22, -12}, {-3, -33, -23, -13},
    {-4, -34, -24, -14}, {-5, -35, -25, -15}, {-6, -36, -26, -16}, {-7, -37, -27, -17},
    {-8, -38, -28, -18}, {-9, -39, -29, -19}, {-40, -46, -44, -42}, {-41, -47, -45, -43}};
constexpr NamedKey kUp{5, 408, 397, 5};
constexpr NamedKey kDown{24, 416, 401, 24};
constexpr NamedKey kLeft{19, 411, 26, 19};
constexpr NamedKey kRight{4, 413, 2, 4};
constexpr NamedKey kIns{22, 418, 402, 22};
constexpr NamedKey kDel{7, 419, 403, 7};
constexpr NamedKey kHome{1, 407, 29, 1};
constexpr NamedKey kEnd{6, 415, 23, 6};
constexpr NamedKey kPgUp{18, 409, 31, 18};
constexpr NamedKey kPgDn{3, 417, 30, 3};
constexpr NamedKey kTab{9, 421, 404, 271};

constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

// Column choice: Shift with Ctrl gives 423 for Tab, else the plain code; then
// Alt, Ctrl, Shift; a column holding 0 falls back to the plain code.
int pick(const NamedKey& k, int mods, bool isTab = false) {
  int code = 0;
  if ((mods & kShift) && (mods & kCtrl)) code = isTab ? key::ShiftCtrlTab : k.plain;
  else if (mods & (kAlt | kMeta)) code = k.alt;
  else if (mods & kCtrl) code = k.ctrl;
  else if (mods & kShift) code = k.shift;
  else code = k.plain;
  return code != 0 ? code : k.plain;
}

constexpr int kAltLetter[26] = {286, 304, 302, 288, 274, 289, 290, 291, 279, 292, 293, 294, 306,
                                305, 280, 281, 272, 275, 287, 276, 278, 303, 273, 301, 277, 300};

// The Alt column of a printable character (0 when it has none).
int altOfChar(int c) {
  if (std::isalpha(c)) return kAltLetter[std::toupper(c) - 'A'];
  if (c >= '1' && c <= '9') return 376 + (c - '1');
  switch (c) {
    case '0': return 385;
    case '\'': return 296;
    case ',': return 307;
    case '-': return 386;
    case '.': return 308;
    case '/': return 309;
    case ';': return 295;
    case '=': return 387;
    case '[': case '{': return 282;
    case '\\': case '|': return 299;
    case ']': case '}': return 283;
    case '^': return 381;
    case '`': case '~': return 297;
    case 127: return 270;
    default: return 0;
  }
}

// A single byte typed without Alt.
int plainByte(unsigned char b, const KeyDecoderOptions& o) {
  if (b == o.eraseByte) return key::Backspace;
  if (b == '\n' && o.lineFeedIsEnter) return key::Enter;
  switch (b) {
    case 0: return 259;        // Ctrl+2 / Ctrl+Space
    case 8: case 127: return key::CtrlBackspace;
    case 30: return 297;
    case 31: return 127;
    default: return b;         // Ctrl+letters 1..26, Tab, Enter, 28, 29, printable
  }
}

// A single byte typed with Alt (sent as ESC + byte).
int altByte(unsigned char b, const KeyDecoderOptions& o) {
  if (b == 13) return key::AltEnter;
  if (b == 9) return key::AltTab;
  if (b == o.eraseByte || b == 8 || b == 127) return key::AltBackspace;
  if (b >= 1 && b <= 26) return kAltLetter[b - 1];
  switch (b) {
    case 0: return 377;
    case 28: return 299;
    case 29: return 283;
    case 30: return 297;
    case 31: return 270;
    default: break;
  }
  const int alt = altOfChar(b);
  return alt != 0 ? alt : b;
}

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
  char32_t ch = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) return {0, i};
    ch = (ch << 6) | (b & 0x3F);
  }
  const int code = unicodeToCp437(ch);
  return {code > 0 ? code : 0, len};
}

// Modifier bits from an xterm parameter (1 + shift 1, alt 2, ctrl 4, meta 8).
int modifiers(const std::vector<int>& params, std::size_t index) {
  if (params.size() <= index || params[index] < 1) return 0;
  return params[index] - 1;
}

int tildeKey(int n, int mods) {
  switch (n) {
    case 1: case 7: return pick(kHome, mods);
    case 2: return pick(kIns, mods);
    case 3: return pick(kDel, mods);
    case 4: case 8: return pick(kEnd, mods);
    case 5: return pick(kPgUp, mods);
    case 6: return pick(kPgDn, mods);
    case 11: case 12: case 13: case 14: case 15: return pick(kF[n - 11], mods);
    case 17: case 18: case 19: case 20: case 21: return pick(kF[n - 12], mods);
    case 23: case 24: return pick(kF[n - 13], mods);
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
    case 'Z': return pick(kTab, mods | kShift, true);
    default: return 0;
  }
}

DecodedKey mouseKey(const std::vector<int>& p, char final, std::size_t consumed) {
  if (p.size() < 3) return {0, consumed};
  const int b = p[0];
  DecodedKey k{0, consumed, p[2] - 1, p[1] - 1};
  const bool press = final == 'M';
  if (b & 64) {
    k.code = (b & 1) ? key::WheelBackward : key::WheelForward;
  } else if (b & 32) {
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
    if (bytes.size() < 4) return complete ? DecodedKey{282, 2} : DecodedKey{0, 0};
    const char c = bytes[3];
    return {(c >= 'A' && c <= 'E') ? kF[c - 'A'].plain : 0, 4};
  }
  std::vector<int> params;
  bool mouse = false;
  int current = -1;
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c >= '0' && c <= '9') {
      current = (current < 0 ? 0 : current) * 10 + (c - '0');
      if (current > 100000) current = 100000;
    } else if (c == ';') {
      params.push_back(current < 0 ? 1 : current);
      current = -1;
    } else if (c == '<' && i == 2) {
      mouse = true;
    } else if (c >= 0x20 && c <= 0x3F) {
      // other private or intermediate bytes: part of an unknown sequence
    } else {
      if (current >= 0 || !params.empty()) params.push_back(current < 0 ? 1 : current);
      const std::size_t consumed = i + 1;
      if (c < 0x40 || c > 0x7E) return {0, i};  // broken sequence: drop what came before
      if (mouse) return mouseKey(params, c, consumed);
      if (c == '~') return {params.empty() ? 0 : tildeKey(params[0], modifiers(params, 1)), consumed};
      return {letterKey(c, modifiers(params, 1)), consumed};
    }
  }
  // Unfinished: wait for the rest, or take ESC [ as Alt+[ when nothing follows.
  if (!complete) return {0, 0};
  return bytes.size() == 2 ? DecodedKey{282, 2} : DecodedKey{0, bytes.size()};
}

}  // namespace

DecodedKey decodeKey(std::string_view bytes, bool complete, const KeyDecoderOptions& options) {
  if (bytes.empty()) return {0, 0};
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 >= 0x80) return decodeUtf8(bytes, complete);
  if (b0 != 0x1B) return {plainByte(b0, options), 1};
  if (bytes.size() == 1) return complete ? DecodedKey{key::Esc, 1} : DecodedKey{0, 0};
  const auto b1 = static_cast<unsigned char>(bytes[1]);
  if (b1 == '[') return decodeCsi(bytes, complete);
  if (b1 == 'O') {
    if (bytes.size() < 3) return complete ? DecodedKey{altOfChar('O'), 2} : DecodedKey{0, 0};
    return {letterKey(bytes[2], 0), 3};
  }
  if (b1 == 0x1B || b1 >= 0x80) return {key::Esc, 1};
  return {altByte(b1, options), 2};
}

}  // namespace rankfreq::console
