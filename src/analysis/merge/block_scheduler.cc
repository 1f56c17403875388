#include "analysis/merge/block_scheduler.h"

#include <exception>
#include <system_error>
#include <utility>

#include "io/test_settings.h"

namespace rankfreq::analysis::merge {

BlockScheduler::BlockScheduler(int workers, Work work, Done done) : work_(std::move(work)), done_(std::move(done)) {
  for (int i = 0; i < workers; ++i) {
    auto slot = std::make_unique<Slot>();
    if (io::testSettings().backgroundWork) {
      try {
        slot->worker = std::make_unique<io::Worker>();
      } catch (const std::system_error&) {
        slot->worker.reset();  // no thread to be had: blocks are clustered here
      }
    }
    slots_.push_back(std::move(slot));
  }
}

BlockScheduler::~BlockScheduler() {
  for (const std::unique_ptr<Slot>& slot : slots_)
    if (slot->worker) slot->worker->wait();
}

// Runs where no exception may leave: a failure waits in the block until it
// comes back.
void BlockScheduler::run(Block& block) {
  try {
    work_(block);
  } catch (...) {
    block.failure = std::current_exception();
  }
}

void BlockScheduler::giveBack(Block& block) {
  if (block.failure) std::rethrow_exception(block.failure);
  done_(block);
}

void BlockScheduler::handOver(Block& gathered) {
  Slot& slot = *slots_[next_];
  next_ = (next_ + 1) % slots_.size();
  if (slot.worker) slot.worker->wait();
  std::swap(slot.block, returned_);
  std::swap(slot.block, gathered);
  if (slot.worker) {
    slot.worker->post([this, &slot] { run(slot.block); });
  } else {
    run(slot.block);
  }
  // A block handed over holds a reference at least; an empty one is none.
  if (!returned_.references.empty()) giveBack(returned_);
  returned_.clear();
}

void BlockScheduler::finish() {
  // From the slot handed over longest ago.
  for (size_t k = 0; k < slots_.size(); ++k) {
    Slot& slot = *slots_[(next_ + k) % slots_.size()];
    if (slot.worker) slot.worker->wait();
    if (!slot.block.references.empty()) giveBack(slot.block);
    slot.block.clear();
  }
}

}  // namespace rankfreq::analysis::merge
