// Batch export of a 10,000-row CSV to PDF, timed in a child process of its own, beside
// LibreOffice headless converting the same file to PDF (its own profile folder, made by an
// untimed warm-up conversion first). Prints both times and their ratio.
// Usage: bench_export_pdf [rows] [work-dir]
//        bench_export_pdf --ours-only [rows] [work-dir]   (our export alone, for outside timers)
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../common/batch_export.hpp"

namespace fs = std::filesystem;

namespace {

// Six columns: numbers, names, non-ASCII cities and a note that now and then is long.
void write_source(const fs::path& path, long rows) {
  std::ofstream out(path, std::ios::binary);
  out << "id,qty,price,name,city,note\n";
  static const char* kCities[] = {"Oslo", "Zürich", "Lisboa", "Kraków", "Nagoya"};
  for (long r = 0; r < rows; ++r) {
    out << r << ',' << r % 97 << ',' << r % 1000 << '.' << r % 7 + 1 << ",name" << r * 31 % 100003
        << ',' << kCities[r % 5] << ",row note " << r % 13
        << (r % 10 == 0 ? " with a longer remark that needs a second line" : "") << '\n';
  }
}

ll::bench::Run run_soffice(const fs::path& source, const fs::path& outdir,
                           const fs::path& profile) {
  const std::string profile_arg = "-env:UserInstallation=file://" + profile.string();
  return ll::bench::in_child([&] {
    std::freopen("/dev/null", "w", stdout);
    execlp("soffice", "soffice", profile_arg.c_str(), "--headless", "--convert-to", "pdf",
           "--outdir", outdir.c_str(), source.c_str(), static_cast<char*>(nullptr));
    return false;  // soffice could not be started
  });
}

std::uintmax_t size_of(const fs::path& p) {
  std::error_code ec;
  const std::uintmax_t n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

}  // namespace

int main(int argc, char** argv) {
  const bool ours_only = argc > 1 && std::string(argv[1]) == "--ours-only";
  if (ours_only) {
    --argc;
    ++argv;
  }
  const long rows = argc > 1 ? std::atol(argv[1]) : 10000;
  const fs::path dir =
      fs::absolute(argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "ll_bench_pdf");
  fs::create_directories(dir / "lo");
  const fs::path source = dir / ("source_" + std::to_string(rows) + ".csv");
  if (!fs::exists(source)) write_source(source, rows);
  std::printf("source: %ld rows, %ju bytes\n", rows, size_of(source));
  std::fflush(stdout);  // the children must not print it again

  const fs::path ours_pdf = dir / "out.pdf";
  const ll::bench::Run ours = ll::bench::run_batch_export(source, ours_pdf, "pdf", {},
                                                          static_cast<std::uint32_t>(rows), "pdf");
  if (ours_only) return ours.ok ? 0 : 1;
  const fs::path warm = dir / "warm.csv";
  std::ofstream(warm) << "a,b\n1,2\n";
  const fs::path profile = dir / "lo-profile";
  const ll::bench::Run warmup = run_soffice(warm, dir / "lo", profile);
  const ll::bench::Run office = run_soffice(source, dir / "lo", profile);

  std::printf("%-12s %8s %10s %12s\n", "converter", "seconds", "peak MiB", "output bytes");
  std::printf("%-12s %8.2f %10.1f %12ju%s\n", "ledgerloom", ours.seconds, ours.peak_kb / 1024.0,
              size_of(ours_pdf), ours.ok ? "" : "  (failed)");
  std::printf("%-12s %8.2f %10.1f %12ju%s\n", "libreoffice", office.seconds,
              office.peak_kb / 1024.0, size_of(dir / "lo" / (source.stem().string() + ".pdf")),
              office.ok && warmup.ok ? "" : "  (failed)");
  std::printf("limit 2 s: %s; libreoffice / ledgerloom: %.1fx (wanted at least 3x)\n",
              ours.seconds <= 2 ? "met" : "missed", office.seconds / ours.seconds);
  return 0;
}
