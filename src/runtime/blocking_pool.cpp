#include "runtime/blocking_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace ll::runtime {

struct BlockingPool::State {
  std::size_t max_threads;
  std::chrono::milliseconds idle_timeout;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  std::size_t threads = 0;
  std::size_t peak_threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
};

namespace {

void worker_loop(const std::shared_ptr<BlockingPool::State>& s) {
  std::unique_lock lock(s->mutex);
  for (;;) {
    if (s->queue.empty()) {
      if (s->stopping) break;
      ++s->idle;
      const bool woken =
          s->wake.wait_for(lock, s->idle_timeout, [&] { return !s->queue.empty() || s->stopping; });
      --s->idle;
      if (!woken || s->queue.empty()) break;
    }
    std::function<void()> job = std::move(s->queue.front());
    s->queue.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // The runtime wraps jobs that report; a bare one that throws must not end the process.
    }
    job = nullptr;  // its captures are released outside the lock
    lock.lock();
  }
  --s->threads;
}

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : state_(std::make_shared<State>()) {
  state_->max_threads = std::max<std::size_t>(1, max_threads);
  state_->idle_timeout = idle_timeout;
}

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
}

bool BlockingPool::submit(std::function<void()> job) {
  std::unique_lock lock(state_->mutex);
  state_->queue.push_back(std::move(job));
  // Each idle thread takes one job; a notified thread still counts as idle until it wakes,
  // so a burst of submits makes new threads rather than piling onto one sleeper.
  if (state_->idle >= state_->queue.size()) {
    lock.unlock();
    state_->wake.notify_one();
    return true;
  }
  if (state_->threads >= state_->max_threads) return true;  // waits for a thread to come free
  ++state_->threads;
  state_->peak_threads = std::max(state_->peak_threads, state_->threads);
  try {
    std::thread(worker_loop, state_).detach();
  } catch (const std::system_error&) {
    --state_->threads;
    if (state_->threads == 0) {
      // Nobody would ever take it.
      state_->queue.pop_back();
      return false;
    }
  }
  return true;
}

BlockingPool::Stats BlockingPool::stats() const {
  std::lock_guard lock(state_->mutex);
  return Stats{state_->threads, state_->peak_threads, state_->idle, state_->queue.size()};
}

}  // namespace ll::runtime
