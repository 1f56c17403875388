// Test helpers: error handlers that record what was raised.
#pragma once

#include <vector>

#include "runtime/error.h"

namespace rankfreq::runtime {

// Installs a handler that records every ErrorInfo and answers `answer`;
// uninstalls it when the scope ends.
class SubstituteHandler {
 public:
  explicit SubstituteHandler(Value answer) : answer_(std::move(answer)) {
    setErrorHandler([this](ErrorInfo& info) {
      seen_.push_back(info);
      return answer_;
    });
  }
  ~SubstituteHandler() { setErrorHandler(nullptr); }
  int calls() const { return static_cast<int>(seen_.size()); }
  const ErrorInfo& last() const { return seen_.back(); }
  const std::vector<ErrorInfo>& seen() const { return seen_; }

 private:
  Value answer_;
  std::vector<ErrorInfo> seen_;
};

// The default handler for the scope.
struct DefaultHandlerScope {
  DefaultHandlerScope() { setErrorHandler(defaultErrorHandler); }
  ~DefaultHandlerScope() { setErrorHandler(nullptr); }
};

}  // namespace rankfreq::runtime
