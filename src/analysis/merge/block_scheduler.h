// Clusters the merge's blocks on background workers while the caller
// gathers the next block from the sorted streams. The workers take turns:
// each block handed over goes to the next worker, and the block that worker
// clustered before comes back to the caller (to `done`) at that moment, so
// at most one block per worker is in flight and memory stays bounded by the
// blocks' sizes. A block comes back in the order it was handed over.
//
// With io::testSettings().backgroundWork off, or no thread to be had, a
// block is clustered on the caller's thread as it is handed over, with the
// same results: the work touches only its block (and what its owner leaves
// alone until finish()).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "analysis/merge/block.h"
#include "io/worker.h"

namespace rankfreq::analysis::merge {

class BlockScheduler {
 public:
  using Work = std::function<void(Block&)>;        // clusters a block; may throw
  using Done = std::function<void(const Block&)>;  // takes a clustered block, on the caller's thread

  BlockScheduler(int workers, Work work, Done done);
  // Waits for the workers' work (the owner's state it uses must outlive
  // this object).
  ~BlockScheduler();
  BlockScheduler(const BlockScheduler&) = delete;
  BlockScheduler& operator=(const BlockScheduler&) = delete;

  // Hands `gathered` (a block holding one reference at least) to the next
  // worker and gives `done` the block that worker clustered before, if any;
  // `gathered` comes back empty. A failure of the work is thrown here, when
  // its block comes back.
  void handOver(Block& gathered);
  // Waits for every worker and gives `done` each block still held.
  void finish();

 private:
  struct Slot {
    Block block;                         // the block the worker clusters or has clustered; empty: none
    std::unique_ptr<io::Worker> worker;  // null: clustered on the caller's thread; last, so it stops first
  };
  void run(Block& block);
  void giveBack(Block& block);

  Work work_;
  Done done_;
  Block returned_;                           // a block taken back from a worker, on its way to `done`
  std::vector<std::unique_ptr<Slot>> slots_;  // last: they stop before anything they use goes
  size_t next_ = 0;
};

}  // namespace rankfreq::analysis::merge
