// The export engine's commands: requests as decoded from the page, and the job bodies.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cells/emitter.hpp"
#include "cells/json_decode.hpp"
#include "cells/status.hpp"

namespace ll::exports {

struct ExportOptions {
  bool skipDuplicates = false;
  bool skipEmptyRows = true;
  bool skipEmptyColumns = false;
  bool includeHeader = true;
  bool freezeHeader = false;
  bool autoSizeColumns = true;
};

// Rows of per-cell JSON values; only objects act as cell styles.
using CellStyleRows = std::vector<std::vector<nlohmann::json>>;

struct MultiSheetData {
  std::string name;
  bool is_active = false;
  std::vector<std::vector<std::string>> rows;
  std::optional<CellStyleRows> cellStyles;
  // Per page column, the source column it came from (none: inserted by the user); absent
  // when the page's columns are the source's as they are.
  std::optional<std::vector<std::optional<std::uint64_t>>> sourceColumns = std::nullopt;
};

struct BatchExportRequest {
  std::vector<std::string> sourcePaths;
  std::string destinationPath;
  std::string format;
  std::vector<std::uint64_t> columns;
  ExportOptions options;
  std::uint32_t totalRows = 0;
  std::optional<CellStyleRows> cellStyles;
};

struct SheetsExportRequest {
  std::vector<MultiSheetData> sheets;
  std::string destinationPath;
  std::string format;
  ExportOptions options;
  std::vector<std::uint64_t> columnsToInclude;
  std::optional<std::string> sourcePath;
};

// Argument decoders (object or array shape). Errors are the reason text that follows
// "invalid args `key` for command `name`: ".
[[nodiscard]] json_decode::Decoded<ExportOptions> export_options_arg(const nlohmann::json& v);
[[nodiscard]] json_decode::Decoded<std::vector<MultiSheetData>> sheets_arg(const nlohmann::json& v);
// The two shapes, for callers that already know the JSON kind.
[[nodiscard]] json_decode::Decoded<ExportOptions> export_options_from_object(
    const nlohmann::json& object);
[[nodiscard]] json_decode::Decoded<ExportOptions> export_options_from_array(
    const nlohmann::json& array);
[[nodiscard]] json_decode::Decoded<MultiSheetData> multi_sheet_data_from_object(
    const nlohmann::json& object);
[[nodiscard]] json_decode::Decoded<MultiSheetData> multi_sheet_data_from_array(
    const nlohmann::json& array);
// `cellStyles` of the batch export: null gives none.
[[nodiscard]] json_decode::Decoded<std::optional<CellStyleRows>> cell_styles_arg(
    const nlohmann::json& v);

// Job bodies, run on a blocking_pool thread; each answers success or the page's error text.
[[nodiscard]] Status export_batch_task(Emitter& app, BatchExportRequest request);
[[nodiscard]] Status export_sheets_task(Emitter& app, SheetsExportRequest request);
// Runs on the task's own worker.
[[nodiscard]] Status export_excel(const std::vector<std::vector<std::string>>& data,
                                  const std::string& path);
// Runs on the main thread.
[[nodiscard]] Status write_pdf_bytes(const std::string& path,
                                     const std::vector<std::uint8_t>& data);

}  // namespace ll::exports
