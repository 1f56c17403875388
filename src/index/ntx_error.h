// Failures of the index engine, raised under the driver's subsystem name.
#pragma once

#include <string_view>

#include "runtime/error.h"

namespace rankfreq::index {

inline constexpr std::string_view kDriverName = "DBFNTX";

// Sub-codes of the index engine, spelled like the DBF layer's DbfSubCode.
struct NtxSubCode {
  static constexpr int Unsupported = 1000;
  static constexpr int Open = 1003;
  static constexpr int Create = 1006;
  static constexpr int Read = 1010;
  static constexpr int Write = 1011;
  static constexpr int Corruption = 1012;
  static constexpr int NotExclusive = 1023;
  static constexpr int ReadOnly = 1025;
  static constexpr int DataType = 1026;
  static constexpr int Limit = 1027;
  static constexpr int LockFailure = 1038;
  static constexpr int ForType = 1053;
  static constexpr int SortCreate = 1060;
  static constexpr int SortWrite = 1061;
  static constexpr int SortRead = 1062;
  static constexpr int NotIndexed = 1201;
};

// Hands over an error of the index engine (the subsystem, "DBFNTX", is set
// here); returns the handler's answer.
runtime::ErrorOutcome raiseIndexError(runtime::ErrorInfo info);

// Internal invariant broken (page cache, lock counters, merge): never returns.
[[noreturn]] void indexInternalError(int code, std::string_view text);

}  // namespace rankfreq::index
