// Re-saves workbooks that other programs wrote, as the page would export them after reading
// them. Usage: interop_resave_xlsx OUTDIR CASE SOURCE.xlsx
// The page's rows and styles are made the way the page sends what read_excel delivered (the
// used range, its first 500 rows as page texts, the style object of every cell; the first row
// stands as the names row, so an empty sheet is one row without cells), then each case edits them.
// Prints "<case>: ok" or "<case>: <error text>".
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cells/cells.hpp"
#include "export/export.hpp"
#include "export/preview_window.hpp"
#include "reading/cell_styles.hpp"
#include "sources/xlsx/workbook.hpp"
#include "support/recording_emitter.hpp"

namespace {

using ll::exports::MultiSheetData;
using Json = nlohmann::json;

// Top-left cell of the first sheet's used range, for the edits of the "any_" cases.
std::uint32_t g_first_row = 0, g_first_col = 0;

std::string cell_name(std::uint32_t row, std::uint32_t col) {
  std::string letters;
  for (std::uint32_t n = col + 1; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters + std::to_string(row + 1);
}

using ll::test_support::NullEmitter;

std::vector<MultiSheetData> read_like_the_page(const std::string& path) {
  auto book = ll::sources::xlsx::Workbook::open(path);
  if (!book) {
    std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), book.error().c_str());
    std::exit(2);
  }
  const ll::reading::CellStyleTable styles(book->styles());
  std::vector<MultiSheetData> out;
  for (std::size_t i = 0; i < book->sheet_names().size(); ++i) {
    if (!book->is_worksheet(i)) continue;
    auto range = book->used_range(i);
    if (!range) continue;
    MultiSheetData sheet;
    sheet.name = book->sheet_names()[i];
    if (out.empty()) {
      g_first_row = range->first_row;
      g_first_col = range->first_col;
    }
    sheet.cellStyles.emplace();
    ll::cells::JsonRow json;
    auto sink = [&](std::span<const ll::cells::CellValue> cells,
                    std::span<const std::uint32_t> xfs) -> ll::Status {
      ll::cells::cells_to_json_values(cells, json);
      std::vector<std::string> texts;
      std::vector<Json> row_styles;
      for (std::size_t k = 0; k < json.size(); ++k) {
        texts.push_back(ll::exports::page_cell_text(json[k]));
        row_styles.push_back(Json::parse(styles.json(xfs[k])));
      }
      sheet.rows.push_back(std::move(texts));
      sheet.cellStyles->push_back(std::move(row_styles));
      return {};
    };
    if (!range->empty && !book->read_rows(i, *range, ll::exports::kPreviewWindow, sink)) continue;
    if (sheet.rows.empty()) sheet.rows.emplace_back();  // an empty sheet's names row, with no cells
    out.push_back(std::move(sheet));
  }
  return out;
}

MultiSheetData& named(std::vector<MultiSheetData>& sheets, const std::string& name) {
  for (auto& s : sheets) {
    if (s.name == name) return s;
  }
  std::fprintf(stderr, "no sheet %s\n", name.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUTDIR CASE SOURCE.xlsx\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1], name = argv[2], source = argv[3];
  ll::exports::SheetsExportRequest req;
  req.sheets = read_like_the_page(source);
  req.destinationPath = dir + "/" + name + ".xlsx";
  req.format = "xlsx";
  req.sourcePath = source;
  req.options = ll::exports::ExportOptions{false, true, false, true, true, true};

  if (name == "geometry_edit") {
    // Used range B3:D6: page row 1 is worksheet row 4, position 0 column B.
    MultiSheetData& s = req.sheets.at(0);
    s.rows.at(1).at(1) = "42";
    s.rows.at(2).at(0) = "hello";
    (*s.cellStyles)[1][1] =
        Json{{"fontWeight", "bold"}, {"backgroundColor", "#FFFF00"}, {"textAlign", "center"}};
    req.columnsToInclude = {0, 1};  // hides D, the range's third column
  } else if (name == "geometry_shape") {
    MultiSheetData& s = req.sheets.at(0);
    s.rows.insert(s.rows.begin() + 1, std::vector<std::string>(s.rows.at(0).size(), "new"));
    s.cellStyles->insert(s.cellStyles->begin() + 1,
                         std::vector<Json>(s.rows.at(0).size(), Json::object()));
  } else if (name == "deaths_edit") {
    // Range A1:F19; C6 is page (5, 2), the master of the shared formula C6:C15.
    MultiSheetData& s = req.sheets.at(0);
    s.rows.at(5).at(2) = "99";
    s.rows.at(6).at(3) = "false";  // D7 TRUE -> FALSE
    s.rows.at(7).at(1) = "changed text";
    (*s.cellStyles)[8][0] = Json{{"fontStyle", "italic"}, {"color", "#FF0000"}};
  } else if (name == "typeme_case") {
    // A6 and A7 hold TRUE and FALSE; the page may send them in any letter case.
    MultiSheetData& s = named(req.sheets, "logical_coercion");
    s.rows.at(5).at(0) = "TRUE";
    s.rows.at(6).at(0) = "False";
  }
  std::string edited;
  if (name.starts_with("any_")) {
    // Page cell (1, 0) gets a new text, (1, 1) bold on a yellow fill.
    MultiSheetData& s = req.sheets.at(0);
    if (s.rows.size() < 2 || s.rows[1].size() < 2) {
      std::fprintf(stderr, "first sheet too small\n");
      return 2;
    }
    s.rows[1][0] = "edited <&> text";
    (*s.cellStyles)[1][1] = Json{{"fontWeight", "bold"}, {"backgroundColor", "#FFFF00"}};
    edited = " " + cell_name(g_first_row + 1, g_first_col) + " " +
             cell_name(g_first_row + 1, g_first_col + 1);
  }
  NullEmitter app;
  const ll::Status st = ll::exports::export_sheets_task(app, std::move(req));
  std::printf("%s: %s%s\n", name.c_str(), st ? "ok" : st.error().c_str(), edited.c_str());
  return st ? 0 : 1;
}
