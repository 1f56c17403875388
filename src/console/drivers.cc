#include "console/drivers.h"

#include <poll.h>
#include <unistd.h>

#include <string>

#include "console/byte_key_reader.h"
#include "console/code_page.h"
#include "console/key_input.h"
#include "runtime/error_output.h"
#include "runtime/operators.h"

namespace rankfreq::console {

void ConsoleDriver::sleep(int milliseconds) { ::poll(nullptr, 0, milliseconds); }

namespace {

// Console output as plain text; keys from the input stream.  Nothing of the
// full screen is shown, so the alert box uses its line form here.
class StreamDriver final : public ConsoleDriver {
 public:
  StreamDriver(int inFd, int outFd) : outFd_(outFd), reader_(inFd, KeyDecoderOptions{127, true}) {}

  std::string name() const override { return "STD"; }
  std::string versionLine() const override { return "Terminal driver STD: plain text stream"; }
  bool start() override { return true; }
  void release() override {}

  void consoleText(std::string_view bytes) override {
    // Line ends become the platform's own: CR LF is written as LF.
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
      if (b < 128) text += static_cast<char>(b);
      else appendUtf8(text, cp437ToUnicode(b));
    }
    runtime::writeAll(outFd_, text);
  }

  int readKey() override { return reader_.readKey(mouseRow_, mouseCol_); }

  // End of input is the console being closed, but only once somebody waits for
  // a key that can no longer come: keys typed ahead are all taken first, and
  // polling during a long computation never mistakes a drained pipe for a break.
  void waitForInput(int milliseconds) override {
    if (reader_.finished()) {
      if (endReported_) return sleep(milliseconds);  // nothing will ever come: wait, never spin
      endReported_ = true;
      setBreakFlag();
      return;
    }
    reader_.wait(milliseconds);
  }

 private:
  int outFd_;
  ByteKeyReader reader_;
  bool endReported_ = false;
};

class NullDriver final : public ConsoleDriver {
 public:
  std::string name() const override { return "NUL"; }
  std::string versionLine() const override { return "Terminal driver NUL: no display"; }
  bool start() override { return true; }
  void release() override {}
};

}  // namespace

std::unique_ptr<ConsoleDriver> makeStreamDriver(int inFd, int outFd) {
  return std::make_unique<StreamDriver>(inFd, outFd);
}

std::unique_ptr<ConsoleDriver> makeNullDriver() { return std::make_unique<NullDriver>(); }

std::unique_ptr<ConsoleDriver> makeDriver(std::string_view name) {
  const std::string n = runtime::upperText(name);
  if (n.empty()) {
    return (::isatty(0) && ::isatty(1)) ? makeTerminalDriver(0, 1) : makeStreamDriver(0, 1);
  }
  if (n == "TRM") return makeTerminalDriver(0, 1);
  if (n == "STD") return makeStreamDriver(0, 1);
  if (n == "NUL") return makeNullDriver();
  return nullptr;
}

}  // namespace rankfreq::console
