// Stores a list of texts in column A, once as a new workbook and once as an edit of SOURCE.xlsx
// (one sheet "S": "text" in A1, as many cells below it as there are texts, and in B1 a formula
// that only the re-save keeps).
// Usage: interop_xlsx_texts OUTDIR SOURCE.xlsx TEXTS.json
// Prints "<file>: ok" or "<file>: <error text>" per workbook written.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/export.hpp"
#include "support/recording_emitter.hpp"

namespace {

using ll::test_support::NullEmitter;

bool store(const std::string& path, std::vector<std::vector<std::string>> rows,
           const std::string& source) {
  ll::exports::SheetsExportRequest req;
  req.sheets.push_back(ll::exports::MultiSheetData{"S", true, std::move(rows), std::nullopt});
  req.destinationPath = path;
  req.format = "xlsx";
  req.options = ll::exports::ExportOptions{false, false, false, true, false, false};
  if (!source.empty()) req.sourcePath = source;
  NullEmitter app;
  const ll::Status st = ll::exports::export_sheets_task(app, std::move(req));
  std::printf("%s: %s\n", path.substr(path.rfind('/') + 1).c_str(), st ? "ok" : st.error().c_str());
  return static_cast<bool>(st);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUTDIR SOURCE.xlsx TEXTS.json\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1], source = argv[2];
  std::ifstream in(argv[3], std::ios::binary);
  const auto texts = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}))
                         .get<std::vector<std::string>>();

  // B1's formula has no cached value, so the used range, and the page's rows, are column A.
  std::vector<std::vector<std::string>> rows = {{"text"}};
  for (const std::string& t : texts) rows.push_back({t});
  bool ok = store(dir + "/new.xlsx", rows, "");
  ok = store(dir + "/resaved.xlsx", std::move(rows), source) && ok;
  return ok ? 0 : 1;
}
