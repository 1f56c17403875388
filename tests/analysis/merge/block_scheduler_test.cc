// Blocks handed to the scheduler come back in the order they went, each
// clustered once: on workers, or on the calling thread when the test
// settings switch background work off; a failure comes back with its block.
#include "analysis/merge/block_scheduler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "io/test_settings.h"

namespace rankfreq::analysis::merge {
namespace {

// A block of one reference whose first record is `number`.
Block numbered(uint32_t number) {
  Block block;
  const uint8_t stored[] = {'1', '9', '9', '0', 'X'};
  block.add(stored, 4, 1, number);
  return block;
}

TEST(BlockScheduler, GivesBackEveryBlockInTurnOnWorkersOrOnTheCallingThread) {
  for (const bool background : {true, false}) {
    SCOPED_TRACE(background ? "workers" : "calling thread");
    io::TestSettings settings;
    settings.backgroundWork = background;
    io::ScopedTestSettings scoped(settings);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<uint32_t> order;
    std::vector<bool> onCaller;
    {
      BlockScheduler scheduler(
          2, [&](Block& block) { block.records.push_back(std::this_thread::get_id() == caller ? 1 : 0); },
          [&](const Block& block) {
            order.push_back(block.references[0].firstRecord);
            onCaller.push_back(block.records.at(0) == 1);
          });
      for (uint32_t i = 0; i < 5; ++i) {
        Block block = numbered(i);
        scheduler.handOver(block);
        EXPECT_TRUE(block.references.empty());
      }
      scheduler.finish();
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(onCaller, std::vector<bool>(5, !background));
  }
}

TEST(BlockScheduler, AFailureComesBackWithItsBlock) {
  for (const bool background : {true, false}) {
    SCOPED_TRACE(background ? "workers" : "calling thread");
    io::TestSettings settings;
    settings.backgroundWork = background;
    io::ScopedTestSettings scoped(settings);
    std::vector<uint32_t> done;
    BlockScheduler scheduler(
        2,
        [](Block& block) {
          if (block.references[0].firstRecord == 1) throw std::runtime_error("block 1");
        },
        [&](const Block& block) { done.push_back(block.references[0].firstRecord); });
    Block zero = numbered(0), one = numbered(1), two = numbered(2), three = numbered(3);
    scheduler.handOver(zero);
    scheduler.handOver(one);
    scheduler.handOver(two);  // block 0 comes back
    EXPECT_THROW(scheduler.handOver(three), std::runtime_error);
    EXPECT_EQ(done, (std::vector<uint32_t>{0}));
  }
}

}  // namespace
}  // namespace rankfreq::analysis::merge
