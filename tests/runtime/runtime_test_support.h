// Test helpers: error handlers that record what was raised.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/error_output.h"
#include "runtime/number_text.h"

namespace rankfreq::runtime {

// Bytes outside printable ASCII shown as \xNN (test names stay one line).
inline std::string printable(std::string_view bytes) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) out += static_cast<char>(c);
    else out.append("\\x").append(1, hex[c >> 4]).append(1, hex[c & 15]);
  }
  return out + "\"";
}

// Readable values in test names and failure messages.
inline void PrintTo(const Value& v, std::ostream* os) {
  if (v.isCharacter()) *os << printable(v.text());
  else if (v.isNumeric()) *os << v.asDouble() << "(" << v.width() << "," << v.decimals() << ")";
  else *os << generalText(v);
}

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
