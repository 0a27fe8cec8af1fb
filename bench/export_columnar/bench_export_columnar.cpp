// Batch export of a 1,000,000-row CSV to Parquet and to Arrow IPC, beside CSV output of the
// same rows: wall time and peak memory of each export, each in a child process of its own.
// Usage: bench_export_columnar [rows] [work-dir]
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

// Six columns: two integer, one floating point, three text (one with non-ASCII text).
void write_source(const fs::path& path, long rows) {
  std::ofstream out(path, std::ios::binary);
  out << "id,qty,price,name,city,note\n";
  static const char* kCities[] = {"Oslo", "Zürich", "Lisboa", "Kraków", "Nagoya"};
  std::string line;
  for (long r = 0; r < rows; ++r) {
    line = std::to_string(r) + "," + std::to_string(r % 97) + "," + std::to_string(r % 1000) + "." +
           std::to_string(r % 7 + 1) + ",name" + std::to_string(r * 31 % 100003) + "," +
           kCities[r % 5] + ",row note " + std::to_string(r % 13) + "\n";
    out << line;
  }
}

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  int status = 0;
  std::uintmax_t bytes = 0;
};

Run run_child(const std::string& format, const fs::path& source, const fs::path& dest, long rows) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    NullEmitter app;
    ll::exports::BatchExportRequest req;
    req.sourcePaths = {source.string()};
    req.destinationPath = dest.string();
    req.format = format;
    req.options.includeHeader = false;  // typed columns; a kept names row would make them text
    req.totalRows = static_cast<std::uint32_t>(rows);
    auto ok = ll::exports::export_batch_task(app, std::move(req));
    if (!ok) std::fprintf(stderr, "%s: %s\n", format.c_str(), ok.error().c_str());
    std::_Exit(ok ? 0 : 1);
  }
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

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "ll_bench_columnar";
  fs::create_directories(dir);
  const fs::path source = dir / ("source_" + std::to_string(rows) + ".csv");
  if (!fs::exists(source)) write_source(source, rows);
  std::printf("source: %ld rows, %ju bytes\n", rows, fs::file_size(source));

  const Run csv = run_child("csv", source, dir / "out.csv", rows);
  std::printf("%-8s %8s %10s %12s %10s %10s\n", "format", "seconds", "peak MiB", "output bytes",
              "time/csv", "memory/csv");
  for (const char* format : {"csv", "parquet", "feather"}) {
    const Run r = std::string(format) == "csv" ? csv : run_child(format, source, dir / ("out." + std::string(format)), rows);
    std::printf("%-8s %8.2f %10.1f %12ju %10.2f %10.2f%s\n", format, r.seconds, r.peak_kib / 1024.0,
                r.bytes, r.seconds / csv.seconds, static_cast<double>(r.peak_kib) / static_cast<double>(csv.peak_kib),
                r.status ? "  (failed)" : "");
  }
  return 0;
}
