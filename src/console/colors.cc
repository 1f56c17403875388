/*
 * Translates between colour strings and integer colours. decodeColorString reads one pair
 * character by character into a single integer, NToColor writes such an integer back as letters,
 * and the table functions apply these to comma-separated lists. A result of -1 means that nothing
 * in the pair counted, which callers must tell apart from 0, the valid colour N/N.
 */
#include "console/colors.h"

#include "runtime/operators.h"

namespace rankfreq::console {

namespace {

constexpr int kForeBits = 0x07;
constexpr int kBackBits = 0x70;
constexpr int kKeepIntensity = 0x88 | kUnderlineFore | kUnderlineBack;

int letterBits(char c) {
  switch (c) {
    case 'B': return 1;
    case 'G': return 2;
    case 'R': return 4;
    case 'W': return 7;
    default: return 0;
  }
}

std::string partLetters(int bits, bool underlined) {
  // The underline is tested first because U also sets the blue bit; tested later, 0x801 would come
  // out as "B/N" instead of "U/N".
  if (underlined) return "U";
  if (bits == 0) return "N";
  if (bits == 7) return "W";
  std::string s;
  if (bits & 1) s += 'B';
  if (bits & 2) s += 'G';
  if (bits & 4) s += 'R';
  return s;
}

}  // namespace

int decodeColorString(std::string_view pair) {
  int color = 0;
  bool back = false;  // which part the letters go to
  int slashes = 0;
  bool counted = false;
  for (std::size_t i = 0; i < pair.size(); ++i) {
    const char c = runtime::upperChar(pair[i]);
    const int shift = back ? 4 : 0;
    switch (c) {
      case 'B':
      case 'G':
      case 'R':
      case 'W': color |= letterBits(c) << shift; break;
      case 'N': color &= ~(kForeBits << shift); break;
      // The two intensity marks act on fixed bits whichever side of the slash they stand on:
      // "W/B+" gives 0x1F, a bright foreground.
      case '+': color |= 0x08; break;
      case '*': color |= 0x80; break;
      case 'U':
        if (back) color = (color & ~kBackBits) | 0x10 | kUnderlineBack;
        else color = (color & ~kForeBits) | 0x01 | kUnderlineFore;
        break;
      case 'I':
        // Black on white, with intensity and underline bits kept. Letters that follow go to the
        // background.
        color = (color & kKeepIntensity) | 0x70;
        back = true;
        break;
      case 'X': color &= kKeepIntensity; break;
      case '/':
        // For example "W/B/G" is 0x17 at the second slash, which turns it into 0x01; G then still
        // goes to the background and gives 0x21.
        if (++slashes == 1) {
          back = true;
        } else {
          // A second slash moves the background colour into the foreground.
          color = (color & ~(kForeBits | kBackBits)) | ((color & kBackBits) >> 4);
        }
        break;
      default:
        if (c >= '0' && c <= '9') {
          int n = 0;
          while (i < pair.size() && pair[i] >= '0' && pair[i] <= '9') {
            // Keeping three digits stops a long number from overflowing. "14/1" gives 14, so 6
            // plus the intensity bit, then 1 for the background: 0x1E.
            n = (n * 10 + (pair[i] - '0')) % 1000;
            ++i;
          }
          // The loop stopped one past the last digit, and the for statement will advance again.
          --i;
          const int m = n % 16;
          color = (color & ~(kForeBits << shift)) | ((m & 7) << shift);
          if (m & 8) color |= back ? 0x80 : 0x08;
          break;
        }
        continue;  // any other character is ignored and does not count
    }
    counted = true;
  }
  return counted ? color : -1;
}

int ColorToN(std::string_view colorString) {
  const std::size_t comma = colorString.find(',');
  return decodeColorString(colorString.substr(0, comma));
}

std::string NToColor(int color) {
  std::string s = partLetters(color & kForeBits, (color & kUnderlineFore) != 0);
  if (color & 0x08) s += '+';
  s += '/';
  s += partLetters((color & kBackBits) >> 4, (color & kUnderlineBack) != 0);
  if (color & 0x80) s += '*';
  return s;
}

void applyColorString(std::vector<int>& table, std::string_view colorString) {
  if (colorString.empty()) {
    table = {0x07, 0x70, 0x00, 0x00, 0x70};
    return;
  }
  std::size_t index = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = colorString.find(',', start);
    const std::string_view pair =
        colorString.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const int color = decodeColorString(pair);
    // An empty pair is skipped but still uses up its index, so "W/N,,R/N" sets entries 0 and 2 and
    // leaves entry 1 alone.
    if (color >= 0) {
      if (table.size() <= index) table.resize(index + 1, 0);
      table[index] = color;
      // The unselected entry follows the enhanced one unless set itself later.
      if (index == 1 && table.size() >= 5) table[4] = color;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
    ++index;
  }
}

std::string colorTableToString(const std::vector<int>& table) {
  std::string s;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i) s += ',';
    s += NToColor(table[i]);
  }
  return s;
}

}  // namespace rankfreq::console
