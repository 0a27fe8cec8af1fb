// Measuring harness shared by the benchmarks: each measured piece runs in a child process of
// its own, so that the peak resident size the parent reads back belongs to that piece alone.
// Header-only; the benchmarks include it by its path from bench/.
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "cells/emitter.hpp"

namespace ll::bench {

// Swallows every event: the benchmarks time the work, not the page.
class NullEmitter final : public ll::Emitter {
 public:
  void emit(std::string_view, std::string) override {}
};

struct Run {
  double seconds = 0;      // wall time seen by the parent, fork to reap
  long peak_kb = 0;        // the child's own peak resident size (ru_maxrss, KiB)
  double cpu_seconds = 0;  // user + system time of the child and the children it waited for
  bool ok = false;         // the child exited 0, that is `fn` returned true
  std::string output;      // what `fn` put in its `out`, carried back through a pipe
};

// Runs `fn` in a child process. The child exits 0 when `fn` returns true; `out` reaches the
// parent whole, as bytes. A failed pipe gives a Run with ok false and nothing measured.
inline Run in_child_with_output(const std::function<bool(std::string& out)>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    const bool ok = fn(out);
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) ::_exit(2);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  Run r;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    r.output.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kb = usage.ru_maxrss;
  r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// Runs `fn` in a child process: its wall time and its own peak memory.
inline Run in_child(const std::function<bool()>& fn) {
  return in_child_with_output([&](std::string&) { return fn(); });
}

}  // namespace ll::bench
