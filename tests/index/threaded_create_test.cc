// Index creation with its worker threads ends every way exactly as it does
// with everything on one thread: the same errors in the same order, the
// same files, no sort file left, whether a write fails (the sort file, the
// index file), a key fails, or the run is cancelled while a spill is in
// flight. So does a creation whose index leaves the page cache behind the
// writer as it goes, and a walk through that index finds every entry.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "index_test_support.h"
#include "io/test_settings.h"
#include "runtime/background_work.h"
#include "runtime/work_poll.h"

namespace rankfreq::index::testing {
namespace {

struct Cancelled {};

struct Fault {
  const char* name;
  uint64_t fileSizeLimit;  // RLIMIT_FSIZE during the creation, 0 = none
  uint32_t badKeyRecord;   // this record's key is of no key type, 0 = none
  int cancelAtPoll;        // the work poller cancels at this poll, 0 = never
};

struct Outcome {
  std::vector<std::string> errors;  // one line per error, in order
  std::string ended;                // "done", "failed", "quit", "cancelled"
  std::string index;                // bytes of the index file afterwards
  bool tempEmpty = false;
  std::string controlling;  // the area's controlling order afterwards
  bool operator==(const Outcome& o) const {
    return errors == o.errors && ended == o.ended && index == o.index && tempEmpty == o.tempEmpty &&
           controlling == o.controlling;
  }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << o.ended << ", " << o.index.size() << " index bytes, temp " << (o.tempEmpty ? "empty" : "NOT EMPTY")
     << ", order '" << o.controlling << "'";
  for (const std::string& e : o.errors) os << "\n  " << e;
  return os;
}

constexpr int kRecords = 12000;

class ThreadedCreateTest : public IndexTestWithPrivateTemp, public ::testing::WithParamInterface<Fault> {
 protected:
  void SetUp() override {
    IndexTestWithPrivateTemp::SetUp();
    io::TestSettings small;
    // Runs of 4 KiB: about a hundred entries each, so this table spills
    // over a hundred runs and the worker is busy through the whole read.
    small.sortRunBytes = 4096;
    // Batches of four pages: the index passes through the tree writer's
    // queue about a hundred and fifty times, eight batches at most waiting.
    small.treeBatchPages = 4;
    smallRuns_.emplace(small);
    createTable("refs", {field("T", "C", 40)});
    for (int i = 1; i <= kRecords; ++i) {
      ASSERT_TRUE(table::DBAPPEND());
      char text[32];
      std::snprintf(text, sizeof text, "ref %05d", (i * 7919) % 9973);
      ASSERT_TRUE(table::FIELDPUT("T", Value::character(text)));
    }
    table::DBCOMMIT();
  }
  void TearDown() override {
    smallRuns_.reset();
    runtime::setWorkPoller(nullptr);
    IndexTestWithPrivateTemp::TearDown();
  }

  Outcome create(const Fault& fault, bool threaded) {
    io::TestSettings settings = io::testSettings();
    settings.backgroundWork = threaded;
    const io::ScopedTestSettings scope(settings);
    errors.clear();
    DBCLEARINDEX();
    std::remove("k.ntx");
    runtime::detail::workCounter = 0;
    int polls = 0;
    runtime::setWorkPoller([&polls, &fault] {
      if (++polls == fault.cancelAtPoll) {
        // What the console's cancel does before its report.
        runtime::settleBackgroundWork();
        throw Cancelled{};
      }
    });
    // Not a bare field name, so every key comes from the block.
    runtime::Block key = fieldBlock(
        "T", "key(t)", [&fault](Value v) { return table::RECNO() == int64_t(fault.badKeyRecord) ? Value() : v; });
    Outcome out;
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    if (fault.fileSizeLimit != 0) {
      struct rlimit limited = saved;
      limited.rlim_cur = fault.fileSizeLimit;
      ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    try {
      DBCREATEINDEX(Value::character("k"), Value::character("key(t)"), key);
      out.ended = "done";
    } catch (const QuitRequested&) {
      out.ended = "quit";
    } catch (const Cancelled&) {
      out.ended = "cancelled";
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    runtime::setWorkPoller(nullptr);
    for (const runtime::ErrorInfo& e : errors) {
      std::string file = std::filesystem::path(e.fileName).filename().string();
      // The sort file's name is new every time.
      if (file.rfind("rfsort", 0) == 0) file = "<sort file>";
      out.errors.push_back(std::to_string(e.genCode) + "/" + std::to_string(e.subCode) + " " + e.description + ": " +
                           file + " (" + std::to_string(e.osCode) + ")");
    }
    std::ifstream in("k.ntx", std::ios::binary);
    out.index.assign(std::istreambuf_iterator<char>(in), {});
    out.tempEmpty = tempDirEmpty();
    out.controlling = ORDSETFOCUS();
    if (out.ended == "done" && !errors.empty()) out.ended = "failed";
    return out;
  }

  std::optional<io::ScopedTestSettings> smallRuns_;
};

TEST_P(ThreadedCreateTest, EndsAsWithOneThread) {
  ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
  const Fault& fault = GetParam();
  const Outcome single = create(fault, false);
  const Outcome threaded = create(fault, true);
  EXPECT_EQ(threaded, single);
  if (getenv("SHOW_OUTCOME")) std::cerr << fault.name << ": " << threaded << "\n";
  EXPECT_TRUE(threaded.tempEmpty);
  // Past 8 KiB the writer keeps 16 KiB cached; the index's last pages,
  // rewritten when the right edge is repaired, may have left already.
  io::TestSettings dropping = io::testSettings();
  dropping.dropBehindStart = 8 * 1024;
  dropping.dropBehindLag = 16 * 1024;
  const io::ScopedTestSettings scope(dropping);
  EXPECT_EQ(create(fault, true), single) << "dropping behind the writer";
  if (fault.fileSizeLimit == 0 && fault.badKeyRecord == 0 && fault.cancelAtPoll == 0) {
    EXPECT_EQ(threaded.ended, "done");
    EXPECT_EQ(threaded.controlling, "K");
    // And the walk, which drops behind its reads, sees every entry in order.
    int entries = 0;
    std::string previous;
    for (table::DBGOTOP(); !table::EOF_(); table::DBSKIP(Value::integer(1)), ++entries) {
      std::string key(table::FIELDGET("T").text());
      EXPECT_LE(previous, key) << "entry " << entries;
      previous = key;
    }
    EXPECT_EQ(entries, kRecords);
  } else {
    EXPECT_NE(threaded.ended, "done");
  }
}

const Fault kFaults[] = {
    {"none", 0, 0, 0},
    // The sort file reaches the limit while the table is still being read.
    {"sort_file_full", 24 * 1024, 0, 0},
    // The sort file fits; the index file does not: every later batch fails
    // too, each reported and passed over.
    {"index_file_full", 400 * 1024, 0, 0},
    // A key fails while the previous run is being spilled.
    {"bad_key", 0, 5000, 0},
    // A key fails after a spill that failed: only the spill is reported.
    // (Runs hold 93 entries of 15 bytes in the sort file: the sixth spill,
    // handed over at record 559, passes 8 KiB, so with threads the key of
    // record 600 fails while that spill is still to be settled.)
    {"bad_key_after_full_sort_file", 8 * 1024, 600, 0},
    // The key of record 559 is read before its run is full: it fails first.
    {"bad_key_before_full_sort_file", 8 * 1024, 559, 0},
    // A cancel in the middle of the read.
    {"cancel", 0, 0, 2},
    // A cancel just after a spill that failed (the 44th, handed over at
    // record 4093, passes 60,000 bytes; the poll comes at record 4096): the
    // spill's error comes first.
    {"cancel_after_full_sort_file", 60000, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Faults, ThreadedCreateTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rankfreq::index::testing
