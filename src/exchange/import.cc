#include "exchange/import.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "exchange/export_reader.h"
#include "exchange/failure.h"
#include "runtime/value.h"
#include "table/commands.h"
#include "table/work_area.h"

namespace rankfreq::exchange {

namespace {

using runtime::Value;

constexpr size_t kMaxFieldWidth = 254;

std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// ---- the temporary table, removed on every way out but the final rename ------

// A signal that ends the program mid-import must not leave the temporary
// table behind: the handler removes it by a name kept in static storage.
char gTemporaryName[4096];
volatile sig_atomic_t gHaveTemporary = 0;
volatile sig_atomic_t gProgressShown = 0;

void removeTemporaryAndDie(int signal) {
  if (gHaveTemporary) ::unlink(gTemporaryName);
  if (gProgressShown) (void)!::write(STDERR_FILENO, "\n", 1);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

class TemporaryTable {
 public:
  explicit TemporaryTable(const std::string& output) : output_(output) {
    path_ = directoryOf(output) + "/.crtool-XXXXXX.dbf";
    const int fd = ::mkstemps(path_.data(), 4);
    if (fd < 0) throw Failure{output, 0, systemReason(errno)};
    // mkstemps makes the file private; the table gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    if (path_.size() < sizeof gTemporaryName) {
      std::memcpy(gTemporaryName, path_.c_str(), path_.size() + 1);
      gHaveTemporary = 1;
    }
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
  }
  ~TemporaryTable() {
    if (!renamed_) ::unlink(path_.c_str());
    gHaveTemporary = 0;
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
  TemporaryTable(const TemporaryTable&) = delete;
  TemporaryTable& operator=(const TemporaryTable&) = delete;

  const std::string& path() const { return path_; }
  void renameIntoPlace() {
    if (::rename(path_.c_str(), output_.c_str()) != 0) throw Failure{output_, 0, systemReason(errno)};
    renamed_ = true;
    gHaveTemporary = 0;
  }

 private:
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  std::string output_;
  std::string path_;
  bool renamed_ = false;
  struct sigaction previous_[3] {};
};

// ---- the rows kept between reading and writing ---------------------------------

// The table's widths are known only when every export has been read, so the
// kept rows wait in a nameless file beside the output (the page cache holds
// them; memory stays flat whatever the size of the import).
//   per record: u32 reference count, u16 identifier length, identifier, i16 year
//   per reference: u32 length, bytes, i16 year
class RowSpool {
 public:
  RowSpool(const std::string& directory, const std::string& output) : output_(output) {
#ifdef O_TMPFILE
    fd_ = ::open(directory.c_str(), O_TMPFILE | O_RDWR, 0600);
#endif
    if (fd_ < 0) {
      std::string name = directory + "/.crtool-rows-XXXXXX";
      fd_ = ::mkstemp(name.data());
      if (fd_ < 0) throw Failure{output, 0, systemReason(errno)};
      ::unlink(name.c_str());
    }
    buffer_.reserve(kBuffer);
  }
  ~RowSpool() { ::close(fd_); }
  RowSpool(const RowSpool&) = delete;
  RowSpool& operator=(const RowSpool&) = delete;

  void put(const CitingRecord& record) {
    putNumber(record.referenceCount(), 4);
    putText(record.identifier(), 2);
    putNumber(static_cast<uint16_t>(record.year()), 2);
    for (size_t i = 0; i < record.referenceCount(); ++i) {
      putText(record.referenceText(i), 4);
      putNumber(static_cast<uint16_t>(record.referenceYear(i)), 2);
    }
    if (buffer_.size() >= kBuffer) flush();
  }

  // Switches from writing to reading from the start.
  void rewind() {
    flush();
    if (::lseek(fd_, 0, SEEK_SET) != 0) throw Failure{output_, 0, systemReason(errno)};
    buffer_.clear();
    readPos_ = 0;
  }

  // Reads the next record's head; false at the end.
  bool nextRecord(uint32_t& references, std::string& identifier, int& year) {
    if (!fillTo(1)) return false;
    references = static_cast<uint32_t>(getNumber(4));
    getText(identifier, 2);
    year = signedYear(getNumber(2));
    return true;
  }
  void nextReference(std::string& text, int& year) {
    getText(text, 4);
    year = signedYear(getNumber(2));
  }

 private:
  static constexpr size_t kBuffer = 1 << 20;

  static int signedYear(uint64_t stored) { return static_cast<int16_t>(static_cast<uint16_t>(stored)); }

  void putNumber(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) buffer_.push_back(static_cast<char>(v >> (8 * i)));
  }
  void putText(std::string_view text, int lengthBytes) {
    putNumber(text.size(), lengthBytes);
    buffer_.append(text);
  }
  void flush() {
    size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw Failure{output_, 0, systemReason(n < 0 ? errno : ENOSPC)};
      done += static_cast<size_t>(n);
    }
    buffer_.clear();
  }

  // Makes at least `count` unread bytes available; false at the end.
  bool fillTo(size_t count) {
    while (buffer_.size() - readPos_ < count) {
      buffer_.erase(0, readPos_);
      readPos_ = 0;
      const size_t old = buffer_.size();
      buffer_.resize(old + std::max(kBuffer, count));
      ssize_t n;
      do n = ::read(fd_, buffer_.data() + old, buffer_.size() - old);
      while (n < 0 && errno == EINTR);
      if (n < 0) throw Failure{output_, 0, systemReason(errno)};
      buffer_.resize(old + static_cast<size_t>(n));
      if (n == 0) return false;
    }
    return true;
  }
  uint64_t getNumber(int bytes) {
    if (!fillTo(static_cast<size_t>(bytes))) throw Failure{output_, 0, "rows lost while writing the table"};
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(buffer_[readPos_ + size_t(i)])) << (8 * i);
    readPos_ += static_cast<size_t>(bytes);
    return v;
  }
  void getText(std::string& out, int lengthBytes) {
    const size_t length = static_cast<size_t>(getNumber(lengthBytes));
    if (!fillTo(length)) throw Failure{output_, 0, "rows lost while writing the table"};
    out.assign(buffer_, readPos_, length);
    readPos_ += length;
  }

  std::string output_;
  int fd_ = -1;
  std::string buffer_;
  size_t readPos_ = 0;
};

// ---- the progress line ------------------------------------------------------------

// Shown only on a terminal and only once the import has run for a second;
// refreshed at most once a second; erased before the report.
class Progress {
 public:
  explicit Progress(std::FILE* err) : err_(err), enabled_(::isatty(::fileno(err)) == 1) {
    next_ = now() + 1.0;
  }
  ~Progress() { erase(); }

  // Cheap enough to call per record: the clock is read every 256 calls.
  template <typename Describe>
  void update(Describe describe) {
    if (!enabled_ || ++calls_ % 256 != 0) return;
    const double t = now();
    if (t < next_) return;
    next_ = t + 1.0;
    const std::string text = "\r\033[Kcrtool: " + describe();
    std::fwrite(text.data(), 1, text.size(), err_);
    std::fflush(err_);
    shown_ = true;
    gProgressShown = 1;
  }
  void erase() {
    if (!shown_) return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    shown_ = false;
    gProgressShown = 0;
  }

 private:
  static double now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
  std::FILE* err_;
  bool enabled_;
  bool shown_ = false;
  uint64_t calls_ = 0;
  double next_ = 0;
};

// ---- reading: duplicates dropped, widths and counts gathered ----------------------

class Collector : public RecordSink {
 public:
  Collector(RowSpool& spool, ImportCounts& counts, Progress& progress, int width)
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
      return *file_ + ": " + std::to_string(counts_.records) + " records, " +
             std::to_string(counts_.references) + " references";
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
  Progress& progress_;
  int width_;
  const std::string* file_ = nullptr;
  std::unordered_set<std::string> seen_;
  size_t longest_ = 0;
  size_t identifierWidth_ = 0;
};

void readOneFile(const std::string& file, Collector& collector) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure{file, 0, systemReason(errno)};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  collector.setFile(file);
  LineReader in(fd);
  try {
    readExport(in, collector);
  } catch (const InputError& e) {
    throw Failure{file, e.line, std::string(faultText(e.fault))};
  } catch (const ReadFailure& e) {
    throw Failure{file, 0, systemReason(e.errnoValue)};
  }
}

// ---- writing the table through the engine -----------------------------------------

runtime::Value yearValue(int year) { return Value::integer(year, 4); }

void writeTable(const std::string& path, RowSpool& spool, size_t crWidth, size_t utWidth, ImportCounts& counts,
                Progress& progress) {
  const table::Structure structure = {
      {Value::character("CR"), Value::character("C"), Value::integer(int(crWidth)), Value::integer(0)},
      {Value::character("RPY"), Value::character("N"), Value::integer(4), Value::integer(0)},
      {Value::character("UT"), Value::character("C"), Value::integer(int(utWidth)), Value::integer(0)},
      {Value::character("PY"), Value::character("N"), Value::integer(4), Value::integer(0)},
  };
  if (!table::DBCREATE(Value::character(path), structure, Value::character("DBF"), Value::logical(true),
                       Value::character("")))
    throw Failure{path, 0, "the table could not be created"};
  table::WorkArea& area = *table::workAreas().current();
  auto check = [&](bool ok) {
    if (!ok) throw Failure{path, 0, "the table could not be written"};
  };

  spool.rewind();
  uint32_t references = 0;
  std::string identifier, text;
  int year = kNoYear, referenceYear = kNoYear;
  Value crValue, identifierValue;
  uint64_t written = 0;
  while (spool.nextRecord(references, identifier, year)) {
    identifierValue.setText(identifier);
    for (uint32_t i = 0; i < references; ++i) {
      spool.nextReference(text, referenceYear);
      check(area.Append(false));
      const size_t keep = utf8CutLength(text, crWidth);
      if (keep < text.size()) ++counts.cut;
      crValue.setText(std::string_view(text).substr(0, keep));
      check(area.PutValue(1, crValue));
      if (referenceYear != kNoYear) check(area.PutValue(2, yearValue(referenceYear)));
      check(area.PutValue(3, identifierValue));
      if (year != kNoYear) check(area.PutValue(4, yearValue(year)));
      ++written;
      progress.update([&] {
        return "writing " + std::to_string(written) + " of " + std::to_string(counts.references) + " references";
      });
    }
  }
  check(area.Flush());
  // The rename below must never put a table in place whose bytes are not on
  // the disk yet.
  if (!area.tableFile().commit()) throw Failure{path, 0, systemReason(errno)};
  table::DBCLOSEAREA();
}

void importAll(const ImportOptions& options, ImportCounts& counts, std::FILE* err) {
  TemporaryTable temporary(options.output);
  RowSpool spool(directoryOf(options.output), options.output);
  Progress progress(err);
  Collector collector(spool, counts, progress, options.width);
  for (const std::string& file : options.files) {
    readOneFile(file, collector);
    ++counts.files;
  }
  // Cut references are counted while writing, once the width is final.
  EngineErrorsAsFailures engineErrors(options.output);
  try {
    writeTable(temporary.path(), spool, collector.referenceWidth(), collector.identifierWidth(), counts,
               progress);
  } catch (Failure& failure) {
    // The engine names the temporary file; the user knows the output.
    failure.file = options.output;
    closeAllAfterFailure();
    throw;
  }
  temporary.renameIntoPlace();
  progress.erase();
}

void writeReport(std::FILE* err, const ImportCounts& counts) {
  const std::pair<const char*, uint64_t> lines[] = {
      {"files", counts.files},
      {"citing records read", counts.records},
      {"duplicates skipped", counts.duplicates},
      {"references written", counts.references},
      {"references without a year", counts.withoutYear},
      {"references cut", counts.cut},
  };
  for (const auto& [label, value] : lines)
    std::fprintf(err, "%-27s %llu\n", label, static_cast<unsigned long long>(value));
  std::fflush(err);
}

}  // namespace

int runImport(const ImportOptions& options, std::FILE* err, ImportCounts* countsOut) {
  // The existing output is checked before anything is read.
  struct stat st;
  if (!options.force && ::lstat(options.output.c_str(), &st) == 0) {
    reportFailure(err, Failure{options.output, 0, "exists already (--force replaces it)", kExitUsage});
    return kExitUsage;
  }
  startTableEngine();
  ImportCounts counts;
  try {
    importAll(options, counts, err);
  } catch (const Failure& failure) {
    reportFailure(err, failure);
    return failure.exitCode;
  }
  if (countsOut != nullptr) *countsOut = counts;
  writeReport(err, counts);
  return 0;
}

}  // namespace rankfreq::exchange
