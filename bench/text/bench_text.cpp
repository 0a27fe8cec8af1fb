// Times the shared UTF-8 validator and walker over 64 MiB of mostly-ASCII words and 64 MiB
// of accented and CJK text, against GLib's validator and walker and a bare loop over ICU's
// U8_NEXT. Prints the best of N runs and our time over each peer's. Run by hand:
//   bench_text [--runs N]
#include <glib.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "cells/text.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBytes = std::size_t{64} << 20;

std::string repeat_to_size(std::initializer_list<const char*> pieces) {
  std::string out;
  out.reserve(kBytes + 64);
  while (out.size() < kBytes) {
    for (const char* p : pieces) out += p;
  }
  return out;
}

// The sink keeps the compiler from dropping a loop whose result is unused.
volatile std::uint64_t sink = 0;

double best_of(int runs, const std::function<std::uint64_t()>& body) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    sink = sink + body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

void report(const char* what, double ours, const char* peer, double theirs) {
  std::printf("  %-10s ours %7.1f ms   %-14s %7.1f ms   ratio %.2f\n", what, ours * 1e3, peer,
              theirs * 1e3, ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
  }
  const std::string words = repeat_to_size(
      {"Zürich ", "straße ", "plain ascii words here ", "€5 ", "naïve ", "日本語 ", "😀 "});
  const std::string accented = repeat_to_size({"éàüöçñ", "日本語", "Ωμέγα"});

  for (const auto& [name, text] : {std::pair{"words", &words}, std::pair{"accented", &accented}}) {
    const std::string& s = *text;
    std::printf("%s (%zu MiB):\n", name, s.size() >> 20);

    const double validate = best_of(runs, [&] { return ll::cells::utf8_valid_up_to(s); });
    const double glib_validate = best_of(runs, [&] {
      return g_utf8_validate_len(s.data(), s.size(), nullptr) ? std::uint64_t{1} : std::uint64_t{0};
    });
    report("validate", validate, "glib", glib_validate);

    const double walk = best_of(runs, [&] {
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i < s.size();) sum += ll::cells::next_code_point(s, i);
      return sum;
    });
    const double glib_walk = best_of(runs, [&] {
      std::uint64_t sum = 0;
      for (const char* p = s.data(); p < s.data() + s.size(); p = g_utf8_next_char(p)) {
        sum += g_utf8_get_char_validated(p, s.data() + s.size() - p);
      }
      return sum;
    });
    const double icu_walk = best_of(runs, [&] {
      std::uint64_t sum = 0;
      const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
      const auto n = static_cast<std::int32_t>(s.size());
      for (std::int32_t i = 0; i < n;) {
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(p, i, n, c);
        sum += static_cast<std::uint64_t>(c);
      }
      return sum;
    });
    report("walk", walk, "glib", glib_walk);
    report("walk", walk, "bare ICU loop", icu_walk);
  }
  return 0;
}
