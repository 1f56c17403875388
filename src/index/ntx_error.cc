#include "index/ntx_error.h"

#include <string>

namespace rankfreq::index {

runtime::ErrorOutcome raiseIndexError(int genCode, int subCode, std::string_view fileName, int osCode,
                                      int flags, std::string_view description) {
  runtime::ErrorInfo info = runtime::makeError(kDriverName, subCode, genCode, flags, {}, fileName, osCode);
  if (!description.empty()) info.description = std::string(description);
  return runtime::raiseError(info);
}

void indexInternalError(int code, std::string_view text) { runtime::unrecoverableError(code, text); }

}  // namespace rankfreq::index
