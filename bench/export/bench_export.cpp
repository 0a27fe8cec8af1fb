// Batch export of a large CSV (12 columns) to CSV and to JSON, whole process with the
// skipEmptyColumns pre-pass, beside a bare quote-aware scan of the same file and Miller
// (mlr --icsv --ojson / --ocsv cat) when it is installed, in interleaved rounds (the best of
// each is shown). Prints the ratios, the cores used (user+sys over wall), peak memory and the
// scaling from 1 to 8 workers, with the load average beside them; judges nothing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/big_csv.hpp"
#include "../common/child.hpp"
#include "../common/setup.hpp"
#include "export/writer.hpp"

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
      if (c == '"')
        quoted = !quoted;
      else if (!quoted && c == ',')
        ++fields;
      else if (!quoted && c == '\n') {
        ++fields;
        ++records;
      }
    }
  }
  std::fclose(f);
  return fields + records;
}

// The batch frame with `workers` (0: the default), as export_batch_task runs it.
// Every run writes a new file: replacing the last run's file would time the file system
// freeing it (ours and Miller's alike).
Run run_export(const fs::path& src, const fs::path& dst, const char* format,
               std::size_t workers = 0) {
  fs::remove(dst);
  return in_child([&] {
    ll::bench::NullEmitter app;
    ll::exports::BatchExportRequest req;
    req.sourcePaths = {src.string()};
    req.destinationPath = dst.string();
    req.format = format;
    req.options = {false, true, true, true, false, true};  // skipEmptyColumns: the pre-pass runs
    req.totalRows = 1000000;
    const auto factory =
        ll::exports::writer_entry(ll::exports::format_from_identifier(format)).batch;
    auto st = ll::exports::run_batch_frame(app, req, format, factory, {.workers = workers});
    if (!st) std::fprintf(stderr, "export failed: %s\n", st.error().c_str());
    return static_cast<bool>(st);
  });
}

Run run_shell(const std::string& cmd) {
  return in_child([&] { return std::system(cmd.c_str()) == 0; });
}

// The quicker of two runs; the peak is the larger.
Run best(const Run& a, const Run& b) {
  if (!a.ok) return b;
  Run r = a.seconds <= b.seconds || !b.ok ? a : b;
  r.peak_kb = std::max(a.peak_kb, b.peak_kb);
  return r;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return "load " + one + " " + five + " " + fifteen;
}

void print_run(const char* label, const Run& r) {
  std::printf("%-28s %6.2f s  cores %4.1f  peak %6.1f MB   (%s)\n", label, r.seconds,
              r.cpu_seconds / r.seconds, static_cast<double>(r.peak_kb) / 1024.0,
              load_average().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const auto [rows, dir] = ll::bench::rows_and_dir(argc, argv, 1000000, "ll_bench_export");
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const fs::path big = dir / "big.csv";
  make_csv(big, rows);
  std::printf("source: %ld rows x 12 columns, %.1f MB; %d interleaved rounds, best shown; %s\n",
              rows, static_cast<double>(fs::file_size(big)) / 1e6, rounds, load_average().c_str());

  const bool have_mlr = ll::bench::has_program("mlr");
  if (!have_mlr) std::printf("mlr not installed: no Miller figure\n");
  const char* formats[] = {"json", "csv"};
  Run scan, mlr[2], ours[2];
  for (int round = 0; round < rounds; ++round) {
    scan = best(scan, in_child([&] { return bare_scan(big) > 0; }));
    for (int f = 0; f < 2; ++f) {
      const std::string ext = formats[f];
      if (have_mlr) {
        const fs::path out = dir / ("mlr." + ext);
        fs::remove(out);
        mlr[f] = best(mlr[f], run_shell("mlr --icsv --o" + ext + " cat " + big.string() + " > " +
                                        out.string()));
      }
      ours[f] = best(ours[f], run_export(big, dir / ("out." + ext), formats[f]));
      if (!ours[f].ok) return 1;
    }
  }
  print_run("bare quote-aware scan", scan);
  for (int f = 0; f < 2; ++f) {
    std::printf("\nCSV -> %s\n", formats[f]);
    if (have_mlr)
      print_run((std::string("  mlr --icsv --o") + formats[f] + " cat").c_str(), mlr[f]);
    print_run("  batch export", ours[f]);
    std::printf("  ratio to the bare scan    %6.2f x   (target: within 2x)\n",
                ours[f].seconds / scan.seconds);
    if (have_mlr) {
      std::printf("  Miller / ours             %6.2f x   (target: at least 8x)\n",
                  mlr[f].seconds / ours[f].seconds);
    }
  }

  std::printf("\nscaling (CSV -> json, then -> csv; time, speed-up over 1 worker)\n");
  for (int f = 0; f < 2; ++f) {
    double one = 0;
    for (const std::size_t workers : {1, 2, 4, 8}) {
      Run r;
      for (int round = 0; round < rounds; ++round) {
        r = best(r,
                 run_export(big, dir / (std::string("scale.") + formats[f]), formats[f], workers));
      }
      if (!r.ok) return 1;
      if (workers == 1) one = r.seconds;
      char label[64];
      std::snprintf(label, sizeof label, "  %s, %zu worker%s", formats[f], workers,
                    workers == 1 ? "" : "s");
      print_run(label, r);
      std::printf("  %-26s %6.2f x\n", "", one / r.seconds);
    }
  }
  return 0;
}
