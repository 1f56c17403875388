// Benchmark of index creation: an index on a 254-wide character key over N
// generated records. Prints the records, the seconds the creation took and
// the process's peak resident memory.
//
// usage: index_bench RECORDS [DIRECTORY]
// The table is written straight to disk (a table takes its record count from
// the file size), then DBCREATEINDEX builds "upper(cr)" into cr.ntx.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "index/ntx_area.h"
#include "index/ntx_commands.h"
#include "runtime/error.h"
#include "runtime/operators.h"
#include "table/commands.h"
#include "table/work_area.h"

using rankfreq::runtime::Value;
namespace table = rankfreq::table;
namespace ntx = rankfreq::index;

namespace {

// The high-water mark of the whole process, in KiB on Linux. It never falls, so a later reading is
// at least the earlier one.
long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Fills the table DBCREATE has just made: "r+b" needs an existing file and keeps its header, which
// "wb" would cut away.
bool writeRecords(const std::string& path, uint64_t records) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (f == nullptr) return false;
  std::fseek(f, 0, SEEK_END);
  // The end-of-file byte of the empty table is overwritten by the records.
  std::fseek(f, std::ftell(f) - 1, SEEK_SET);
  // A fixed seed gives the same records on each run, so timings of equal record counts can be
  // compared.
  std::mt19937_64 rng(42);
  const char* words[] = {"SMITH J", "Jones A", "NATURE", "Science", "PHYS REV LETT", "J AM CHEM SOC", "1998",
                         "V12",     "P345",    "DOI",    "Lancet",  "CELL",          "brown k",       "2001"};
  std::vector<char> buffer;
  buffer.reserve(1 << 20);
  for (uint64_t r = 0; r < records; ++r) {
    // The blank is the deletion flag that starts a DBF record: not deleted. With the field, a
    // record is 255 bytes.
    std::string rec = " ";
    std::string text;
    int n = int(rng() % 9) + 3;
    for (int i = 0; i < n; ++i) {
      text += words[rng() % (sizeof words / sizeof *words)];
      text += ", ";
    }
    text += std::to_string(rng() % 50000);
    // Pads and never cuts: the longest text is 11 words of 13 characters with their separators and
    // a five-digit number, 11 * 15 + 5 = 170.
    text.resize(254, ' ');
    rec += text;
    buffer.insert(buffer.end(), rec.begin(), rec.end());
    // First reached after 4113 records: 4113 * 255 = 1,048,815 bytes.
    if (buffer.size() >= (1u << 20)) {
      std::fwrite(buffer.data(), 1, buffer.size(), f);
      buffer.clear();
    }
  }
  std::fwrite(buffer.data(), 1, buffer.size(), f);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s RECORDS [DIRECTORY]\n", argv[0]);
    return 2;
  }
  uint64_t records = std::strtoull(argv[1], nullptr, 10);
  std::string dir = argc > 2 ? argv[2] : ".";
  std::filesystem::create_directories(dir);
  // From here on the relative file names resolve in the chosen directory.
  std::filesystem::current_path(dir);
  rankfreq::runtime::setErrorHandler([](rankfreq::runtime::ErrorInfo& info) {
    std::fprintf(stderr, "%s\n", rankfreq::runtime::errorMessageLine(info).c_str());
    std::exit(1);
    // Never reached; it gives the lambda its return type.
    return Value();
  });
  table::registerTableDrivers();
  ntx::registerNtxDriver();

  table::Structure structure = {
      {Value::character("CR"), Value::character("C"), Value::integer(254), Value::integer(0)}};
  // The order matters: writeRecords() opens the file that DBCREATE makes.
  if (!table::DBCREATE(Value::character("bench_cr"), structure) || !writeRecords("bench_cr.dbf", records)) {
    std::fprintf(stderr, "cannot write the table\n");
    return 1;
  }
  // Taken after the records are written, so the write buffer is already in this figure.
  long before = peakResidentKiB();
  table::DBUSEAREA(Value::logical(true), Value(), Value::character("bench_cr"));
  rankfreq::runtime::Block key;
  key.text = "upper(cr)";
  key.procedure = "BENCH";
  // The same expression as key.text in compiled form; change the two together, along with the text
  // passed to DBCREATEINDEX.
  key.fn = [] { return rankfreq::runtime::UPPER(table::FIELDGET("CR")); };
  auto start = std::chrono::steady_clock::now();
  ntx::DBCREATEINDEX(Value::character("cr"), Value::character("upper(cr)"), key);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long peak = peakResidentKiB();
  table::DBCLOSEALL();
  std::printf("records %llu  create %.2f s  peak RSS %.1f MiB (before creation %.1f MiB)  cr.ntx %llu bytes\n",
              static_cast<unsigned long long>(records), seconds, peak / 1024.0, before / 1024.0,
              static_cast<unsigned long long>(std::filesystem::file_size("cr.ntx")));
  // Reached only on success: an error exits in the handler and leaves the files behind.
  std::filesystem::remove("bench_cr.dbf");
  std::filesystem::remove("cr.ntx");
  return 0;
}
