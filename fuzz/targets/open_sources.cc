// The bytes as an export of the open sources, read as crtool import reads a
// file (the format recognised from the content), once for citing records and
// once for lookup works; and the bytes as the deflate data of a gzip file.
// Whatever is handed on must be in its stored form: no empty text, no line
// break or tab inside, no blank at either end, years within 1..9999, every
// work and record on a line that exists.
#include <string>
#include <string_view>

#include "exchange/export_reader.h"
#include "targets.h"

namespace rankfreq::fuzz {

namespace {

using exchange::CitingRecord;

bool validYear(int year) { return year == exchange::kNoYear || (year >= 0 && year <= 9999); }

void checkText(std::string_view text) {
  if (text.empty()) fail("an empty reference text");
  if (text.front() == ' ' || text.back() == ' ') fail("a reference text with blanks at an end");
  if (text.find_first_of("\r\n\t\v\f") != std::string_view::npos) fail("a line break or tab inside a reference");
}

class CheckingSink : public exchange::RecordSink {
 public:
  long lines = 0;

  void work(const exchange::Work& work) override {
    if (work.line < 1) fail("a work without a line");
    checkText(work.text);
    if (!validYear(work.year)) fail("a work year out of range");
    if (!work.doiKey.empty() && work.doiKey.substr(0, 4) != "doi:") fail("a DOI key without its prefix");
    ++works;
  }

  void record(const CitingRecord& record) override {
    if (record.line() < 1) fail("a record without a line");
    if (!validYear(record.year())) fail("a citing year out of range");
    for (size_t i = 0; i < record.referenceCount(); ++i) {
      checkText(record.referenceText(i));
      if (!validYear(record.referenceYear(i))) fail("a reference year out of range");
      if (record.referenceIsBare(i) && record.referenceKey(i).empty()) fail("a bare identifier without a key");
    }
  }

  long works = 0;
};

void readAs(std::string_view bytes, exchange::ReadMode mode) {
  exchange::LineReader in(bytes, 1 << 16);
  CheckingSink sink;
  try {
    exchange::readExport(in, sink, mode);
  } catch (const exchange::InputError& e) {
    if (e.fault == exchange::Fault::DamagedGzip && e.line != 0) fail("a damaged gzip stream with a line");
    if (e.line < 0) fail("a fault on a negative line");
  } catch (const exchange::ReadFailure&) {
    fail("a read failure from memory");
  }
}

}  // namespace

void openSources(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  readAs(bytes, exchange::ReadMode::Citing);
  readAs(bytes, exchange::ReadMode::Lookup);
}

void gzipInput(const uint8_t* data, size_t size) {
  // A gzip header (deflate, no flags) in front, so the inflater meets the
  // bytes as compressed blocks and their trailer.
  std::string bytes("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  bytes.append(reinterpret_cast<const char*>(data), size);
  readAs(bytes, exchange::ReadMode::Citing);
}

}  // namespace rankfreq::fuzz
