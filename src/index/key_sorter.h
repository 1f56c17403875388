// External sort of (key, record number) entries for index creation.
//
// Entries arrive in record-number order. They are gathered into runs of b
// entries, each run sorted stably; when more than one run is needed, runs are
// spilled to a temporary file and merged. Equal keys come out in
// record-number order: the sort is stable and, in the merge, ties go to the
// lower run, which holds the lower records.
//
// Two run buffers: while a worker sorts and spills one run (BackgroundJob),
// the main thread fills the other; the worker's failures are reported on the
// main thread where one thread would have met them. Comparisons look at an
// 8-byte prefix of each key, read as one big-endian number, before they
// compare the rest. A spilled key is stored as the bytes it does not share
// with the key before it in its run, without its trailing blanks; the merge
// builds it back from the key before it.
//
// Memory is bounded by two runs of b entries with their sort items (b is
// what fits in kRunBytes, at most n), about 2 x kRunBytes whatever the key
// width; nothing is allocated per key. The temporary file is created with mkstemp in the
// system temporary directory and unlinked at once, so it disappears on every
// way out, a crash included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/background_job.h"

namespace rankfreq::index {

// Bytes of one run: its entries and what sorting them takes.
inline constexpr uint64_t kRunBytes = 8u << 20;
// Bytes a run entry costs besides the entry: its sort item and the stable
// sort's scratch item.
inline constexpr uint64_t kSortBytesPerEntry = 32;

// Run size b for n entries of `entrySize` bytes (key width + 4): as many as
// fit in kRunBytes (or io::TestSettings::sortRunBytes, so that small tables
// spill) with their sort, at most n, at least 1.
uint64_t runSizeFor(uint64_t recordCount, int entrySize);

class KeySorter {
 public:
  struct Options {
    int keyWidth = 0;
    uint64_t recordCount = 0;
    bool descending = false;
    bool recordOrdering = false;   // equal keys ordered by record number
    uint64_t runSizeOverride = 0;  // tests: force small runs (at least sqrt(n))
  };

  explicit KeySorter(const Options& options);
  ~KeySorter();
  KeySorter(const KeySorter&) = delete;
  KeySorter& operator=(const KeySorter&) = delete;

  // Adds one entry; false when spilling a run failed (the error was raised).
  bool add(const uint8_t* key, uint32_t record);
  // Ends the input; false on a failure (raised).
  bool finish();
  // The next entry in order; false at the end or on a failure (see failed()).
  bool next(const uint8_t*& key, uint32_t& record);
  bool failed() const { return failed_; }

  uint64_t runSize() const { return runSize_; }
  int runCount() const { return int(runs_.size()); }
  // Name the temporary file had (empty while none was made).

 private:
  struct SortItem {
    uint64_t prefix;  // first 8 key bytes, big-endian
    uint32_t index;   // entry in its buffer
  };
  struct Run {
    uint64_t offset = 0;     // next byte to read in the temporary file
    uint64_t bytesLeft = 0;  // in the file
    uint64_t keys = 0;
    uint8_t* buffer = nullptr;  // bytes read from the file, not yet parsed
    size_t capacity = 0;
    size_t filled = 0;
    size_t position = 0;
    uint8_t* current = nullptr;  // the run's current entry, blanks restored
    uint64_t prefix = 0;
  };

  uint8_t* entryAt(uint8_t* base, uint64_t i) const { return base + i * entrySize_; }
  uint64_t prefixOf(const uint8_t* key) const;
  // Key order (prefix first), reversed for a descending order; 0 when equal.
  int compareKeys(uint64_t prefixA, const uint8_t* a, uint64_t prefixB, const uint8_t* b) const;
  void sortBuffer(uint8_t* base, uint64_t count, std::vector<SortItem>& items) const;
  // Worker side: sorts a full buffer and appends it to the temporary file.
  std::optional<int> writeRun(uint8_t* base, uint64_t count, std::vector<SortItem>& items, Run& run);
  bool handOff();
  bool createTemp();
  bool refill(Run& run);
  // Parses the run's next entry into `current`; false at the run's end or
  // on a read failure (then failed_ is set).
  bool advance(Run& run);
  bool runBefore(int a, int b) const;
  void placeRun(int run);

  Options options_;
  int entrySize_ = 0;
  uint64_t runSize_ = 0;
  std::unique_ptr<uint8_t[]> pool_;     // two buffers of b entries
  uint8_t* filling_ = nullptr;          // the buffer the main thread fills
  uint8_t* spilling_ = nullptr;         // the buffer the worker may hold
  std::vector<SortItem> fillItems_;     // sort of the filled buffer
  std::vector<SortItem> spillItems_;    // the worker's
  std::unique_ptr<uint8_t[]> current_;  // one current entry per run (merge)
  uint64_t inRun_ = 0;
  std::vector<Run> runs_;
  std::vector<int> runOrder_;
  bool merging_ = false;
  bool inMemory_ = false;
  uint64_t memoryPosition_ = 0;
  int tempFd_ = -1;
  std::string tempName_;
  int pendingAdvance_ = -1;
  uint64_t added_ = 0;
  uint64_t emitted_ = 0;
  bool failed_ = false;
  uint64_t fileEnd_ = 0;  // bytes spilled so far
  // Last member: destroyed first, so the worker stops before anything it
  // uses goes away.
  std::unique_ptr<io::BackgroundJob> job_;
};

}  // namespace rankfreq::index
