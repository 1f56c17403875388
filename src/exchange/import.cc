#include "exchange/import.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <unordered_set>

#include "cli/failure.h"
#include "cli/progress_line.h"
#include "cli/table_output.h"
#include "exchange/export_reader.h"
#include "exchange/row_spool.h"
#include "table/table.h"

namespace rankfreq::exchange {

namespace {

constexpr size_t kMaxFieldWidth = 254;

// ---- reading: duplicates dropped, widths and counts gathered ----------------------

class Collector : public RecordSink {
 public:
  Collector(RowSpool& spool, ImportCounts& counts, cli::ProgressLine& progress, int width)
      : spool_(spool), counts_(counts), progress_(progress), width_(width) {}

  void setFile(const std::string& file) { file_ = &file; }

  void record(const CitingRecord& record) override {
    ++counts_.records;
    const std::string_view id = record.identifier();
    if (id.size() > kMaxFieldWidth) throw InputError{Fault::IdentifierTooLong, record.identifierLine()};
    if (!id.empty() && !seen_.emplace(id).second) {
      ++counts_.duplicates;
    } else if (record.referenceCount() > 0) {
      identifierWidth_ = std::max(identifierWidth_, id.size());
      for (size_t i = 0; i < record.referenceCount(); ++i) {
        const size_t length = record.referenceText(i).size();
        longest_ = std::max(longest_, length);
        if (record.referenceYear(i) == kNoYear) ++counts_.withoutYear;
      }
      counts_.references += record.referenceCount();
      spool_.put(record);
    }
    progress_.update([&] {
      return *file_ + ": " + std::to_string(counts_.records) + " records, " + std::to_string(counts_.references) +
             " references";
    });
  }

  // The CR width: the chosen one, else the longest reference within 1..254.
  size_t referenceWidth() const {
    return width_ > 0 ? size_t(width_) : std::clamp<size_t>(longest_, 1, kMaxFieldWidth);
  }
  size_t identifierWidth() const { return std::max<size_t>(identifierWidth_, 1); }

 private:
  RowSpool& spool_;
  ImportCounts& counts_;
  cli::ProgressLine& progress_;
  int width_;
  const std::string* file_ = nullptr;
  std::unordered_set<std::string> seen_;
  size_t longest_ = 0;
  size_t identifierWidth_ = 0;
};

void readOneFile(const std::string& file, Collector& collector) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw cli::Failure{file, 0, cli::systemReason(errno)};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  collector.setFile(file);
  LineReader in(fd);
  try {
    readExport(in, collector);
  } catch (const InputError& e) {
    throw cli::Failure{file, e.line, std::string(faultText(e.fault))};
  } catch (const ReadFailure& e) {
    throw cli::Failure{file, 0, cli::systemReason(e.errnoValue)};
  }
}

// ---- writing the table through the engine -----------------------------------------

void writeTable(table::Table& out, const std::string& output, RowSpool& spool, size_t crWidth, ImportCounts& counts,
                cli::ProgressLine& progress) {
  const table::FieldRef cr = out.field("CR"), rpy = out.field("RPY"), ut = out.field("UT"), py = out.field("PY");
  auto check = [&](bool ok) {
    if (!ok) throw cli::Failure{output, 0, "the table could not be written"};
  };

  spool.rewind();
  uint32_t references = 0;
  std::string identifier, text;
  int year = kNoYear, referenceYear = kNoYear;
  uint64_t written = 0;
  while (spool.nextRecord(references, identifier, year)) {
    for (uint32_t i = 0; i < references; ++i) {
      spool.nextReference(text, referenceYear);
      check(out.append());
      const size_t keep = utf8CutLength(text, crWidth);
      if (keep < text.size()) ++counts.cut;
      check(out.putText(cr, std::string_view(text).substr(0, keep)));
      if (referenceYear != kNoYear) check(out.putInteger(rpy, referenceYear));
      check(out.putText(ut, identifier));
      if (year != kNoYear) check(out.putInteger(py, year));
      ++written;
      progress.update([&] {
        return "writing " + std::to_string(written) + " of " + std::to_string(counts.references) + " references";
      });
    }
  }
}

void importAll(const ImportOptions& options, ImportCounts& counts, std::FILE* err) {
  cli::TableOutput table(options.output);
  RowSpool spool(cli::directoryOf(options.output), options.output);
  cli::ProgressLine progress(err);
  Collector collector(spool, counts, progress, options.width);
  for (const std::string& file : options.files) {
    readOneFile(file, collector);
    ++counts.files;
  }
  // Cut references are counted while writing, once the width is final.
  cli::EngineErrorsAsFailures engineErrors(options.output);
  const size_t crWidth = collector.referenceWidth();
  const std::vector<table::FieldSpec> fields = {{"CR", 'C', uint16_t(crWidth)},
                                                {"RPY", 'N', 4},
                                                {"UT", 'C', uint16_t(collector.identifierWidth())},
                                                {"PY", 'N', 4}};
  try {
    table.write(fields, [&](table::Table& out) { writeTable(out, options.output, spool, crWidth, counts, progress); });
  } catch (const cli::Failure&) {
    cli::closeAllAfterFailure();
    throw;
  }
  table.renameIntoPlace();
  progress.erase();
}

}  // namespace

ImportCounts importExports(const ImportOptions& options, std::FILE* err) {
  cli::startTableEngine();
  ImportCounts counts;
  importAll(options, counts, err);
  return counts;
}

}  // namespace rankfreq::exchange
