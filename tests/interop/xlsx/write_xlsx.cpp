// Writes the workbooks that check.py reads back. Usage: interop_write_xlsx OUTDIR SOURCE.xlsx
// SOURCE.xlsx is a workbook made by check.py with another library (booleans, texts that look
// like numbers, empty cells). Each refused export prints "<case>: <error text>" on stdout.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/export.hpp"
#include "support/recording_emitter.hpp"

namespace {

using ll::exports::CellStyleRows;
using ll::exports::ExportOptions;
using ll::exports::MultiSheetData;
using Json = nlohmann::json;
using Rows = std::vector<std::vector<std::string>>;

using ll::test_support::NullEmitter;

// Produces a set of workbooks that try the limits of the xlsx writer: odd styles and sheet names,
// very wide rows, thousands of numbers, and styled rows joined from a CSV and a given workbook.
// Sheets made by this helper go through the sheets pipeline, batch() uses the batch pipeline, and
// main makes one more file with the plain rows export. Every export ends in a line on stdout with
// its file name and "ok" or the error text. The exit code stays 0 when an export is refused.
MultiSheetData sheet(std::string name, Rows rows,
                     std::optional<CellStyleRows> styles = std::nullopt) {
  MultiSheetData s;
  s.name = std::move(name);
  s.rows = std::move(rows);
  s.cellStyles = std::move(styles);
  return s;
}

void report(const char* name, const ll::Status& st) {
  std::printf("%s: %s\n", name, st ? "ok" : st.error().c_str());
}

// The path needs no matching extension: the format comes from its own argument.
void write_sheets(const std::string& path, std::vector<MultiSheetData> sheets,
                  const char* format = "xlsx") {
  NullEmitter app;
  ll::exports::SheetsExportRequest req;
  req.sheets = std::move(sheets);
  req.destinationPath = path;
  req.format = format;
  req.options = ExportOptions{false, false, false, true, true, true};
  // Cuts the path after its last slash; with no slash the position wraps to 0 and the whole path
  // is printed.
  report(path.substr(path.rfind('/') + 1).c_str(),
         ll::exports::export_sheets_task(app, std::move(req)));
}

void multi_sheet(const std::string& dir) {
  const Rows sales = {
      {"Name", "Amount", "Code", "Flag", "Note"},
      {"Ann", "1.5", "007", "TRUE", "_x0041_"},
      {"Bob", "1e3", "-2", "false", "日本語テキスト"},
      {"", "inf", "nan", "1e400", "line1\nlonger line two"},
  };
  // Starts with one empty style for each cell of the 4 by 5 sales table. Rows 1 and 2 are replaced
  // below and must keep five entries each; rows 0 and 3 stay unstyled.
  CellStyleRows styles(4, std::vector<Json>(5, Json::object()));
  // Usable entries sit beside ones that are empty, null, false, wrongly typed or misspelt, so a
  // cell shows whether a bad entry spoils its neighbours.
  styles[1] = {
      {{"fontWeight", "bold"},
       {"fontStyle", "italic"},
       {"color", "#FF0000"},
       {"backgroundColor", "#000000"}},
      {{"fontSize", "12px"},
       {"fontFamily", "Courier New"},
       {"textAlign", "right"},
       {"border", nullptr}},
      {{"textDecoration", "underline"},
       {"strikethrough", true},
       {"textAlign", "center"},
       {"backgroundColor", "transparent"},
       {"borderTop", ""}},
      {{"fontSize", 14}, {"textAlign", "justify"}, {"color", "#FFF"}, {"borderBottom", false}},
      {{"fontFamily", std::string(32, 'F')},
       {"fontSize", "12 px"},
       {"backgroundColor", "red"},
       {"borderLeft", "1px solid #000000"},
       {"fontWeight", "Bold"}},
  };
  // The second and third entries are not objects at all; the outer Json(...) keeps them as a plain
  // string and a number.
  styles[2] = {{{"fontSize", "10.5pt"}, {"color", "000000"}},
               Json("not an object"),
               Json(7),
               {{"strikethrough", "true"}},
               {{"fontFamily", "Tab\tName"}}};
  // "Sales" and "SALES" differ only in letter case, and "bad/name" holds a character that Excel
  // does not allow in a sheet name. "Sheet2" is taken by a sheet without rows.
  write_sheets(dir + "/multi.xlsx", {
                                        sheet("Sales", sales, styles),
                                        sheet("bad/name", {{"a"}}),
                                        sheet("Sheet2", {}),
                                        sheet("SALES", {{"x", "y"}}),
                                        sheet("Données €", {{"é"}}),
                                    });
  write_sheets(dir + "/multi.xls", {sheet("S", {{"1", "x"}})}, "xls");

  // The last column there is; nothing may land on column B or C.
  Rows wide(1, std::vector<std::string>(16384));
  wide[0][0] = "first";
  wide[0][16383] = "last";
  write_sheets(dir + "/wide.xlsx", {sheet("Wide", wide)});
  // Column 65,538 (0-based) would wrap onto column C in a 16-bit column type.
  Rows wider(1, std::vector<std::string>(65539));
  wider[0][0] = "first";
  wider[0][65538] = "wraps";
  write_sheets(dir + "/wider.xlsx", {sheet("Wide", wider)});
}

// Doubles as the shortest texts that read back to them: a table of hard cases, then a sweep
// of random bit patterns (fixed seed). numbers.txt lists the texts, one a line, in cell order.
void numbers(const std::string& dir) {
  std::vector<double> values = {
      0.1,  1.0 / 3, 0.23837975086644292, 9007199254740994.0, 5e-324, 1.7976931348623157e308,
      1e21, 1.5e-7,  -7.1362384635298e+44};
  std::mt19937_64 bits(22);
  // Nine fixed values plus 10000 random ones make 10009. Infinities and NaNs are dropped without
  // being counted, so the loop draws more patterns until the total is reached.
  while (values.size() < 10009) {
    const double v = std::bit_cast<double>(bits());
    if (std::isfinite(v)) values.push_back(v);
  }
  Rows rows;
  std::ofstream list(dir + "/numbers.txt", std::ios::binary);
  for (const double v : values) {
    // The shortest text of a double takes at most 24 characters, so 32 are enough. No NUL is
    // written after it, so the string's length must come from the returned pointer.
    char buf[32];
    const std::string text(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    rows.push_back({text});
    list << text << "\n";
  }
  write_sheets(dir + "/numbers.xlsx", {sheet("Numbers", std::move(rows))});
}

void batch(const std::string& dir, const std::string& source_xlsx) {
  const std::string csv = dir + "/source.csv";
  std::ofstream(csv, std::ios::binary) << "id,name,amount\n007,\"_x0041_\",1.50\n2,,\n";
  NullEmitter app;
  ll::exports::BatchExportRequest req;
  // The order matters for the styles below: the CSV has three lines, which take output rows 0 to
  // 2, and the workbook's rows follow.
  req.sourcePaths = {csv, source_xlsx};
  req.destinationPath = dir + "/batch.xlsx";
  req.format = "XLSX";
  req.options = ExportOptions{false, false, false, true, true, true};
  // Styles by output row: rows 3 and 4 come from the workbook, where they are rows 1 and 2.
  const Json styles = Json::parse(R"([
    [{}, {"fontWeight": "bold"}, {}],
    [{"backgroundColor": "#000000", "color": "#000000", "fontStyle": "italic"}, {}, {}],
    [{"backgroundColor": "#00FF7F"}, {"backgroundColor": "transparent"}, {"backgroundColor": "#FFFF00"}],
    [{"fontWeight": "bold", "fontSize": 30, "textAlign": "right"}, {"color": "#0000FF"}],
    [{"backgroundColor": "#FFFF00"}]
  ])");
  req.cellStyles = styles.get<CellStyleRows>();
  report("batch.xlsx", ll::exports::export_batch_task(app, std::move(req)));

  ll::exports::BatchExportRequest wide;
  std::ofstream out(dir + "/wide.csv", std::ios::binary);
  out << "first";
  // One field is already written, so the loop adds 65538 more and the row has 65539 columns, the
  // last at index 65538.
  for (int i = 1; i < 65539; ++i) out << ",x";
  out << "\n";
  // Closing writes out what is still buffered; without it the export could read a cut-off file, as
  // the stream lives until the end of the function.
  out.close();
  wide.sourcePaths = {dir + "/wide.csv"};
  wide.destinationPath = dir + "/batch_wider.xlsx";
  wide.format = "xlsx";
  report("batch_wider.xlsx", ll::exports::export_batch_task(app, std::move(wide)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTDIR SOURCE.xlsx\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  multi_sheet(dir);
  numbers(dir);
  batch(dir, argv[2]);
  // The explicit length 4 keeps the NUL inside the last text; otherwise the string would end after
  // "n". The empty second row checks that the third one keeps its place.
  report("excel.xlsx",
         ll::exports::export_excel(
             {{"1", "", "_x0041_"}, {}, {"", "a\x01z", "\xEF\xBF\xBE", std::string("n\0ul", 4)}},
             dir + "/excel.xlsx"));
  return 0;
}
