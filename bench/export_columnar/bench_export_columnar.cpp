// Batch export of a 1,000,000-row CSV to Parquet and to Arrow IPC, beside CSV output of the
// same rows: wall time and peak memory of each export, each in a child process of its own.
// Usage: bench_export_columnar [rows] [work-dir]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../common/batch_export.hpp"
#include "../common/setup.hpp"

namespace fs = std::filesystem;

namespace {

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
  ll::bench::Run child;
  std::uintmax_t bytes = 0;
};

Run run_child(const std::string& format, const fs::path& source, const fs::path& dest, long rows) {
  ll::exports::ExportOptions options;
  options.includeHeader = false;  // typed columns; a kept names row would make them text
  Run r;
  r.child = ll::bench::run_batch_export(source, dest, format, options,
                                        static_cast<std::uint32_t>(rows), format);
  std::error_code ec;
  r.bytes = fs::file_size(dest, ec);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const auto [rows, dir] = ll::bench::rows_and_dir(argc, argv, 1000000, "ll_bench_columnar");
  const fs::path source = dir / ("source_" + std::to_string(rows) + ".csv");
  if (!fs::exists(source)) write_source(source, rows);
  std::printf("source: %ld rows, %ju bytes\n", rows, fs::file_size(source));

  const Run csv = run_child("csv", source, dir / "out.csv", rows);
  std::printf("%-8s %8s %10s %12s %10s %10s\n", "format", "seconds", "peak MiB", "output bytes",
              "time/csv", "memory/csv");
  for (const char* format : {"csv", "parquet", "feather"}) {
    const Run r = std::string(format) == "csv"
                      ? csv
                      : run_child(format, source, dir / ("out." + std::string(format)), rows);
    const ll::bench::Run& c = r.child;
    std::printf("%-8s %8.2f %10.1f %12ju %10.2f %10.2f%s\n", format, c.seconds,
                static_cast<double>(c.peak_kb) / 1024.0, r.bytes, c.seconds / csv.child.seconds,
                static_cast<double>(c.peak_kb) / static_cast<double>(csv.child.peak_kb),
                c.ok ? "" : "  (failed)");
  }
  return 0;
}
