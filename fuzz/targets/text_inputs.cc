// The pure text inputs: terminal bytes through the key decoder, colour
// strings and VAL.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "console/colors.h"
#include "console/key_decoder.h"
#include "runtime/number_text.h"
#include "runtime/operators.h"
#include "targets.h"

namespace rankfreq::fuzz {

namespace {
std::string_view asText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}
}  // namespace

void keyDecoder(const uint8_t* data, size_t size) {
  std::string_view rest = asText(data, size);
  for (unsigned char erase : {127, 8}) {
    console::KeyDecoderOptions options;
    options.eraseByte = erase;
    std::string_view bytes = rest;
    while (!bytes.empty()) {
      // As the driver does: first with more bytes possibly on their way,
      // then, when none came, with what there is.
      console::DecodedKey key = console::decodeKey(bytes, false, options);
      if (key.consumed == 0) key = console::decodeKey(bytes, true, options);
      if (key.consumed == 0) fail("a complete input made no progress");
      if (key.consumed > bytes.size()) fail("the decoder consumed more bytes than it got");
      bytes.remove_prefix(key.consumed);
    }
  }
}

void colorString(const uint8_t* data, size_t size) {
  const std::string_view text = asText(data, size);
  std::vector<int> table;
  console::applyColorString(table, text);
  const std::string written = console::colorTableToString(table);
  // A table written as a colour string reads back as the same table. (An
  // underlined part is written as "U", which reads back with colour 1
  // whatever colour bits it had, so underlined tables are left out.)
  std::vector<int> again;
  console::applyColorString(again, written);
  const bool underlined = std::any_of(table.begin(), table.end(), [](int c) {
    return (c & (console::kUnderlineFore | console::kUnderlineBack)) != 0;
  });
  // (An empty table writes as "", which stands for the default table.)
  if (!table.empty() && !underlined && again != table) fail("a colour table does not survive its own colour string");
  (void)console::ColorToN(text);
  const int first = console::decodeColorString(text.substr(0, text.find(',')));
  if (first >= 0) (void)console::NToColor(first);
}

void valText(const uint8_t* data, size_t size) {
  const runtime::Value number = runtime::VAL(asText(data, size));
  if (!number.isNumeric()) fail("VAL gave something other than a number");
  char out[64];
  if (number.width() > 0 && number.width() < int(sizeof out))
    (void)runtime::numberToText(number, number.width(), number.decimals(), out);
}

}  // namespace rankfreq::fuzz
