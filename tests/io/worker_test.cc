// The worker runs what it is handed on a thread of its own, one piece at a
// time with at most one waiting; background jobs report their failures on
// the calling thread, at a settle or through the run time's hook, in the
// same order with the worker switched off; test settings restore what was in
// force before them.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "io/background_job.h"
#include "io/test_settings.h"
#include "io/worker.h"
#include "runtime/background_work.h"

namespace rankfreq::io {
namespace {

TEST(Worker, RunsOnItsOwnThreadOneAtATimeWithOneWaiting) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> ranOn;
  std::vector<int> order;
  Worker worker;
  ASSERT_TRUE(worker.post([&] {
    ranOn.set_value(std::this_thread::get_id());
    released.wait();
    order.push_back(1);
  }));
  EXPECT_NE(ranOn.get_future().get(), std::this_thread::get_id());
  EXPECT_TRUE(worker.busy());
  ASSERT_TRUE(worker.post([&] { order.push_back(2); }));
  // A third while the second still waits is not taken, and left as it was.
  Worker::Work third = [&] { order.push_back(3); };
  EXPECT_FALSE(worker.post(std::move(third)));
  EXPECT_TRUE(third != nullptr);
  release.set_value();
  worker.wait();
  EXPECT_FALSE(worker.busy());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Worker, EndingRunsWhatWaits) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::vector<int> order;
  {
    Worker worker;
    ASSERT_TRUE(worker.post([&] {
      started.set_value();
      released.wait();
      order.push_back(1);
    }));
    started.get_future().wait();
    ASSERT_TRUE(worker.post([&] { order.push_back(2); }));
    release.set_value();
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(TestSettings, EachScopeRestoresWhatWasInForceBeforeIt) {
  const TestSettings defaults = testSettings();
  EXPECT_TRUE(defaults.batchIo);
  EXPECT_TRUE(defaults.backgroundWork);
  EXPECT_EQ(defaults.recordCacheOwnShare, -1);
  {
    TestSettings outer;
    outer.sortRunBytes = 4096;
    const ScopedTestSettings outerScope(outer);
    {
      TestSettings inner = testSettings();
      inner.backgroundWork = false;
      const ScopedTestSettings innerScope(inner);
      EXPECT_FALSE(testSettings().backgroundWork);
      EXPECT_EQ(testSettings().sortRunBytes, 4096u);
    }
    EXPECT_TRUE(testSettings().backgroundWork);
    EXPECT_EQ(testSettings().sortRunBytes, 4096u);
  }
  EXPECT_EQ(testSettings().sortRunBytes, 0u);
}

// Jobs that fail with their number as the code, each report recording it
// and saying the work can go on unless the code is `fatal`.
class BackgroundJobTest : public ::testing::Test {
 protected:
  BackgroundJob::Work failing(int code) {
    return [code]() -> std::optional<int> { return code; };
  }
  BackgroundJob::Report recording(int fatal = -1) {
    return [this, fatal](int code) {
      reported.push_back(code);
      return code != fatal;
    };
  }
  std::vector<int> reported;
};

// With the worker on and off.
class BackgroundJobModes : public BackgroundJobTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BackgroundJobModes, FailuresAreReportedOnTheCallingThreadInOrder) {
  TestSettings settings;
  settings.backgroundWork = GetParam();
  const ScopedTestSettings scope(settings);
  BackgroundJob job;
  ASSERT_TRUE(job.start(failing(1), recording()));
  // The next start settles the first job, reporting its failure first.
  ASSERT_TRUE(job.start([]() -> std::optional<int> { return std::nullopt; }, recording()));
  ASSERT_TRUE(job.start(failing(2), recording()));
  EXPECT_TRUE(job.settle());
  EXPECT_FALSE(job.busy());
  EXPECT_EQ(reported, (std::vector<int>{1, 2}));
  // A failure after which the work cannot go on: the call that reports it
  // (the start itself with the worker off, else the settle) says so.
  const bool started = job.start(failing(3), recording(3));
  const bool settled = job.settle();
  EXPECT_EQ(started, GetParam());
  EXPECT_FALSE(settled && started);
  EXPECT_EQ(reported, (std::vector<int>{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Threaded, BackgroundJobModes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OnAWorker" : "AtOnce";
                         });

// The work runs on the worker but is let go of on the thread that started
// it, by the settle: a worker whose work allocates nothing makes no call to
// the allocator of its own (each thread that does takes a malloc arena,
// whose pages stay resident).
TEST_F(BackgroundJobTest, TheWorkIsLetGoOfOnTheStartingThreadBySettling) {
  struct Probe {
    std::thread::id* endedOn;
    ~Probe() { *endedOn = std::this_thread::get_id(); }
  };
  std::thread::id ranOn;
  std::thread::id endedOn;
  BackgroundJob job;
  std::shared_ptr<Probe> probe(new Probe{&endedOn});
  ASSERT_TRUE(job.start(
      [probe = std::move(probe), &ranOn]() -> std::optional<int> {
        ranOn = std::this_thread::get_id();
        return std::nullopt;
      },
      recording()));
  EXPECT_TRUE(job.settle());
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(endedOn, std::this_thread::get_id());
  EXPECT_TRUE(reported.empty());
}

TEST_F(BackgroundJobTest, TheRunTimeHookSettlesEveryLiveJobBeforeAReport) {
  {
    BackgroundJob first;
    BackgroundJob second;
    ASSERT_TRUE(first.start(failing(5), recording()));
    ASSERT_TRUE(second.start(failing(6), recording(6)));
    // Oldest first; the failure the work cannot go on after ends the
    // interrupted operation.
    EXPECT_THROW(runtime::settleBackgroundWork(), BackgroundFailure);
    EXPECT_EQ(reported, (std::vector<int>{5, 6}));
    // Abandoning drops a failure unreported.
    ASSERT_TRUE(first.start(failing(7), recording()));
    EXPECT_FALSE(first.abandon());
    EXPECT_NO_THROW(runtime::settleBackgroundWork());
    EXPECT_EQ(reported, (std::vector<int>{5, 6}));
  }
  // With no job alive the hook is gone.
  ASSERT_TRUE(BackgroundJob().start(failing(8), recording(8)));
  EXPECT_NO_THROW(runtime::settleBackgroundWork());
  EXPECT_EQ(reported, (std::vector<int>{5, 6}));
}

}  // namespace
}  // namespace rankfreq::io
