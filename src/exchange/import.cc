#include "exchange/import.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "cli/failure.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "cli/table_output.h"
#include "exchange/export_reader.h"
#include "exchange/reference_resolution.h"
#include "exchange/row_spool.h"
#include "table/table.h"

namespace rankfreq::exchange {

namespace {

constexpr size_t kMaxFieldWidth = 254;

// ---- reading: duplicates dropped, works and cited keys gathered --------------------

class Collector : public RecordSink {
 public:
  Collector(RowSpool& spool, ReferenceResolution& resolution, ImportCounts& counts, cli::ProgressLine& progress,
            int width)
      : spool_(spool), resolution_(resolution), counts_(counts), progress_(progress), width_(width) {}

  void setFile(const std::string& file) { file_ = &file; }

  void record(const CitingRecord& record) override {
    ++counts_.records;
    const std::string_view id = record.identifier();
    if (id.size() > kMaxFieldWidth) throw InputError{Fault::IdentifierTooLong, record.identifierLine()};
    // Both are met whether or not the record is kept: a third record that
    // shares only the skipped one's other name is the same paper too.
    const bool newId = id.empty() || seen_.emplace(std::string("I").append(id)).second;
    const std::string doi = doiKey(record.doi());
    const bool newDoi = doi.empty() || seen_.emplace(doi).second;
    if (!newId || !newDoi) {
      ++counts_.duplicates;
    } else {
      counts_.leftOut += record.leftOut();
      if (record.referenceCount() > 0) keep(record);
    }
    progress_.update([&] {
      return *file_ + ": " + std::to_string(counts_.records) + " records, " + std::to_string(counts_.references) +
             " references";
    });
  }

  void work(const Work& work) override {
    resolution_.addWork(work.idKey, work.doiKey, work.text, work.year);
    ++works_;
    if (counts_.records == 0 || lookingUp_)
      progress_.update([&] { return *file_ + ": " + std::to_string(works_) + " works"; });
  }

  void setLookingUp() { lookingUp_ = true; }

  // The CR width: the chosen one, else the longest reference within 1..254.
  size_t referenceWidth(size_t longestIdentified) const {
    return width_ > 0 ? size_t(width_) : std::clamp<size_t>(std::max(longest_, longestIdentified), 1, kMaxFieldWidth);
  }
  size_t identifierWidth() const { return std::max<size_t>(identifierWidth_, 1); }

 private:
  void keep(const CitingRecord& record) {
    identifierWidth_ = std::max(identifierWidth_, record.identifier().size());
    for (size_t i = 0; i < record.referenceCount(); ++i) {
      const std::string_view key = record.referenceKey(i);
      if (isLookupKey(key)) {
        // Its width is known once the join tells which text it gets.
        resolution_.addCited(key, record.referenceIsBare(i), record.referenceText(i).size());
        continue;
      }
      // A key no work can carry: written as its fallback, never looked up.
      if (!key.empty() && record.referenceIsBare(i)) ++counts_.leftAsIdentifier;
      longest_ = std::max(longest_, record.referenceText(i).size());
    }
    counts_.references += record.referenceCount();
    spool_.put(record, [&](size_t i) { return isLookupKey(record.referenceKey(i)); });
  }

  RowSpool& spool_;
  ReferenceResolution& resolution_;
  ImportCounts& counts_;
  cli::ProgressLine& progress_;
  int width_;
  const std::string* file_ = nullptr;
  // Identifiers ("I" + identifier) and DOI keys ("doi:..."): one entry per
  // citing record and name, so memory grows with the records, not with their
  // references or works.
  std::unordered_set<std::string> seen_;
  size_t longest_ = 0;
  size_t identifierWidth_ = 0;
  uint64_t works_ = 0;
  bool lookingUp_ = false;
};

void readOneFile(const std::string& file, Collector& collector, ReadMode mode) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw cli::Failure{file, 0, cli::systemReason(errno)};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  collector.setFile(file);
  LineReader in(fd);
  try {
    readExport(in, collector, mode);
  } catch (const InputError& e) {
    throw cli::Failure{file, e.line, std::string(faultText(e.fault))};
  } catch (const ReadFailure& e) {
    throw cli::Failure{file, 0, cli::systemReason(e.errnoValue)};
  }
}

bool isLookupName(const std::string& name) {
  for (std::string_view end : {".json", ".jsonl", ".csv", ".gz"})
    if (name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0) return true;
  return false;
}

// The files of a lookup path: the path itself when it is no directory, else
// the files below it with a lookup name, dot-names passed over (files and
// folders), in byte order of their paths.
std::vector<std::string> lookupFiles(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) throw cli::Failure{path, 0, cli::systemReason(error.value())};
  if (!fs::is_directory(status)) return {path};
  std::vector<std::string> files;
  fs::recursive_directory_iterator it(path, error), end;
  for (; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(error) && isLookupName(name)) files.push_back(it->path().string());
    if (error) break;
  }
  if (error) throw cli::Failure{path, 0, cli::systemReason(error.value())};
  // std::string compares as memcmp does: byte order.
  std::sort(files.begin(), files.end());
  return files;
}

// ---- writing the table through the engine -----------------------------------------

void writeTable(table::Table& out, const std::string& output, RowSpool& spool, ReferenceResolution& resolution,
                size_t crWidth, ImportCounts& counts, cli::ProgressLine& progress) {
  const table::FieldRef cr = out.field("CR"), rpy = out.field("RPY"), ut = out.field("UT"), py = out.field("PY");
  auto check = [&](bool ok) {
    if (!ok) throw cli::Failure{output, 0, "the table could not be written"};
  };

  spool.rewind();
  uint32_t references = 0;
  std::string identifier, text;
  int year = kNoYear, referenceYear = kNoYear;
  bool identified = false;
  uint64_t written = 0, occurrence = 0;
  while (spool.nextRecord(references, identifier, year)) {
    for (uint32_t i = 0; i < references; ++i) {
      spool.nextReference(text, referenceYear, identified);
      // The answers come in the order the identified references were read.
      if (identified) resolution.answer(occurrence++, text, referenceYear);
      if (referenceYear == kNoYear) ++counts.withoutYear;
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
  // The sorts of the resolution raise their faults as engine errors.
  cli::EngineErrorsAsFailures engineErrors(options.output);
  cli::TableOutput table(options.output);
  RowSpool spool(cli::directoryOf(options.output), options.output);
  ReferenceResolution resolution(cli::directoryOf(options.output), options.output);
  cli::ProgressLine progress(err);
  Collector collector(spool, resolution, counts, progress, options.width);
  for (const std::string& file : options.files) {
    readOneFile(file, collector, ReadMode::Citing);
    ++counts.files;
  }
  collector.setLookingUp();
  for (const std::string& path : options.lookups)
    for (const std::string& file : lookupFiles(path)) readOneFile(file, collector, ReadMode::Lookup);

  std::unique_ptr<cli::OutputFile> unresolved;
  if (!options.unresolved.empty()) unresolved = std::make_unique<cli::OutputFile>(options.unresolved, ".txt");
  progress.update([] { return std::string("resolving identifiers"); });
  const ReferenceResolution::Counts resolved = resolution.resolve(unresolved ? unresolved->stream() : nullptr);
  counts.resolved = resolved.resolved;
  counts.leftAsIdentifier += resolved.leftAsIdentifier;
  // Cut references and those without a year are counted while writing, once
  // every text is final.
  const size_t crWidth = collector.referenceWidth(resolved.longestText);
  const std::vector<table::FieldSpec> fields = {{"CR", 'C', uint16_t(crWidth)},
                                                {"RPY", 'N', 4},
                                                {"UT", 'C', uint16_t(collector.identifierWidth())},
                                                {"PY", 'N', 4}};
  try {
    table.write(fields, [&](table::Table& out) {
      writeTable(out, options.output, spool, resolution, crWidth, counts, progress);
    });
  } catch (const cli::Failure&) {
    cli::closeAllAfterFailure();
    throw;
  }
  // Both files are complete before either takes its place.
  if (unresolved) unresolved->finish();
  table.renameIntoPlace();
  if (unresolved) unresolved->renameIntoPlace();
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
