/*
 * Raises the index engine's errors, overwriting whatever subsystem the caller filled in before the
 * runtime sees it.
 */
#include "index/ntx_error.h"

#include <string>

namespace rankfreq::index {

runtime::ErrorOutcome raiseIndexError(runtime::ErrorInfo info) {
  info.subSystem = std::string(kDriverName);
  return runtime::raiseError(std::move(info));
}

void indexInternalError(int code, std::string_view text) { runtime::unrecoverableError(code, text); }

}  // namespace rankfreq::index
