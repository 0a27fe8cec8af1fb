/*
 * Exercises the process-wide task functions spawn, spawn_blocking and after, along with
 * panic_text. Tasks report back through an Inbox held by shared_ptr, and the test thread waits
 * there for a known number of values. Since each callback owns a share of its inbox, one that runs
 * after a failed test has returned still writes to live memory.
 */
#include "runtime/runtime.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/panic_text.hpp"

namespace ll::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Collects values from pool threads; waits bounded so a lost task fails the test.
template <class T>
struct Inbox {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<T> items;

  void put(T v) {
    std::lock_guard lock(mutex);
    items.push_back(std::move(v));
    cv.notify_all();
  }
  // Returns a copy taken under the lock. After 30 seconds it returns whatever has arrived,
  // possibly fewer than n items, so callers check the size before indexing.
  std::vector<T> wait_for_count(std::size_t n) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, 30s, [&] { return items.size() >= n; });
    return items;
  }
};

TEST(Runtime, BlockingJobResultReachesDoneOffTheJobThread) {
  struct Seen {
    std::thread::id job, done;
    bool ok;
  };
  // The job stores its thread id in job_thread, and the done callback reads it back beside its own
  // id. The test therefore relies on done running after the job has finished.
  auto inbox = std::make_shared<Inbox<Seen>>();
  auto job_thread = std::make_shared<std::thread::id>();
  spawn_blocking([job_thread] { *job_thread = std::this_thread::get_id(); },
                 [inbox, job_thread](std::expected<void, std::string> r) {
                   inbox->put(Seen{*job_thread, std::this_thread::get_id(), r.has_value()});
                 });
  auto got = inbox->wait_for_count(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].ok);
  EXPECT_NE(got[0].job, got[0].done);
}

TEST(Runtime, ThrowingJobGivesThePanicDescription) {
  struct Case {
    const char* name;
    std::function<void()> job;
    const char* pattern;
  };
  // The message of a standard exception is quoted, with a line break turned into a space: "a\nb"
  // reads as "a b". A thrown int carries no message, so the text ends after "panicked".
  const Case cases[] = {
      {"std_exception", [] { throw std::runtime_error("disk on fire"); },
       R"(task \d+ panicked with message "disk on fire")"},
      {"multi_line", [] { throw std::logic_error("a\nb"); },
       R"(task \d+ panicked with message "a b")"},
      {"not_an_exception", [] { throw 42; }, R"(task \d+ panicked)"},
  };
  for (const Case& c : cases) {
    auto inbox = std::make_shared<Inbox<std::expected<void, std::string>>>();
    spawn_blocking(c.job,
                   [inbox](std::expected<void, std::string> r) { inbox->put(std::move(r)); });
    auto got = inbox->wait_for_count(1);
    ASSERT_EQ(got.size(), 1u) << c.name;
    // Must stop the test here, because calling error() on an expected that holds a value is
    // undefined.
    ASSERT_FALSE(got[0].has_value()) << c.name;
    EXPECT_TRUE(std::regex_match(got[0].error(), std::regex(c.pattern)))
        << c.name << ": " << got[0].error();
  }
}

TEST(Runtime, PanicTextNamesTheTask) {
  EXPECT_EQ(panic_text(7, "x"), "task 7 panicked with message \"x\"");
  EXPECT_EQ(panic_text(7, std::nullopt), "task 7 panicked");
}

TEST(Runtime, ThrowingTaskDoesNotStopThePool) {
  auto inbox = std::make_shared<Inbox<int>>();
  // The two throwing tasks have no callback to report to. The test only asks that a task and a
  // timer submitted after them still run, in either order.
  spawn([] { throw std::runtime_error("lost"); });
  after(1ms, [] { throw std::runtime_error("lost too"); });
  spawn([inbox] { inbox->put(1); });
  after(5ms, [inbox] { inbox->put(2); });
  EXPECT_EQ(inbox->wait_for_count(2).size(), 2u);
}

TEST(Runtime, TimersFireInDelayOrderAndNotEarly) {
  struct Fired {
    int delay_ms;
    Clock::duration elapsed;
  };
  auto inbox = std::make_shared<Inbox<Fired>>();
  // Taken before any timer is set, so each elapsed time covers at least the full delay.
  const auto start = Clock::now();
  // Submitted out of order, so that arrival by delay cannot be mistaken for arrival by submission.
  for (int delay_ms : {150, 50, 100, 0}) {
    after(std::chrono::milliseconds(delay_ms), [inbox, start, delay_ms] {
      inbox->put(Fired{delay_ms, Clock::now() - start});
    });
  }
  auto got = inbox->wait_for_count(4);
  ASSERT_EQ(got.size(), 4u);
  const int order[] = {0, 50, 100, 150};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].delay_ms, order[i]);
    // Only a lower bound is checked, as a busy machine may run a timer late by any amount.
    EXPECT_GE(got[i].elapsed, std::chrono::milliseconds(got[i].delay_ms));
  }
}

TEST(Runtime, TimerLeavesTheWorkersFree) {
  // With every worker a waiting timer, a spawned task still runs at once.
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  auto inbox = std::make_shared<Inbox<int>>();
  for (unsigned i = 0; i < workers * 2; ++i) after(10s, [] {});
  spawn([inbox] { inbox->put(1); });
  EXPECT_EQ(inbox->wait_for_count(1).size(), 1u);
}

TEST(Runtime, OneWorkerPerLogicalProcessor) {
  // Every worker must be busy at once for these tasks to meet; one worker fewer and they
  // time out.
  const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
  struct Meeting {
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t arrived = 0;
    std::size_t met = 0;
  };
  auto m = std::make_shared<Meeting>();
  auto inbox = std::make_shared<Inbox<bool>>();
  for (std::size_t i = 0; i < workers; ++i) {
    spawn([m, inbox, workers] {
      std::unique_lock lock(m->mutex);
      ++m->arrived;
      m->cv.notify_all();
      // Waiting releases the mutex, which lets the next task arrive. The 10 seconds are shorter
      // than the inbox's 30, so a failed meeting is reported as false rather than as missing
      // values.
      const bool all = m->cv.wait_for(lock, 10s, [&] { return m->arrived == workers; });
      lock.unlock();
      inbox->put(all);
    });
  }
  auto got = inbox->wait_for_count(workers);
  ASSERT_EQ(got.size(), workers);
  for (bool all : got) EXPECT_TRUE(all);
}

TEST(Runtime, SpawnFromManyThreads) {
  constexpr int kThreads = 16;
  constexpr int kPerThread = 250;
  auto inbox = std::make_shared<Inbox<int>>();
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([inbox, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Gives each task its own number from 0 to 3999; thread 3 at i = 7 sends 757. Even i go
        // through spawn, odd i through the done callback of an empty blocking job.
        const int v = t * kPerThread + i;
        if (i % 2 == 0) {
          spawn([inbox, v] { inbox->put(v); });
        } else {
          spawn_blocking([] {},
                         [inbox, v](std::expected<void, std::string> r) {
                           if (r) inbox->put(v);
                         });
        }
      }
    });
  }
  for (auto& s : senders) s.join();
  auto got = inbox->wait_for_count(kThreads * kPerThread);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::sort(got.begin(), got.end());
  // After sorting, position i must hold i, which rules out both a lost and a repeated task.
  for (int i = 0; i < kThreads * kPerThread; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace ll::runtime
