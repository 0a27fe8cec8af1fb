// Does with each source what the page does: reads it through the reading side, turns the
// sheet chunks into the page's sheets, and exports them to every format (sheets pipeline with
// the source path, then the batch pipeline on the same file). Writes OUTDIR/manifest.json for
// check.py: what the page held and how each export ended.
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/export.hpp"
#include "export/preview_window.hpp"
#include "reading/reading.hpp"
#include "support/recording_emitter.hpp"

namespace {

using Recorder = ll::test_support::RecordingEmitter;

// The page's JSON.parse followed by its String() of each cell.
ll::cells::JsonCell to_cell(const nlohmann::json& v) {
  if (v.is_null()) return std::monostate{};
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) return v.get<double>();
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

const char* const kFormats[] = {"csv", "tsv", "txt",     "json",    "xml",  "html",
                                "md",  "sql", "rtf",     "vcard",   "xlsx", "xls",
                                "ods", "dbf", "parquet", "feather", "pdf"};

std::string extension(std::string_view format) {
  if (format == "vcard") return "vcf";
  if (format == "feather") return "arrow";
  return std::string(format);
}

}  // namespace

int main(int argc, char** argv) {
  // The desktop process takes the user's locale at start-up (the toolkit does); so does this.
  std::setlocale(LC_ALL, "");
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s [--every-option] OUTDIR SOURCE...\n", argv[0]);
    return 2;
  }
  // Every option turned from its default: the filters, no header, a frozen header.
  ll::exports::ExportOptions options;
  int first = 1;
  if (std::string_view(argv[1]) == "--every-option") {
    options = {.skipDuplicates = true,
               .skipEmptyRows = false,
               .skipEmptyColumns = true,
               .includeHeader = false,
               .freezeHeader = true,
               .autoSizeColumns = false};
    first = 2;
  }
  const std::filesystem::path out_dir = argv[first];
  nlohmann::json manifest = nlohmann::json::array();
  for (int a = first + 1; a < argc; ++a) {
    const std::string source = argv[a];
    nlohmann::json entry = {{"source", source},
                            {"sheets", nlohmann::json::array()},
                            {"exports", nlohmann::json::array()}};

    Recorder reader;
    ll::reading::read_workbook_task(reader, source);
    std::vector<ll::exports::MultiSheetData> sheets;
    for (const auto& [event, payload] : reader.events) {
      const nlohmann::json j = nlohmann::json::parse(payload);
      if (event == "excel-error") entry["read_error"] = j;
      if (event == "sheet-meta") {
        entry["sheets"].push_back({{"name", j["sheet_name"]}, {"total_rows", j["total_rows"]}});
      }
      if (event != "sheet-chunk") continue;
      ll::exports::MultiSheetData sheet;
      sheet.name = j["sheet_name"].get<std::string>();
      sheet.is_active = sheets.empty();
      for (const auto& row : j["data"]) {
        std::vector<std::string> texts;
        for (const auto& v : row) texts.push_back(ll::exports::page_cell_text(to_cell(v)));
        sheet.rows.push_back(std::move(texts));
      }
      if (j["styles"].is_array()) {
        ll::exports::CellStyleRows styles;
        for (const auto& row : j["styles"]) styles.emplace_back(row.begin(), row.end());
        sheet.cellStyles = std::move(styles);
      }
      entry["sheets"].back()["rows"] = sheet.rows;
      sheets.push_back(std::move(sheet));
    }

    const std::string stem =
        std::to_string(a - first) + "-" + std::filesystem::path(source).stem().string();
    for (const char* format : kFormats) {
      for (const bool batch : {false, true}) {
        const std::filesystem::path dest =
            out_dir / stem / ((batch ? "batch." : "sheets.") + extension(format));
        Recorder progress;
        ll::Status st;
        if (batch) {
          ll::exports::BatchExportRequest request;
          request.sourcePaths = {source};
          request.destinationPath = dest.string();
          request.format = format;
          request.options = options;
          st = ll::exports::export_batch_task(progress, std::move(request));
        } else {
          if (sheets.empty()) continue;  // the page offers no export without sheets
          ll::exports::SheetsExportRequest request;
          request.sheets = sheets;
          request.destinationPath = dest.string();
          request.format = format;
          request.sourcePath = source;
          request.options = options;
          st = ll::exports::export_sheets_task(progress, std::move(request));
        }
        nlohmann::json result = {{"format", format},
                                 {"mode", batch ? "batch" : "sheets"},
                                 {"path", dest.string()},
                                 {"ok", st.has_value()}};
        if (!st) result["error"] = st.error();
        entry["exports"].push_back(std::move(result));
      }
    }
    manifest.push_back(std::move(entry));
  }
  std::filesystem::create_directories(out_dir);
  std::FILE* f = std::fopen((out_dir / "manifest.json").string().c_str(), "wb");
  if (f == nullptr) return 1;
  const std::string text = manifest.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return 0;
}
