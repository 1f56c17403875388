// Failures of the index engine, raised under the driver's subsystem name.
#pragma once

#include <string_view>

#include "runtime/error.h"

namespace rankfreq::index {

inline constexpr std::string_view kDriverName = "DBFNTX";

// Sub-codes of the index engine.
namespace sub {
inline constexpr int kOpen = 1003;
inline constexpr int kCreate = 1006;
inline constexpr int kRead = 1010;
inline constexpr int kWrite = 1011;
inline constexpr int kCorruption = 1012;
inline constexpr int kNotExclusive = 1023;
inline constexpr int kReadOnly = 1025;
inline constexpr int kDataType = 1026;
inline constexpr int kLimit = 1027;
inline constexpr int kForType = 1053;
inline constexpr int kSortCreate = 1060;
inline constexpr int kSortWrite = 1061;
inline constexpr int kSortRead = 1062;
inline constexpr int kNotIndexed = 1201;
inline constexpr int kUnsupported = 1000;
}  // namespace sub

// Hands over an error of the index engine (the subsystem, "DBFNTX", is set
// here); returns the handler's answer.
runtime::ErrorOutcome raiseIndexError(runtime::ErrorInfo info);

// Internal invariant broken (page cache, lock counters, merge): never returns.
[[noreturn]] void indexInternalError(int code, std::string_view text);

}  // namespace rankfreq::index
