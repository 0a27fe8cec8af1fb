// Writes the columnar files that check.mjs reads back: tables made directly, and exports run
// through both pipelines. Usage: write_columnar <out-dir>. Prints one JSON object: the
// answer of every case ("ok" or the error text) by case name.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cells/cells.hpp"
#include "cells/emitter.hpp"
#include "export/export.hpp"
#include "export/writers/columnar/columnar.hpp"
#include "support/recording_emitter.hpp"
#include "support/xlsx_input.hpp"

namespace fs = std::filesystem;
using ll::cells::JsonCell;
using ll::cells::JsonRow;
namespace columnar = ll::exports::columnar;

namespace {

using ll::test_support::NullEmitter;

// Works because a Status tests true on success and otherwise holds its message, so one string
// reports either outcome.
std::string answer(const ll::Status& s) { return s ? "ok" : s.error(); }

// Builds and writes the same rows twice, Parquet first and then Arrow IPC. The first failure
// returns its error text at once, so "ok" means both files were written, and a Parquet error
// leaves the Arrow file untried.
std::string write_rows(const std::vector<JsonRow>& rows, const fs::path& stem) {
  for (const auto& [ext, format] : {std::pair{".parquet", columnar::FileFormat::Parquet},
                                    std::pair{".arrow", columnar::FileFormat::ArrowIpc}}) {
    // A new builder for each format, so neither file depends on what writing the other did.
    columnar::TableBuilder b;
    for (const JsonRow& r : rows) b.append_row(r);
    auto table = b.finish();
    if (!table) return table.error();
    // The extension is appended to the stem: "typed" becomes typed.parquet and typed.arrow.
    auto ok = columnar::write_table_file(*table, format, stem.string() + ext);
    if (!ok) return ok.error();
  }
  return "ok";
}

// Every type, nulls, empty and non-ASCII text, the 64-bit integer limits, short rows.
std::vector<JsonRow> typed_rows() {
  const std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  // Held unsigned on purpose: col0 then mixes signed and unsigned cells, yet every value,
  // 9223372036854775807 included, still fits a signed 64-bit column.
  const auto hi = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // col0 int, col1 float (ints and fractions), col2 text, col3 bool, col4 null only, col5 in
  // the longest row only.
  return {
      {JsonCell{lo}, JsonCell{std::int64_t{1}}, JsonCell{std::string("")}, JsonCell{true},
       JsonCell{}, JsonCell{}},
      {JsonCell{hi}, JsonCell{2.5}, JsonCell{std::string("Grüße, 東京 €")}, JsonCell{false},
       JsonCell{}},
      {JsonCell{}, JsonCell{}, JsonCell{}, JsonCell{}},
      {JsonCell{std::int64_t{-7}}, JsonCell{-0.125}, JsonCell{std::string("plain")}, JsonCell{true},
       JsonCell{}, JsonCell{std::string("last")}},
      {JsonCell{std::uint64_t{0}}},
  };
}

// Eleven text columns: the keys sort as col0, col1, col10, col2, …
std::vector<std::vector<std::string>> wide_sheet() {
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < 3; ++r) {
    std::vector<std::string> row;
    // Each cell spells its own position, so a column put in sorted order shows up: "r0c10" would
    // stand where "r0c2" belongs.
    for (int c = 0; c < 11; ++c) row.push_back("r" + std::to_string(r) + "c" + std::to_string(c));
    rows.push_back(row);
  }
  return rows;
}

// Options and source path keep their defaults; a caller that needs others sets them on the
// returned request before exporting.
ll::exports::SheetsExportRequest sheets_request(std::vector<ll::exports::MultiSheetData> sheets,
                                                const fs::path& dest, std::string format) {
  ll::exports::SheetsExportRequest req;
  req.sheets = std::move(sheets);
  req.destinationPath = dest.string();
  req.format = std::move(format);
  return req;
}

ll::exports::BatchExportRequest batch_request(std::vector<std::string> sources,
                                              const fs::path& dest, std::string format,
                                              bool include_header) {
  ll::exports::BatchExportRequest req;
  req.sourcePaths = std::move(sources);
  req.destinationPath = dest.string();
  req.format = std::move(format);
  req.options.includeHeader = include_header;
  // A fixed figure, not a count of the sources: the request for the empty CSV carries 10 as well.
  req.totalRows = 10;
  return req;
}

void write_text(const fs::path& p, const std::string& s) {
  // The temporary stream closes at the end of this statement, so the text is flushed before an
  // export opens the file. Binary mode keeps "\n" as one byte on every platform.
  std::ofstream(p, std::ios::binary) << s;
}

// A workbook whose numbers the reader delivers as floats, and a column of empty cells.
void write_workbook(const fs::path& p) {
  ll::test_support::write_xlsx_input(
      p, {{"n", "", "t"}, {"5", "", "x"}, {"10", "", "x"}, {"15", "", "x"}});
}

}  // namespace

// A failed case does not change the exit code; its error text goes into the JSON. Code 2 means
// wrong arguments.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_columnar <out-dir>\n";
    return 2;
  }
  const fs::path dir = argv[1];
  // Must come before the first write, since an ofstream does not create directories. An existing
  // directory is accepted.
  fs::create_directories(dir);
  NullEmitter app;
  // The ordered variant keeps insertion order, so cases print in the order they ran.
  nlohmann::ordered_json out;

  out["typed"] = write_rows(typed_rows(), dir / "typed");
  out["no_rows"] = write_rows({}, dir / "no_rows");
  // Two rows without cells, unlike the case above, where append_row is never called.
  out["no_columns"] = write_rows({JsonRow{}, JsonRow{}}, dir / "no_columns");
  {
    // Enough text for several Parquet pages; nulls scattered through booleans and floats.
    std::vector<JsonRow> rows;
    for (int i = 0; i < 40000; ++i) {
      // The null patterns have different periods, so they drift against each other: row 3 lacks
      // only the boolean, row 7 only the float (row 9 holds 2.25), and row 21 both. The text comes
      // to 3.2 million bytes.
      rows.push_back({JsonCell{std::int64_t{i}},
                      JsonCell{std::string(80, static_cast<char>('a' + i % 26))},
                      i % 3 == 0 ? JsonCell{} : JsonCell{i % 2 == 0},
                      i % 7 == 0 ? JsonCell{} : JsonCell{i / 4.0}});
    }
    out["paged"] = write_rows(rows, dir / "paged");
  }
  // One column with text above an integer, as when a header row stays among the data. If finish()
  // refuses the mix, neither file is written.
  out["decode_error"] = write_rows({{JsonCell{std::string("id")}}, {JsonCell{std::int64_t{5}}}},
                                   dir / "decode_error");

  using ll::exports::MultiSheetData;
  for (const std::string format : {"parquet", "feather", "arrow", "Arrow"}) {
    const std::string name = "sheets_" + format;
    // Rebuilt on each pass because the request takes the sheets by move. The first sheet has a
    // short row and an empty middle cell; the second is inactive and has a different width.
    std::vector<MultiSheetData> sheets = {
        {"First", true, {{"a", "b", "c"}, {"d", "e"}, {"f", "", "h"}}, std::nullopt},
        {"Second", false, {{"name"}, {"Zoë"}}, std::nullopt},
    };
    auto req = sheets_request(std::move(sheets), dir / (name + ".out"), format);
    out[name] = answer(ll::exports::export_sheets_task(app, std::move(req)));
  }
  for (const std::string format : {"parquet", "feather"}) {
    auto req = sheets_request({{"S", true, wide_sheet(), std::nullopt}},
                              dir / ("wide_" + format + ".out"), format);
    out["wide_" + format] = answer(ll::exports::export_sheets_task(app, std::move(req)));
    auto none = sheets_request({{"S", true, {{"only header"}}, std::nullopt}},
                               dir / ("sheets_none_" + format + ".out"), format);
    // The sheet's single row is its header, so this case asks for an export with the header off
    // and no data rows beneath it.
    none.options.includeHeader = false;
    out["sheets_none_" + format] = answer(ll::exports::export_sheets_task(app, std::move(none)));
  }

  const fs::path csv = dir / "numbers.csv";
  // Covers both 64-bit integer limits, a score column mixing 3 with fractions, and an empty last
  // field.
  write_text(csv,
             "id,score,name\n1,2.5,ann\n-9223372036854775808,3,\n9223372036854775807,4.25,bo\n");
  const fs::path short_csv = dir / "short.csv";
  // Lacks the name column, so joining it to numbers.csv gives a row narrower than the others.
  write_text(short_csv, "id,score\n7,8\n");
  const fs::path xlsx = dir / "numbers.xlsx";
  write_workbook(xlsx);
  const fs::path empty_csv = dir / "empty.csv";
  write_text(empty_csv, "");
  for (const std::string format : {"parquet", "feather"}) {
    // Two sources go into one destination here; the other batch cases have one source each.
    out["batch_csv_" + format] = answer(ll::exports::export_batch_task(
        app, batch_request({csv.string(), short_csv.string()},
                           dir / ("batch_csv_" + format + ".out"), format, false)));
    out["batch_csv_header_" + format] = answer(ll::exports::export_batch_task(
        app, batch_request({csv.string()}, dir / ("batch_csv_header_" + format + ".out"), format,
                           true)));
    out["batch_xlsx_" + format] = answer(ll::exports::export_batch_task(
        app,
        batch_request({xlsx.string()}, dir / ("batch_xlsx_" + format + ".out"), format, false)));
    // The header is requested although the source has zero bytes, so there is no row to take it
    // from.
    out["batch_empty_" + format] = answer(ll::exports::export_batch_task(
        app, batch_request({empty_csv.string()}, dir / ("batch_empty_" + format + ".out"), format,
                           true)));
  }
  // Standard output carries nothing but this object, as the usage text goes to standard error, so
  // a reader can parse it whole.
  std::cout << out.dump(2) << "\n";
  return 0;
}
