// Runs one operation in a child process under an address-space limit and a deadline, and
// reports how it ended: its one outcome line, or the signal or timeout that ended it.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace ll::hostile {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer reserves terabytes of address space: the bound is checked on the peak
// resident size instead, with room for its own bookkeeping.
inline constexpr bool kAddressLimit = false;
inline constexpr std::uint64_t kSanitizerSlack = std::uint64_t{768} << 20;
#else
inline constexpr bool kAddressLimit = true;
inline constexpr std::uint64_t kSanitizerSlack = 0;
#endif

// Address space that is not memory: each thread of an export (at most 8 workers, the splitter
// and a few more) may reserve a 64 MiB malloc arena and an 8 MiB stack without touching them.
// The limit allows for them; callers check the bound itself on the peak resident size.
inline constexpr std::uint64_t kThreadReservations = std::uint64_t{16} * (72 << 20);

struct ChildResult {
  bool finished = false;       // exited normally with the outcome written
  std::string outcome;         // the line the operation returned
  std::string failure;         // how it ended otherwise: "signal 11", "timeout", "exit 3"
  std::uint64_t peak_rss = 0;  // bytes
  double seconds = 0;
};

// `setup_child` runs in the child before the limit is set (it may change the process's view
// of the file system); `op` returns the outcome line.
inline ChildResult run_in_child(std::uint64_t memory_bytes, std::chrono::seconds deadline,
                                const std::function<std::string()>& op,
                                const std::function<void()>& setup_child = {}) {
  ChildResult r;
  int fds[2];
  if (pipe(fds) != 0) {
    r.failure = "pipe failed";
    return r;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (setup_child) setup_child();
    if (kAddressLimit) {
      const rlimit lim{memory_bytes + kThreadReservations, memory_bytes + kThreadReservations};
      setrlimit(RLIMIT_AS, &lim);
    }
    std::string line = op();
    line += '\n';
    for (std::size_t at = 0; at < line.size();) {
      const ssize_t n = write(fds[1], line.data() + at, line.size() - at);
      if (n <= 0) _exit(3);
      at += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    r.failure = "fork failed";
    return r;
  }
  std::string got;
  bool timed_out = false;
  for (;;) {
    const auto left = deadline - (std::chrono::steady_clock::now() - start);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    if (ms <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(ms)) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_rss = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
  if (timed_out) {
    r.failure = "timeout";
  } else if (WIFSIGNALED(status)) {
    r.failure = "signal " + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    r.failure = "exit " + std::to_string(WEXITSTATUS(status));
  } else if (got.empty() || got.back() != '\n') {
    r.failure = "no outcome";
  } else {
    got.pop_back();
    r.finished = true;
    r.outcome = got;
  }
  return r;
}

}  // namespace ll::hostile
