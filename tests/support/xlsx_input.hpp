// Input workbooks for tests, written through our own XLSX writer.
#pragma once
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "export/export.hpp"
#include "support/recording_emitter.hpp"

namespace ll::test_support {

// One sheet "Sheet1" with the first row as header; a failure goes to stderr, so the
// check that reads the workbook says what went wrong.
inline void write_xlsx_input(const std::filesystem::path& path,
                             std::vector<std::vector<std::string>> rows) {
  ll::exports::SheetsExportRequest req;
  req.sheets = {{"Sheet1", true, std::move(rows), std::nullopt}};
  req.destinationPath = path.string();
  req.format = "xlsx";
  req.options.includeHeader = true;
  NullEmitter app;
  if (auto st = ll::exports::export_sheets_task(app, std::move(req)); !st)
    std::cerr << st.error() << "\n";
}

}  // namespace ll::test_support
