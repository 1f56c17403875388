// The bytes as a citation export, read by each parser of crtool import in
// turn (the format forced, so every parser sees every input; the UTF-16LE
// decoding runs whenever the bytes start with FF FE). The records handed on
// must hold references in their stored form.
#include <string_view>

#include "exchange/export_reader.h"
#include "targets.h"

namespace rankfreq::fuzz {

namespace {

using exchange::CitingRecord;

bool validYear(int year) { return year == exchange::kNoYear || (year >= 0 && year <= 9999); }

class CheckingSink : public exchange::RecordSink {
 public:
  void record(const CitingRecord& record) override {
    if (record.line() < 1) fail("a record without a line");
    if (!validYear(record.year())) fail("a citing year out of range");
    const std::string_view id = record.identifier();
    if (!id.empty() && (exchange::isBlank(id.front()) || exchange::isBlank(id.back())))
      fail("an identifier with blanks at an end");
    for (size_t i = 0; i < record.referenceCount(); ++i) {
      const std::string_view text = record.referenceText(i);
      if (text.empty()) fail("an empty reference");
      if (text.front() == ' ' || text.back() == ' ') fail("a reference with blanks at an end");
      if (text.find_first_of("\r\n\t") != std::string_view::npos) fail("a line break or tab inside a reference");
      if (!validYear(record.referenceYear(i))) fail("a reference year out of range");
      const size_t width = text.size() / 2;
      const size_t cut = exchange::utf8CutLength(text, width);
      if (cut > width || cut + 3 < width) fail("a cut outside the last character that fits");
    }
  }
};

void readAs(exchange::ExportFormat format, const uint8_t* data, size_t size) {
  exchange::LineReader in(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckingSink sink;
  try {
    exchange::readExportAs(format, in, sink);
  } catch (const exchange::InputError& e) {
    if (e.line < 0 || e.line > in.lineNumber()) fail("a fault reported past the lines read");
  }
}

}  // namespace

void wosPlainText(const uint8_t* data, size_t size) { readAs(exchange::ExportFormat::PlainText, data, size); }
void wosTabDelimited(const uint8_t* data, size_t size) { readAs(exchange::ExportFormat::TabDelimited, data, size); }
void scopusCsv(const uint8_t* data, size_t size) {
  readAs(exchange::ExportFormat::ScopusCsv, data, size);
  // And as crtool does it: the format recognised from the first line.
  exchange::LineReader in(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckingSink sink;
  try {
    exchange::readExport(in, sink);
  } catch (const exchange::InputError&) {
  }
}

}  // namespace rankfreq::fuzz
