// Batch export of a large CSV (8 columns) to XLSX, beside LibreOffice headless converting the
// same CSV and a bare libxlsxwriter constant-memory loop writing the same cells (numbers as
// numbers, texts as texts) with no reading, no checks and no width measuring: the floor of the
// library. Peak memory at a quarter and at all of the rows shows whether it stays flat; the
// package read-back is timed on its own, as a share of the export.
// Prints ratios; judges nothing.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <xlsxwriter.h>

#include "../common/batch_export.hpp"
#include "../common/setup.hpp"
#include "export/writers/package_check.hpp"

namespace {

namespace fs = std::filesystem;
using ll::bench::in_child;
using ll::bench::Run;

constexpr const char* kHeader[] = {"id", "name", "city", "amount", "qty", "note", "flag", "code"};

// One data row, as the CSV holds it and as the bare loop writes it.
struct Row {
  double id, amount, qty;
  std::string name, city, note, flag, code;
};

void make_row(long i, Row& r) {
  r.id = static_cast<double>(i);
  r.name = "Customer account number " + std::to_string(i * 7 % 100003);
  r.city = i % 5 == 0 ? "New York, NY" : "Springfield";
  r.amount = static_cast<double>(i % 100000) + static_cast<double>(i % 97) / 100.0;
  r.qty = static_cast<double>(i % 50);
  r.note = i % 7 == 0 ? "said \"yes\" twice" : "a plain note about this order";
  r.flag = i % 2 == 0 ? "true" : "false";
  r.code = "ZX-" + std::to_string(100000 + i % 900000);
}

void append_number(std::string& out, double v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);  // shortest: reads back to v
  out.append(buf, res.ptr);
}

void append_text(std::string& out, const std::string& s) {
  if (s.find_first_of(",\"") == std::string::npos) {
    out += s;
    return;
  }
  out += '"';
  for (const char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void make_csv(const fs::path& path, long rows) {
  std::ofstream out(path, std::ios::binary);
  out << "id,name,city,amount,qty,note,flag,code\n";
  std::string line;
  Row r;
  for (long i = 1; i < rows; ++i) {
    make_row(i, r);
    line.clear();
    append_number(line, r.id);
    line += ',';
    append_text(line, r.name);
    line += ',';
    append_text(line, r.city);
    line += ',';
    append_number(line, r.amount);
    line += ',';
    append_number(line, r.qty);
    line += ',';
    append_text(line, r.note);
    line += ',';
    append_text(line, r.flag);
    line += ',';
    append_text(line, r.code);
    line += '\n';
    out << line;
  }
}

bool bare_loop(const fs::path& dst, long rows) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(dst.c_str(), &options);
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  for (lxw_col_t c = 0; c < 8; ++c) worksheet_write_string(ws, 0, c, kHeader[c], nullptr);
  Row r;
  for (long i = 1; i < rows; ++i) {
    make_row(i, r);
    const auto row = static_cast<lxw_row_t>(i);
    worksheet_write_number(ws, row, 0, r.id, nullptr);
    worksheet_write_string(ws, row, 1, r.name.c_str(), nullptr);
    worksheet_write_string(ws, row, 2, r.city.c_str(), nullptr);
    worksheet_write_number(ws, row, 3, r.amount, nullptr);
    worksheet_write_number(ws, row, 4, r.qty, nullptr);
    worksheet_write_string(ws, row, 5, r.note.c_str(), nullptr);
    worksheet_write_string(ws, row, 6, r.flag.c_str(), nullptr);
    worksheet_write_string(ws, row, 7, r.code.c_str(), nullptr);
  }
  return workbook_close(wb) == LXW_NO_ERROR;
}

Run run_export(const fs::path& src, const fs::path& dst, long rows) {
  // the page's defaults: widths fitted
  return ll::bench::run_batch_export(src, dst, "xlsx", {false, true, false, true, false, true},
                                     static_cast<std::uint32_t>(rows));
}

}  // namespace

int main(int argc, char** argv) {
  const auto [rows, dir] = ll::bench::rows_and_dir(argc, argv, 1000000, "ll_bench_export_xlsx");
  const fs::path big = dir / "big.csv", quarter = dir / "quarter.csv";
  make_csv(big, rows);
  make_csv(quarter, rows / 4);
  std::printf("source: %ld rows x 8 columns, %.1f MB\n", rows, static_cast<double>(fs::file_size(big)) / 1e6);

  const Run bare = in_child([&] { return bare_loop(dir / "bare.xlsx", rows); });
  const Run q = run_export(quarter, dir / "out_quarter.xlsx", rows / 4);
  const Run full = run_export(big, dir / "out.xlsx", rows);
  if (!bare.ok || !q.ok || !full.ok) return 1;
  std::printf("bare libxlsxwriter loop    %7.2f s   peak %ld KB\n", bare.seconds, bare.peak_kb);
  std::printf("batch CSV -> XLSX          %7.2f s   peak %ld KB (quarter of the rows: %ld KB)\n", full.seconds,
              full.peak_kb, q.peak_kb);
  std::printf("  ours / bare loop         %7.2f x   (target: within 1.3x)\n", full.seconds / bare.seconds);
  // The export reads its package back before success; this is that share of its time.
  const Run check = in_child([&] { return static_cast<bool>(ll::exports::check_package(dir / "out.xlsx")); });
  if (!check.ok) return 1;
  std::printf("  package read-back        %7.2f s   (%.1f %% of the export)\n", check.seconds,
              100.0 * check.seconds / full.seconds);

  if (!ll::bench::has_program("soffice")) {
    std::printf("soffice not installed: no LibreOffice figure\n");
    return 0;
  }
  // A profile of its own, created by a first run that is not timed.
  const std::string profile = "-env:UserInstallation=file://" + (dir / "lo-profile").string();
  const std::string cmd = "soffice " + profile + " --headless --convert-to xlsx --outdir " +
                          (dir / "lo").string() + " " + big.string() + " >/dev/null 2>&1";
  const std::string warm = "soffice " + profile + " --headless --convert-to xlsx --outdir " +
                           (dir / "lo").string() + " " + quarter.string() + " >/dev/null 2>&1";
  (void)std::system(warm.c_str());
  const Run lo = in_child([&] { return std::system(cmd.c_str()) == 0; });
  if (!lo.ok || !fs::exists(dir / "lo" / "big.xlsx")) {
    std::printf("LibreOffice conversion failed\n");
    return 1;
  }
  std::printf("LibreOffice --convert-to   %7.2f s\n", lo.seconds);
  std::printf("  LibreOffice / ours       %7.2f x   (target: at least 6x)\n", lo.seconds / full.seconds);
  return 0;
}
