// Batch export of a large CSV (8 columns) to ODS beside LibreOffice headless converting the
// same CSV to ODS, and to DBF beside CSV output of the same rows. Peak memory at a quarter and
// at all of the rows shows whether it stays flat. Prints ratios; judges nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../common/batch_export.hpp"
#include "../common/setup.hpp"

namespace {

namespace fs = std::filesystem;
using ll::bench::in_child;
using ll::bench::Run;

// About 120 bytes a row: integers, floats, plain, quoted and non-ASCII texts, a boolean.
void make_csv(const fs::path& path, long rows) {
  std::ofstream out(path, std::ios::binary);
  out << "id,name,city,amount,qty,note,flag,comment\n";
  std::string line;
  // `rows` counts the header line too, since ids start at 1: with rows = 4 the file holds the
  // header and ids 1 to 3. With rows at 1 or below, only the header is written.
  for (long i = 1; i < rows; ++i) {
    line.clear();
    line += std::to_string(i);
    line += ",Customer " + std::to_string(i * 7 % 100003);
    line += i % 5 == 0 ? ",\"Zürich, CH\"" : ",Springfield";
    // The offset of 10 keeps the fraction at two digits, 10 to 98, with no leading zero to lose:
    // row 89 gives 89.10, row 88 gives 88.98.
    line += "," + std::to_string(i % 100000) + "." + std::to_string(10 + i % 89);
    line += "," + std::to_string(i % 50);
    // Every seventh note carries doubled quotes, which a CSV reader must fold to one, and the
    // characters & and <, which have to be escaped in the XML inside an ODS file.
    line += i % 7 == 0 ? ",\"said \"\"yes\"\" & <left>\"" : ",a plain note";
    line += i % 2 == 0 ? ",true" : ",false";
    line += ",free text that pads the row a little\n";
    out << line;
  }
}

// The options are matched by position, so a change in the field order of ExportOptions would alter
// what is measured here.
Run run_export(const fs::path& src, const fs::path& dst, const char* format, long rows) {
  return ll::bench::run_batch_export(src, dst, format, {false, true, false, true, false, true},
                                     static_cast<std::uint32_t>(rows));
}

}  // namespace

int main(int argc, char** argv) {
  const auto [rows, dir] = ll::bench::rows_and_dir(argc, argv, 1000000, "ll_bench_ods_dbf");
  const fs::path big = dir / "big.csv", quarter = dir / "quarter.csv";
  make_csv(big, rows);
  make_csv(quarter, rows / 4);
  std::printf("source: %ld rows x 8 columns, %.1f MB\n", rows,
              static_cast<double>(fs::file_size(big)) / 1e6);
  // Pushes the line out before the long exports, so that it shows at once even when stdout is a
  // pipe or a file.
  std::fflush(stdout);

  // With 1,000,000 rows this one reads 250,000. Each export has its own child, so the two peaks
  // are independent: close figures mean flat memory, while memory growing with the rows would come
  // near four times.
  const Run q = run_export(quarter, dir / "quarter.ods", "ods", rows / 4);
  const Run ods = run_export(big, dir / "out.ods", "ods", rows);
  if (!q.ok || !ods.ok) return 1;
  std::printf(
      "batch CSV -> ODS            %7.2f s   peak %ld KB (quarter of the rows: %ld KB), %.1f MB "
      "file\n",
      ods.seconds, ods.peak_kb, q.peak_kb,
      static_cast<double>(fs::file_size(dir / "out.ods")) / 1e6);
  std::fflush(stdout);

  if (ll::bench::has_program("soffice")) {
    const fs::path lo_dir = dir / "libreoffice";
    fs::create_directories(lo_dir);
    // In the filter string 44 is the comma, 34 the double quote, 76 UTF-8 (the city names need it)
    // and 1 the first line to read.
    const std::string cmd = "soffice -env:UserInstallation=file://" +
                            (dir / "lo_profile").string() +
                            " --headless --infilter=CSV:44,34,76,1 --convert-to ods --outdir " +
                            lo_dir.string() + " " + big.string() + " >/dev/null 2>&1";
    (void)std::system(("soffice -env:UserInstallation=file://" + (dir / "lo_profile").string() +
                       " --headless --terminate_after_init >/dev/null 2>&1")
                          .c_str());  // profile set-up, not timed
    // The output keeps the source's stem, hence big.ods. Success needs both a zero exit status and
    // that file.
    const Run lo =
        in_child([&] { return std::system(cmd.c_str()) == 0 && fs::exists(lo_dir / "big.ods"); });
    // A failed conversion costs only the ratio; the run goes on to DBF, unlike a failed export of
    // our own, which ends it with 1.
    if (lo.ok) {
      std::printf("LibreOffice CSV -> ODS      %7.2f s\n", lo.seconds);
      std::printf("  LibreOffice / ours        %7.2f x   (target: at least 6x)\n",
                  lo.seconds / ods.seconds);
    } else {
      std::printf("LibreOffice conversion failed: no ratio\n");
    }
  } else {
    std::printf("soffice not installed: no LibreOffice figure\n");
  }
  std::fflush(stdout);

  const Run qd = run_export(quarter, dir / "quarter.dbf", "dbf", rows / 4);
  const Run dbf = run_export(big, dir / "out.dbf", "dbf", rows);
  const Run csv = run_export(big, dir / "out.csv", "csv", rows);
  // Checked before printing, so no ratio is built from a failed run's time.
  if (!qd.ok || !dbf.ok || !csv.ok) return 1;
  std::printf("batch CSV -> DBF            %7.2f s   peak %ld KB (quarter of the rows: %ld KB)\n",
              dbf.seconds, dbf.peak_kb, qd.peak_kb);
  std::printf("batch CSV -> CSV            %7.2f s   peak %ld KB\n", csv.seconds, csv.peak_kb);
  std::printf("  DBF / CSV                 %7.2f x   (DBF reads every source twice)\n",
              dbf.seconds / csv.seconds);
  return 0;
}
