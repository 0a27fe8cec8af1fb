#include "runtime/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include "runtime/blocking_pool.hpp"
#include "runtime/panic_text.hpp"

namespace ll::runtime {
namespace {

class Runtime {
 public:
  Runtime() : tasks_(std::max(1u, std::thread::hardware_concurrency())) {}

  asio::thread_pool& tasks() { return tasks_; }
  BlockingPool& blocking() { return blocking_; }
  std::uint64_t next_task_id() { return next_id_.fetch_add(1, std::memory_order_relaxed); }

 private:
  asio::thread_pool tasks_;
  BlockingPool blocking_;
  std::atomic<std::uint64_t> next_id_{1};
};

// Made on first use and never destroyed: the process ends with its tasks still running,
// and joining the workers at exit could wait forever on a job.
Runtime& runtime() {
  static Runtime* const instance = new Runtime();
  return *instance;
}

// A throw out of a pool handler would end the process; a detached task has nobody to
// tell, so it is dropped.
void run_guarded(const std::function<void()>& task) noexcept {
  try {
    task();
  } catch (...) {
  }
}

}  // namespace

void spawn(std::function<void()> task) {
  asio::post(runtime().tasks(), [task = std::move(task)] { run_guarded(task); });
}

void spawn_blocking(std::function<void()> job,
                    std::function<void(std::expected<void, std::string>)> done) {
  Runtime& rt = runtime();
  struct Pending {
    std::uint64_t id;
    std::function<void()> job;
    std::function<void(std::expected<void, std::string>)> done;
  };
  auto pending =
      std::make_shared<Pending>(Pending{rt.next_task_id(), std::move(job), std::move(done)});

  auto finish = [&rt](std::shared_ptr<Pending> p, std::expected<void, std::string> result) {
    asio::post(rt.tasks(), [p = std::move(p), result = std::move(result)] {
      run_guarded([&] { p->done(result); });
    });
  };

  const bool started = rt.blocking().submit([pending, finish] {
    std::expected<void, std::string> result;
    try {
      pending->job();
    } catch (const std::exception& e) {
      result = std::unexpected(panic_text(pending->id, e.what()));
    } catch (...) {
      result = std::unexpected(panic_text(pending->id, std::nullopt));
    }
    pending->job = nullptr;  // the job's captures go on its own thread, before the answer
    finish(pending, std::move(result));
  });
  if (!started) finish(pending, std::unexpected(failed_to_start_text(pending->id)));
}

void after(std::chrono::nanoseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(
      runtime().tasks().get_executor(),
      std::chrono::duration_cast<asio::steady_timer::duration>(delay));
  // The handler owns the timer, so nothing else has to keep it alive while it waits.
  timer->async_wait([timer, task = std::move(task)](const std::error_code&) { run_guarded(task); });
}

}  // namespace ll::runtime
