// External sort of (key, record number) entries for index creation.
//
// Entries arrive in record-number order. They are gathered into runs of b
// entries, each run sorted with a stable merge sort; when more than one run
// is needed, runs are spilled to a temporary file and merged. Equal keys come
// out in record-number order: the sort is stable and, in the merge, ties go
// to the lower run, which holds the lower records.
//
// Memory is bounded by the pool of 2b entries (b grows with the square root
// of the record count) plus one 4-byte index per pooled entry; nothing is
// allocated per key. The temporary file is created with mkstemp in the
// system temporary directory and unlinked at once, so it disappears on every
// way out, a crash included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rankfreq::index {

// Run size b for n entries of `entrySize` bytes (key width + 4), before the
// memory probe.
uint64_t runSizeFor(uint64_t recordCount, int entrySize);

class KeySorter {
 public:
  struct Options {
    int keyWidth = 0;
    uint64_t recordCount = 0;
    bool descending = false;
    bool recordOrdering = false;  // equal keys ordered by record number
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
  const std::string& tempName() const { return tempName_; }

 private:
  struct Run {
    uint64_t offset = 0;   // next byte to read in the temporary file
    uint64_t leftInFile = 0;
    uint64_t inBuffer = 0;
    uint64_t position = 0;
    uint8_t* buffer = nullptr;
    uint64_t capacity = 0;  // entries
  };

  uint8_t* entryAt(uint8_t* base, uint64_t i) const { return base + i * entrySize_; }
  int compareEntries(const uint8_t* a, const uint8_t* b) const;
  void sortRun();
  bool spillRun();
  bool createTemp();
  bool refill(Run& run);
  bool runBefore(int a, int b);
  void placeRun(int run);

  Options options_;
  int entrySize_ = 0;
  uint64_t runSize_ = 0;
  std::unique_ptr<uint8_t[]> pool_;   // 2b entries
  std::vector<uint32_t> order_;        // sorted positions of the current run
  std::vector<uint32_t> scratch_;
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
};

}  // namespace rankfreq::index
