// The pool behind spawn_blocking: threads made on demand up to a cap, reused while idle,
// and left to end on their own after a quiet spell. Jobs beyond the cap wait in order.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace ll::runtime {

class BlockingPool {
 public:
  static constexpr std::size_t kMaxThreads = 512;

  explicit BlockingPool(std::size_t max_threads = kMaxThreads,
                        std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  // Never joins: idle threads are told to leave, queued jobs still run, and the threads
  // keep the shared state alive until they end.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues `job` and wakes an idle thread, or makes a new one below the cap. A job that
  // throws is stopped there (the caller wraps jobs that need their failure). False when
  // no thread exists or could be made to run it; the job is then dropped. Thread-safe.
  [[nodiscard]] bool submit(std::function<void()> job);

  struct Stats {
    std::size_t threads = 0;       // alive now
    std::size_t peak_threads = 0;  // most ever alive at once
    std::size_t idle = 0;          // waiting for a job
    std::size_t queued = 0;        // jobs not yet taken
  };
  [[nodiscard]] Stats stats() const;

  struct State;  // shared with the threads, which may outlive the pool object

 private:
  std::shared_ptr<State> state_;
};

}  // namespace ll::runtime
