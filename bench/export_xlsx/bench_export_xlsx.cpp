// Batch export of the 12-column benchmark CSV to XLSX, beside the same export to CSV (both
// pinned to one core), LibreOffice headless converting the same CSV, and the export with every
// core it may use. Prints the time the deflate of the sheet text alone takes (its share of the
// export), the package size beside the same parts deflated at zlib's default level, the
// package read-back's share, and peak memory at a tenth and at all of the rows.
// Prints ratios; judges nothing.
#include <sched.h>
#include <zip.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../common/batch_export.hpp"
#include "../common/big_csv.hpp"
#include "../common/setup.hpp"
#include "export/writers/xlsx/deflate.hpp"
#include "export/writers/xlsx/package_check.hpp"

namespace {

namespace fs = std::filesystem;
using ll::bench::in_child;
using ll::bench::Run;

constexpr ll::exports::ExportOptions kPageDefaults{false, true, false, true, false, true};

void pin_to_one_core() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  (void)sched_setaffinity(0, sizeof one, &one);
}

Run run_export(const fs::path& src, const fs::path& dst, const char* format, long rows,
               bool one_core) {
  if (!one_core)
    return ll::bench::run_batch_export(src, dst, format, kPageDefaults,
                                       static_cast<std::uint32_t>(rows));
  // The child inherits the affinity; the parent gets its own back afterwards.
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  pin_to_one_core();
  const Run r = ll::bench::run_batch_export(src, dst, format, kPageDefaults,
                                            static_cast<std::uint32_t>(rows));
  sched_setaffinity(0, sizeof all, &all);
  return r;
}

struct Deflated {
  double own_seconds = 0;   // the writer's deflate, one core
  double zlib_seconds = 0;  // zlib's default level, one core
  std::uint64_t raw = 0, zlib_bytes = 0;
};

// Inflates every part of `package` and deflates it again, timing only the deflate calls.
bool deflate_parts(const fs::path& package, Deflated& d) {
  int code = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> zip(zip_open(package.c_str(), ZIP_RDONLY, &code),
                                                     &zip_discard);
  if (!zip) return false;
  std::string chunk(1 << 20, '\0');
  std::vector<unsigned char> out(compressBound(1 << 20) + 64);
  ll::exports::DeflatedChunk own;
  using clock = std::chrono::steady_clock;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip.get(), 0); ++i) {
    zip_file_t* f = zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0);
    if (f == nullptr) return false;
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    for (zip_int64_t n; (n = zip_fread(f, chunk.data(), chunk.size())) > 0;) {
      d.raw += static_cast<std::uint64_t>(n);
      auto t = clock::now();
      z.next_in = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_in = static_cast<uInt>(n);
      while (z.avail_in > 0) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_NO_FLUSH);
        d.zlib_bytes += out.size() - z.avail_out;
      }
      d.zlib_seconds += std::chrono::duration<double>(clock::now() - t).count();
      t = clock::now();
      ll::exports::deflate_chunk(std::string_view(chunk.data(), static_cast<std::size_t>(n)), own);
      d.own_seconds += std::chrono::duration<double>(clock::now() - t).count();
    }
    for (int rc = Z_OK; rc == Z_OK;) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, Z_FINISH);
      d.zlib_bytes += out.size() - z.avail_out;
    }
    deflateEnd(&z);
    zip_fclose(f);
  }
  return true;
}

double load_average() {
  double loads[1] = {0};
  return getloadavg(loads, 1) == 1 ? loads[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const auto [rows, dir] = ll::bench::rows_and_dir(argc, argv, 1000000, "ll_bench_export_xlsx");
  const fs::path big = dir / "big.csv", tenth = dir / "tenth.csv";
  ll::bench::make_csv(big, rows);
  ll::bench::make_csv(tenth, rows / 10);
  std::printf("source: %ld rows x 12 columns, %.1f MB; load average %.1f\n", rows,
              static_cast<double>(fs::file_size(big)) / 1e6, load_average());

  const Run csv = run_export(big, dir / "out.csv", "csv", rows, true);
  const Run one = run_export(big, dir / "one.xlsx", "xlsx", rows, true);
  const Run tenth_run = run_export(tenth, dir / "tenth.xlsx", "xlsx", rows / 10, false);
  const Run full = run_export(big, dir / "out.xlsx", "xlsx", rows, false);
  if (!csv.ok || !one.ok || !tenth_run.ok || !full.ok) return 1;
  std::printf("batch CSV -> CSV, one core        %7.2f s   peak %ld KB\n", csv.seconds,
              csv.peak_kb);
  std::printf("batch CSV -> XLSX, one core       %7.2f s   peak %ld KB\n", one.seconds,
              one.peak_kb);
  std::printf("  XLSX / CSV, both on one core    %7.2f x\n", one.seconds / csv.seconds);
  std::printf(
      "batch CSV -> XLSX, all cores      %7.2f s   peak %ld KB (a tenth of the rows: %ld KB)\n",
      full.seconds, full.peak_kb, tenth_run.peak_kb);
  std::printf("  XLSX all cores / CSV one core   %7.2f x   (target: within 2x)\n",
              full.seconds / csv.seconds);
  std::printf("  peak at all / at a tenth        %7.2f x   (flat: about 1)\n",
              static_cast<double>(full.peak_kb) / static_cast<double>(tenth_run.peak_kb));

  Deflated d;
  if (!deflate_parts(dir / "out.xlsx", d)) return 1;
  const double size = static_cast<double>(fs::file_size(dir / "out.xlsx"));
  std::printf(
      "package %.1f MB of %.1f MB of parts; at zlib's default level the parts take %.1f MB\n",
      size / 1e6, static_cast<double>(d.raw) / 1e6, static_cast<double>(d.zlib_bytes) / 1e6);
  std::printf("  deflate alone, one core         %7.2f s   (%.1f %% of the one-core export)\n",
              d.own_seconds, 100.0 * d.own_seconds / one.seconds);
  std::printf("  zlib default level, one core    %7.2f s   (%.1f %% of the one-core export)\n",
              d.zlib_seconds, 100.0 * d.zlib_seconds / one.seconds);
  // The export reads its package back before success; this is that share of its time.
  const Run check =
      in_child([&] { return static_cast<bool>(ll::exports::check_package(dir / "out.xlsx")); });
  if (!check.ok) return 1;
  std::printf("  package read-back               %7.2f s   (%.1f %% of the all-core export)\n",
              check.seconds, 100.0 * check.seconds / full.seconds);

  if (!ll::bench::has_program("soffice")) {
    std::printf("soffice not installed: no LibreOffice figure\n");
    return 0;
  }
  // A profile of its own, created by a first run that is not timed.
  const std::string profile = "-env:UserInstallation=file://" + (dir / "lo-profile").string();
  const std::string cmd = "soffice " + profile + " --headless --convert-to xlsx --outdir " +
                          (dir / "lo").string() + " " + big.string() + " >/dev/null 2>&1";
  const std::string warm = "soffice " + profile + " --headless --convert-to xlsx --outdir " +
                           (dir / "lo").string() + " " + tenth.string() + " >/dev/null 2>&1";
  (void)std::system(warm.c_str());
  const Run lo = in_child([&] { return std::system(cmd.c_str()) == 0; });
  if (!lo.ok || !fs::exists(dir / "lo" / "big.xlsx")) {
    std::printf("LibreOffice conversion failed\n");
    return 1;
  }
  std::printf("LibreOffice --convert-to          %7.2f s   (%.1f MB)\n", lo.seconds,
              static_cast<double>(fs::file_size(dir / "lo" / "big.xlsx")) / 1e6);
  std::printf("  LibreOffice / ours, all cores   %7.2f x   (target: at least 12x)\n",
              lo.seconds / full.seconds);
  std::printf("load average at the end %.1f\n", load_average());
  return 0;
}
