// Batch export of a large CSV (12 columns) to CSV and to JSON, whole process with the
// skipEmptyColumns pre-pass, beside a bare quote-aware scan of the same file and Miller
// (mlr --icsv --ojson cat) when it is installed. Peak memory at a quarter and at all of the
// rows shows whether it stays flat. Prints ratios; judges nothing.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../common/batch_export.hpp"
#include "../common/big_csv.hpp"
#include "../common/setup.hpp"

namespace {

namespace fs = std::filesystem;
using ll::bench::in_child;
using ll::bench::make_csv;
using ll::bench::Run;

// Counts records and fields, honouring quotes; the floor for any reader of the file.
long bare_scan(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  static char buf[1 << 16];
  long fields = 0, records = 0;
  bool quoted = false;
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (c == '"') quoted = !quoted;
      else if (!quoted && c == ',') ++fields;
      else if (!quoted && c == '\n') { ++fields; ++records; }
    }
  }
  std::fclose(f);
  return fields + records;
}

Run run_export(const fs::path& src, const fs::path& dst, const char* format) {
  // skipEmptyColumns: the pre-pass runs
  return ll::bench::run_batch_export(src, dst, format, {false, true, true, true, false, true}, 1000000);
}

}  // namespace

int main(int argc, char** argv) {
  const auto [rows, dir] = ll::bench::rows_and_dir(argc, argv, 1000000, "ll_bench_export");
  const fs::path big = dir / "big.csv", quarter = dir / "quarter.csv";
  make_csv(big, rows);
  make_csv(quarter, rows / 4);
  std::printf("source: %ld rows x 12 columns, %.1f MB\n", rows, static_cast<double>(fs::file_size(big)) / 1e6);

  const Run scan = in_child([&] { return bare_scan(big) > 0; });
  std::printf("bare quote-aware scan     %7.2f s\n", scan.seconds);

  bool have_mlr = ll::bench::has_program("mlr");
  Run mlr;
  if (have_mlr) {
    const std::string cmd = "mlr --icsv --ojson cat " + big.string() + " > " + (dir / "mlr.json").string();
    mlr = in_child([&] { return std::system(cmd.c_str()) == 0; });
    std::printf("mlr --icsv --ojson cat    %7.2f s\n", mlr.seconds);
  } else {
    std::printf("mlr not installed: no Miller figure\n");
  }

  for (const char* format : {"csv", "json"}) {
    const Run q = run_export(quarter, dir / (std::string("out_quarter.") + format), format);
    const Run full = run_export(big, dir / (std::string("out.") + format), format);
    if (!q.ok || !full.ok) return 1;
    std::printf("batch CSV -> %-4s          %7.2f s   peak %ld KB (quarter of the rows: %ld KB)\n", format,
                full.seconds, full.peak_kb, q.peak_kb);
    std::printf("  ratio to the bare scan  %7.2f x   (target: within 5x)\n", full.seconds / scan.seconds);
    if (have_mlr) {
      std::printf("  Miller / ours           %7.2f x   (target: at least 4x)\n", mlr.seconds / full.seconds);
    }
  }
  return 0;
}
