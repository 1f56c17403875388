// Order names: upper case, blanks trimmed, at most 10 characters.
#pragma once

#include <string>
#include <string_view>

namespace rankfreq::index {

inline constexpr size_t kOrderNameLength = 10;

// `text` without leading and trailing blanks and tabs.
std::string trimmedText(std::string_view text);
// Trimmed, ASCII upper case, cut to `length` characters.
std::string upperTrimmed(std::string_view text, size_t length = std::string_view::npos);
// The order name for `text` (upperTrimmed to 10 characters).
inline std::string orderNameOf(std::string_view text) { return upperTrimmed(text, kOrderNameLength); }

}  // namespace rankfreq::index
