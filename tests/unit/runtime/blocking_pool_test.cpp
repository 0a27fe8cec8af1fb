/*
 * Exercises the thread cap, thread reuse, idle exit and exception handling of BlockingPool. The
 * cap test holds jobs inside a shared Gate so that the pool's counts stand still while they are
 * read; the other tests poll with short sleeps and a bounded number of tries.
 */
#include "runtime/blocking_pool.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace ll::runtime {
namespace {

using namespace std::chrono_literals;

// A gate that jobs wait on until the test opens it, and a count of jobs that got in.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::size_t inside = 0;
  std::size_t peak_inside = 0;
  std::size_t finished = 0;

  // Both changes of the counts notify, because the test thread waits on the same condition
  // variable as the jobs. Once open is set it stays set, so jobs that start later pass straight
  // through.
  void enter_and_wait() {
    std::unique_lock lock(mutex);
    ++inside;
    peak_inside = std::max(peak_inside, inside);
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    --inside;
    ++finished;
    cv.notify_all();
  }
  // Waits (bounded, so a fault fails instead of hanging) until `pred` holds.
  template <class Pred>
  bool wait_until(Pred pred) {
    std::unique_lock lock(mutex);
    // pred runs with the mutex held, so it may read the gate's fields but must not lock the mutex
    // again.
    return cv.wait_for(lock, 30s, pred);
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

TEST(BlockingPool, JobsBeyondTheCapWaitAndNeverMakeMoreThreads) {
  constexpr std::size_t kJobs = BlockingPool::kMaxThreads + 88;
  auto gate = std::make_shared<Gate>();
  BlockingPool pool;
  for (std::size_t i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(pool.submit([gate] { gate->enter_and_wait(); }));
  }
  ASSERT_TRUE(gate->wait_until([&] { return gate->inside == BlockingPool::kMaxThreads; }));
  // Give any wrongly made extra thread the chance to pick up a queued job.
  std::this_thread::sleep_for(50ms);
  {
    std::lock_guard lock(gate->mutex);
    EXPECT_EQ(gate->inside, BlockingPool::kMaxThreads);
  }
  BlockingPool::Stats s = pool.stats();
  EXPECT_EQ(s.threads, BlockingPool::kMaxThreads);
  // Every thread is held in the gate, so exactly the 88 surplus jobs are still queued.
  EXPECT_EQ(s.queued, kJobs - BlockingPool::kMaxThreads);

  gate->release();
  ASSERT_TRUE(gate->wait_until([&] { return gate->finished == kJobs; }));
  EXPECT_EQ(gate->peak_inside, BlockingPool::kMaxThreads);
  EXPECT_EQ(pool.stats().peak_threads, BlockingPool::kMaxThreads);
}

TEST(BlockingPool, IdleThreadIsReusedAndLeavesAfterItsQuietSpell) {
  BlockingPool pool(BlockingPool::kMaxThreads, 200ms);
  for (int round = 0; round < 3; ++round) {
    std::atomic<bool> ran{false};
    ASSERT_TRUE(pool.submit([&] { ran = true; }));
    // Waiting for the thread to turn idle matters: a job submitted while it was still finishing
    // could start a second thread and raise peak_threads to 2.
    for (int i = 0; i < 1000 && !(ran && pool.stats().idle == 1); ++i)
      std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(ran);
  }
  EXPECT_EQ(pool.stats().peak_threads, 1u);
  for (int i = 0; i < 3000 && pool.stats().threads != 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(pool.stats().threads, 0u);
}

TEST(BlockingPool, ThrowingJobLeavesThePoolWorking) {
  // With a cap of one, the second job cannot run beside the throwing one, so it shows that the
  // only slot is usable again.
  BlockingPool pool(1);
  std::atomic<bool> ran{false};
  ASSERT_TRUE(pool.submit([] { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(pool.submit([&] { ran = true; }));
  for (int i = 0; i < 5000 && !ran; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace ll::runtime
