/*
 * Trims blanks and tabs off both ends of a text and turns it to upper case, cutting to length
 * after trimming so that leading blanks use up none of it.
 */
#include "index/order_name.h"

#include <algorithm>

#include "runtime/operators.h"

namespace rankfreq::index {

std::string trimmedText(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return std::string(s.substr(a, b - a));
}

std::string upperTrimmed(std::string_view text, size_t length) {
  std::string out = trimmedText(text);
  if (out.size() > length) out.resize(length);
  runtime::upperInPlace(out.data(), out.size());
  return out;
}

}  // namespace rankfreq::index
