/*
 * Walks JSON text by hand to find byte offsets: that of the first syntax error, of a value reached
 * through member names, or of an array's elements. One class does all three with a single position
 * that moves forward only; its functions return false on bad input and leave the position at the
 * fault. Nothing is decoded or stored except the offsets asked for.
 */
#include "exchange/sources/json_syntax.h"

#include <cstdint>

namespace rankfreq::exchange {

namespace {

constexpr size_t kNone = std::string_view::npos;

bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A recursive descent reader; `at` is left on the first byte it cannot take.
class Syntax {
 public:
  explicit Syntax(std::string_view text) : s_(text) {}

  // Anything but blanks after the first value is an error too: "1 2" gives 2. Valid text gives
  // kNone.
  size_t errorOffset() {
    blanks();
    if (!value(0)) return at_;
    blanks();
    return at_ < s_.size() ? at_ : kNone;
  }

  // Each name leads one object deeper, and an empty path gives the start of the top value. For
  // {"data": [1]} and the path "data" the result is 9, the place of the '['.
  size_t offsetOf(std::initializer_list<std::string_view> path) {
    at_ = 0;
    blanks();
    for (std::string_view key : path) {
      if (!member(key)) return kNone;
    }
    return at_;
  }

  // For "[1, 22]" at 0 the result is 1 and 4. An element is noted before it is read, so on bad
  // input the list ends with the start of the faulty element.
  std::vector<size_t> elementsAt(size_t at) {
    std::vector<size_t> offsets;
    at_ = at;
    if (at_ >= s_.size() || s_[at_] != '[') return offsets;
    ++at_;
    blanks();
    if (peek() == ']') return offsets;
    for (;;) {
      blanks();
      offsets.push_back(at_);
      if (!value(1)) return offsets;
      blanks();
      if (peek() != ',') return offsets;
      ++at_;
    }
  }

 private:
  // Past the end this gives a 00 byte, which no rule of the grammar accepts, so callers fail there
  // without testing the length.
  char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
  void blanks() {
    while (at_ < s_.size() && isJsonBlank(s_[at_])) ++at_;
  }

  // Moves from an object's '{' to the value of its first member named `key`.
  bool member(std::string_view key) {
    if (peek() != '{') return false;
    ++at_;
    for (;;) {
      blanks();
      if (peek() != '"') return false;
      const size_t keyStart = at_ + 1;
      if (!string()) return false;
      // The name without its quotes, compared as written: escapes in it are not undone.
      const std::string_view name = s_.substr(keyStart, at_ - 1 - keyStart);
      blanks();
      if (peek() != ':') return false;
      ++at_;
      blanks();
      if (name == key) return true;
      // Values of other members have to be read through, as a name inside a nested object must not
      // be taken for one at this level.
      if (!value(1)) return false;
      blanks();
      if (peek() != ',') return false;
      ++at_;
    }
  }

  bool value(int depth) {
    switch (peek()) {
      case '{': return container(depth + 1, true);
      case '[': return container(depth + 1, false);
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  // An object or an array: members are "name": value, elements a value.
  bool container(int depth, bool isObject) {
    const char close = isObject ? '}' : ']';
    // Tested before the bracket is passed, so the offset reported is that of the bracket too many.
    // The limit also bounds the recursion between value and container.
    if (depth > kMaxJsonDepth) return false;
    ++at_;
    blanks();
    if (peek() == close) return ++at_, true;
    for (;;) {
      blanks();
      if (isObject) {
        if (peek() != '"' || !string()) return false;
        blanks();
        if (peek() != ':') return false;
        ++at_;
        blanks();
      }
      // After a comma a value is required: in "[1,]" this fails at offset 3, on the ']'.
      if (!value(depth)) return false;
      blanks();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() == close) return ++at_, true;
      return false;
    }
  }

  // Compares byte by byte so that the position stops at the first wrong letter: "trux" fails at
  // offset 3, not 0.
  bool literal(std::string_view word) {
    for (char c : word) {
      if (peek() != c) return false;
      ++at_;
    }
    return true;
  }

  bool digits() {
    if (!isDigit(peek())) return false;
    while (isDigit(peek())) ++at_;
    return true;
  }

  // A leading 0 stands alone. For "012" this succeeds after the 0, and the caller then fails on
  // the 1, where it expects a separator or the end. A point or an exponent needs at least one
  // digit after it.
  bool number() {
    if (peek() == '-') ++at_;
    if (peek() == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (peek() == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!digits()) return false;
    }
    return true;
  }

  // The range can be narrowed for the byte after the lead, where UTF-8 forbids some values; a
  // character cut off by the end of the text fails as well.
  bool continuation(size_t k, uint8_t low = 0x80, uint8_t high = 0xBF) const {
    if (at_ + k >= s_.size()) return false;
    const auto b = static_cast<uint8_t>(s_[at_ + k]);
    return b >= low && b <= high;
  }

  // One UTF-8 character of a string's content.
  bool character() {
    // The narrowed ranges refuse overlong forms (E0, F0), surrogates (ED) and code points above
    // 10FFFF (F4). On failure the position stays on the lead byte, even when a later byte is the
    // wrong one.
    const auto lead = static_cast<uint8_t>(s_[at_]);
    size_t length;
    bool ok;
    if (lead < 0x80) length = 1, ok = true;
    else if (lead >= 0xC2 && lead <= 0xDF) length = 2, ok = continuation(1);
    else if (lead == 0xE0) length = 3, ok = continuation(1, 0xA0) && continuation(2);
    else if (lead == 0xED) length = 3, ok = continuation(1, 0x80, 0x9F) && continuation(2);
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3, ok = continuation(1) && continuation(2);
    else if (lead == 0xF0) length = 4, ok = continuation(1, 0x90) && continuation(2) && continuation(3);
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4, ok = continuation(1) && continuation(2) && continuation(3);
    else if (lead == 0xF4) length = 4, ok = continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3);
    else length = 1, ok = false;
    if (ok) at_ += length;
    return ok;
  }

  // Called with the position on the opening quote, and leaves it just past the closing one.
  // Control characters below 20 hex must be escaped, so a raw line break inside a string is an
  // error.
  bool string() {
    ++at_;
    for (;;) {
      if (at_ >= s_.size()) return false;
      const char c = s_[at_];
      if (c == '"') return ++at_, true;
      if (static_cast<uint8_t>(c) < 0x20) return false;
      if (c == '\\') {
        ++at_;
        // At the end of the text this is 00, so a lone backslash there fails with the offset equal
        // to the text's length.
        const char e = peek();
        if (e == 'u') {
          ++at_;
          for (int k = 0; k < 4; ++k) {
            if (!isHex(peek())) return false;
            ++at_;
          }
        } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
          ++at_;
        } else {
          return false;
        }
        continue;
      }
      if (!character()) return false;
    }
  }

  std::string_view s_;
  size_t at_ = 0;
};

}  // namespace

size_t jsonSyntaxErrorOffset(std::string_view text) { return Syntax(text).errorOffset(); }

size_t jsonValueOffset(std::string_view text, std::initializer_list<std::string_view> path) {
  return Syntax(text).offsetOf(path);
}

std::vector<size_t> jsonElementOffsets(std::string_view text, std::initializer_list<std::string_view> path) {
  Syntax syntax(text);
  const size_t at = syntax.offsetOf(path);
  // A path that leads nowhere gives an empty list, the same as an empty array or a value that is
  // not an array.
  if (at == kNone) return {};
  return syntax.elementsAt(at);
}

}  // namespace rankfreq::exchange
