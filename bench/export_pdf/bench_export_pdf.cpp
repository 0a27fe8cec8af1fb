// Batch export of a 10,000-row CSV to PDF, timed in a child process of its own, beside
// LibreOffice headless converting the same file to PDF (its own profile folder, made by an
// untimed warm-up conversion first). Prints both times and their ratio.
// Usage: bench_export_pdf [rows] [work-dir]
//        bench_export_pdf --ours-only [rows] [work-dir]   (our export alone, for outside timers)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cells/emitter.hpp"
#include "export/export.hpp"

namespace fs = std::filesystem;

namespace {

class NullEmitter final : public ll::Emitter {
 public:
  void emit(std::string_view, std::string) override {}
};

// Six columns: numbers, names, non-ASCII cities and a longer note that wraps now and then.
void write_source(const fs::path& path, long rows) {
  std::ofstream out(path, std::ios::binary);
  out << "id,qty,price,name,city,note\n";
  static const char* kCities[] = {"Oslo", "Zürich", "Lisboa", "Kraków", "Nagoya"};
  for (long r = 0; r < rows; ++r) {
    out << r << ',' << r % 97 << ',' << r % 1000 << '.' << r % 7 + 1 << ",name" << r * 31 % 100003 << ','
        << kCities[r % 5] << ",row note " << r % 13 << (r % 10 == 0 ? " with a longer remark that needs a second line" : "")
        << '\n';
  }
}

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  int status = 0;
  std::uintmax_t bytes = 0;
};

Run finish_run(pid_t pid, std::chrono::steady_clock::time_point start, const fs::path& dest) {
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kib = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::error_code ec;
  r.bytes = fs::file_size(dest, ec);
  return r;
}

Run run_export(const fs::path& source, const fs::path& dest, long rows) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    NullEmitter app;
    ll::exports::BatchExportRequest req;
    req.sourcePaths = {source.string()};
    req.destinationPath = dest.string();
    req.format = "pdf";
    req.totalRows = static_cast<std::uint32_t>(rows);
    auto ok = ll::exports::export_batch_task(app, std::move(req));
    if (!ok) std::fprintf(stderr, "pdf: %s\n", ok.error().c_str());
    std::_Exit(ok ? 0 : 1);
  }
  return finish_run(pid, start, dest);
}

Run run_soffice(const fs::path& source, const fs::path& outdir, const fs::path& profile) {
  const std::string profile_arg = "-env:UserInstallation=file://" + profile.string();
  const std::string outdir_arg = outdir.string();
  const std::string source_arg = source.string();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    execlp("soffice", "soffice", profile_arg.c_str(), "--headless", "--convert-to", "pdf", "--outdir",
           outdir_arg.c_str(), source_arg.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  return finish_run(pid, start, outdir / (source.stem().string() + ".pdf"));
}

}  // namespace

int main(int argc, char** argv) {
  const bool ours_only = argc > 1 && std::string(argv[1]) == "--ours-only";
  if (ours_only) {
    --argc;
    ++argv;
  }
  const long rows = argc > 1 ? std::atol(argv[1]) : 10000;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "ll_bench_pdf";
  fs::create_directories(dir / "lo");
  const fs::path source = dir / ("source_" + std::to_string(rows) + ".csv");
  if (!fs::exists(source)) write_source(source, rows);
  std::printf("source: %ld rows, %ju bytes\n", rows, fs::file_size(source));

  std::fflush(stdout);  // the children must not print it again
  const Run ours = run_export(source, dir / "out.pdf", rows);
  if (ours_only) return ours.status;
  const fs::path warm = dir / "warm.csv";
  std::ofstream(warm) << "a,b\n1,2\n";
  const fs::path profile = fs::absolute(dir / "lo-profile");
  const Run warmup = run_soffice(warm, dir / "lo", profile);
  const Run office = run_soffice(source, dir / "lo", profile);

  std::printf("%-12s %8s %10s %12s\n", "converter", "seconds", "peak MiB", "output bytes");
  std::printf("%-12s %8.2f %10.1f %12ju%s\n", "ledgerloom", ours.seconds, ours.peak_kib / 1024.0, ours.bytes,
              ours.status ? "  (failed)" : "");
  std::printf("%-12s %8.2f %10.1f %12ju%s\n", "libreoffice", office.seconds, office.peak_kib / 1024.0, office.bytes,
              office.status || warmup.status ? "  (failed)" : "");
  std::printf("limit 2 s: %s; libreoffice / ledgerloom: %.1fx (wanted at least 3x)\n",
              ours.seconds <= 2 ? "met" : "missed", office.seconds / ours.seconds);
  return 0;
}
