// The task runtime: task_pool (one worker per logical processor), blocking_pool (at most
// 512 threads, made on demand) and timers. Created on first use; lives as long as the process.
#pragma once
#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace ll::runtime {

// Starts `task` detached on task_pool. A task that throws is dropped. Thread-safe.
void spawn(std::function<void()> task);

// Runs `job` on a blocking_pool thread, then `done` on task_pool with its result, or with
// the runtime's description of the failure when the job threw: "task <n> panicked with
// message \"<what>\"" (<n> numbers the jobs of the process). The calling worker is not
// held while the job runs; jobs beyond the pool's 512 threads wait their turn. Thread-safe.
void spawn_blocking(std::function<void()> job,
                    std::function<void(std::expected<void, std::string>)> done);

// Runs `task` on task_pool once `delay` has passed. Thread-safe.
void after(std::chrono::nanoseconds delay, std::function<void()> task);

}  // namespace ll::runtime
