// Writes the PDFs that check.py reads back with poppler-utils, through both export
// pipelines. Usage: write_pdf <out-dir>. Prints one JSON object: the answer of every case
// ("ok" or the error text) by case name.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cells/emitter.hpp"
#include "export/export.hpp"
#include "support/recording_emitter.hpp"
#include "support/xlsx_input.hpp"

namespace fs = std::filesystem;
using ll::exports::CellStyleRows;
using ll::exports::MultiSheetData;
using Rows = std::vector<std::vector<std::string>>;

namespace {

using ll::test_support::NullEmitter;

// Builds a PDF for each of a fixed list of layout cases and prints what every export answered as
// one JSON object. The helpers fill a request, run it through the sheets or the batch pipeline and
// reduce the status to a text, which main stores under the case's name; the same name gives the
// PDF its file name. The CSV and workbook sources of the batch cases are written into the output
// directory before the exports that read them. A refused export is just another answer, so the
// exit code stays 0.
std::string answer(const ll::Status& s) { return s ? "ok" : s.error(); }

void write_text(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

// Makes each cell's text from its 0-based position, so text found in a PDF can be traced back to
// its cell: grid(2, 5) runs from "r0c0" to "r1c4".
Rows grid(std::size_t rows, std::size_t cols, const std::string& prefix = "r") {
  Rows out;
  for (std::size_t r = 0; r < rows; ++r) {
    std::vector<std::string> row;
    for (std::size_t c = 0; c < cols; ++c)
      row.push_back(prefix + std::to_string(r) + "c" + std::to_string(c));
    out.push_back(row);
  }
  return out;
}

// Fills the struct by position, so the arguments must stay in the order of its fields. Without
// styles the optional stays empty, which differs from a table of empty style objects.
MultiSheetData sheet(std::string name, Rows rows,
                     std::optional<CellStyleRows> styles = std::nullopt) {
  return MultiSheetData{std::move(name), false, std::move(rows), std::move(styles)};
}

// An empty column list is the default and goes into the request unchanged; cases that pick columns
// give 0-based indexes in output order.
std::string sheets(NullEmitter& app, const fs::path& dir, const std::string& name,
                   std::vector<MultiSheetData> list, std::vector<std::uint64_t> columns = {},
                   bool include_header = true) {
  ll::exports::SheetsExportRequest req;
  req.sheets = std::move(list);
  req.destinationPath = (dir / (name + ".pdf")).string();
  req.format = "pdf";
  req.columnsToInclude = std::move(columns);
  req.options.includeHeader = include_header;
  return answer(ll::exports::export_sheets_task(app, std::move(req)));
}

std::string batch(NullEmitter& app, const fs::path& dir, const std::string& name,
                  std::vector<std::string> sources) {
  ll::exports::BatchExportRequest req;
  req.sourcePaths = std::move(sources);
  req.destinationPath = (dir / (name + ".pdf")).string();
  // Upper case here, while the sheets helper sends "pdf", so the two spellings both get used.
  req.format = "PDF";
  // A fixed figure that is not counted from the sources, which hold far fewer rows.
  req.totalRows = 100;
  return answer(ll::exports::export_batch_task(app, std::move(req)));
}

// The first parameter is the only cell that differs between workbooks, so it tells which book a
// row in the PDF came from.
void write_workbook(const fs::path& p, const std::string& first) {
  ll::test_support::write_xlsx_input(p, {{"name", "qty"}, {first, "5"}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_pdf <out-dir>\n";
    return 2;
  }
  const fs::path dir = argv[1];
  // Succeeds as well when the directory is already there, so a run can be repeated into the same
  // place.
  fs::create_directories(dir);
  NullEmitter app;
  // The ordered variant prints the cases in the order they ran; the plain json type would sort
  // them by name.
  nlohmann::ordered_json out;

  // Text, non-ASCII text and the styles the writer applies; a second sheet after a page break.
  {
    nlohmann::json bold = {{"fontWeight", "bold"}};
    nlohmann::json both = {{"fontWeight", "bold"}, {"fontStyle", "italic"}};
    nlohmann::json red = {{"color", "#FF0000"}, {"textAlign", "right"}};
    // Near misses of the styles above: a numeric weight, a colour name and another spelling of
    // "center". The next style adds a colour of five hex digits beside valid entries.
    nlohmann::json number_weight = {{"fontWeight", 700}, {"color", "red"}, {"textAlign", "centre"}};
    nlohmann::json italic_center = {{"fontStyle", "italic"},
                                    {"color", "#00FF0"},
                                    {"textAlign", "center"},
                                    {"backgroundColor", "#00FF00"},
                                    {"fontSize", "30px"}};
    Rows rows = {{"Name", "City", "Note"},
                 {"Zoë", "Zürich", "Grüße €"},
                 {"bold", "bolditalic", "red"},
                 {"plain700", "italiccenter", "日本語 😀"}};
    // Runs parallel to the rows, one entry per cell, so a change to one table needs the same
    // change in the other. The second row holds null, a number and a string where style objects
    // are expected.
    CellStyleRows styles = {
        {nlohmann::json::object(), nlohmann::json::object(), nlohmann::json::object()},
        {nlohmann::json(nullptr), 5, "x"},
        {bold, both, red},
        {number_weight, italic_center, nlohmann::json::object()}};
    out["styled"] =
        sheets(app, dir, "styled",
               {sheet("Données €", rows, styles), sheet("Second", {{"only"}, {"two"}})});
  }
  // Column selection [2, 0]: cell 0 is styled from column 2, cell 1 from column 0.
  {
    Rows rows = {{"a0", "b0", "c0"}, {"a1", "b1", "c1"}};
    nlohmann::json bold = {{"fontWeight", "bold"}};
    nlohmann::json italic = {{"fontStyle", "italic"}};
    CellStyleRows styles = {{italic, nlohmann::json::object(), bold},
                            {italic, nlohmann::json::object(), bold}};
    // Row 0 is picked as "c0", "a0", whose styles are bold and italic, so a mix-up of source and
    // output positions shows as swapped styles.
    out["selected"] = sheets(app, dir, "selected", {sheet("S", rows, styles)}, {2, 0});
  }
  // Font sizes by cells per row, and the last sheet's size for the whole document.
  for (const std::size_t cols : {8, 9, 12, 13, 20, 21}) {
    out["cols" + std::to_string(cols)] =
        sheets(app, dir, "cols" + std::to_string(cols), {sheet("S", grid(3, cols))});
  }
  out["wide_then_narrow"] =
      sheets(app, dir, "wide_then_narrow", {sheet("W", grid(2, 25)), sheet("N", grid(2, 5))});
  out["narrow_then_wide"] =
      sheets(app, dir, "narrow_then_wide", {sheet("N", grid(2, 5)), sheet("W", grid(2, 25))});
  // Sheets that keep no rows.
  out["first_empty"] =
      sheets(app, dir, "first_empty", {sheet("A", {}), sheet("B", {{"b1"}, {"b2"}})});
  // The header is switched off here, and sheet B has a single row, so neither sheet has a row left
  // to print.
  out["all_empty"] =
      sheets(app, dir, "all_empty", {sheet("A", {}), sheet("B", {{"header only"}})}, {}, false);
  // Weights by byte length: three letters against one four-byte emoji.
  out["weights"] = sheets(app, dir, "weights", {sheet("S", {{"abc", "😀"}, {"xyz", "😀"}})});
  // Rows shorter and longer than the first one.
  out["ragged"] = sheets(app, dir, "ragged",
                         {sheet("S", {{"h1", "h2", "h3"}, {"short"}, {"x1", "x2", "x3", "cut"}})});
  // Many rows: the table continues over pages.
  out["long"] = sheets(app, dir, "long", {sheet("S", grid(300, 4))});

  // Hostile layouts.
  {
    std::string big;
    // The loop may overshoot by part of a word; the resize then cuts the text to exactly 5000
    // bytes. The spaces leave places to wrap, which the next text, letters only, lacks.
    for (int i = 0; big.size() < 5000; ++i) big += "w" + std::to_string(i) + " ";
    big.resize(5000);
    std::string solid;
    for (int i = 0; solid.size() < 5000; ++i) solid += static_cast<char>('a' + i % 26);
    out["big_cell"] = sheets(app, dir, "big_cell", {sheet("S", {{"h", big}, {"x", "y"}})});
    out["solid_cell"] = sheets(app, dir, "solid_cell", {sheet("S", {{"h", "i", solid}})});
    std::string lines40;
    std::string lines150;
    // Both texts grow in one loop. The first stops at line40 and uses line feeds, the second runs
    // to para150 with CR LF; neither ends in a break, so there is no extra blank line to count.
    for (int i = 1; i <= 150; ++i) {
      (i <= 40 ? lines40 : lines150) += "";
      if (i <= 40) lines40 += "line" + std::to_string(i) + (i < 40 ? "\n" : "");
      lines150 += "para" + std::to_string(i) + (i < 150 ? "\r\n" : "");
    }
    out["lines40"] = sheets(app, dir, "lines40", {sheet("S", {{"h", "g"}, {lines40, "next"}})});
    out["lines150"] =
        sheets(app, dir, "lines150",
               {sheet("S", {{"h", "g"}, {"before", "x"}, {lines150, "tall"}, {"after", "y"}})});
    out["narrow60"] = sheets(app, dir, "narrow60", {sheet("S", grid(5, 60, "q"))});
    // A column 0.2 points wide beside one of blanks: the W's must not spill into the second.
    out["clipped"] =
        sheets(app, dir, "clipped", {sheet("S", {{"WWWWWWWW", std::string(20000, ' ')}})});
    // The length 8 is needed because the text contains a NUL: built from the literal alone, the
    // string would end after "nul".
    Rows controls = {
        {std::string("nul\0byte", 8), "tab\there", std::string("bad\xff\xfe utf8"), "\x01\x7f"}};
    out["controls"] = sheets(app, dir, "controls", {sheet("S", controls)});
  }

  // Batch: workbooks sharing a sheet name, CSV sources under "Data", an empty source.
  const fs::path a = dir / "a.xlsx";
  const fs::path b = dir / "b.xlsx";
  // The two books have the same sheet and header and differ in one cell, so rows from both can be
  // told apart once they are joined.
  write_workbook(a, "first-book");
  write_workbook(b, "second-book");
  const fs::path c1 = dir / "c1.csv";
  const fs::path c2 = dir / "c2.csv";
  const fs::path empty = dir / "empty.csv";
  write_text(c1, "id,name\n1,Åsa\n2,\"multi\nline\"\n");
  // Has a third column that the first CSV lacks, so the joined sources differ in width.
  write_text(c2, "id,name,extra\n3,Ola,more\n");
  write_text(empty, "");
  out["batch_books"] = batch(app, dir, "batch_books", {a.string(), b.string()});
  out["batch_csv"] = batch(app, dir, "batch_csv", {c1.string(), c2.string()});
  out["batch_mixed"] = batch(app, dir, "batch_mixed", {c1.string(), a.string()});
  out["batch_empty"] = batch(app, dir, "batch_empty", {empty.string()});
  {
    std::string wide;
    for (int c = 0; c < 60; ++c) wide += (c ? "," : "") + std::string("col") + std::to_string(c);
    wide += "\n";
    // The same line twice gives a header and one data row, each with the 60 fields col0 to col59.
    write_text(dir / "wide.csv", wide + wide);
    out["batch_wide"] = batch(app, dir, "batch_wide", {(dir / "wide.csv").string()});
  }
  std::cout << out.dump(2) << "\n";
  return 0;
}
