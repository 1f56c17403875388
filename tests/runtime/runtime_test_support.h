// Test helpers: error handlers that record what was raised.
#pragma once

#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/error_output.h"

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

// Captures what is written to the error output.
class CapturedErrorOutput {
 public:
  CapturedErrorOutput() {
    setErrorOutputWriter([this](std::string_view bytes) { text_.append(bytes); });
  }
  ~CapturedErrorOutput() { setErrorOutputWriter(nullptr); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace rankfreq::runtime
