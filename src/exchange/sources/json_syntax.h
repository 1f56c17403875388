// A plain reading of JSON text, used where the fast parser gives no place:
// the first byte a JSON value cannot take (for the line of `not valid JSON`)
// and where the works of a page start (for their lines). Slow and exact;
// called only for values that failed to parse or span several lines.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace rankfreq::exchange {

// The deepest nesting a JSON value may have (as the fast parser allows).
constexpr int kMaxJsonDepth = 1024;

// Offset of the first byte that makes `text` no single JSON value (RFC 8259,
// UTF-8 checked inside strings); text.size() when it ends too early;
// std::string_view::npos when it is a valid value.
size_t jsonSyntaxErrorOffset(std::string_view text);

// In a valid JSON value: the offset of the value reached by following the
// object keys of `path` (the first member of a name wins), npos when there is
// none.
size_t jsonValueOffset(std::string_view text, std::initializer_list<std::string_view> path);
// In a valid JSON value: the offsets of the elements of the array at `path`
// (empty when it is no array).
std::vector<size_t> jsonElementOffsets(std::string_view text, std::initializer_list<std::string_view> path);

}  // namespace rankfreq::exchange
