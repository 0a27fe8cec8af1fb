// export_sheets_task: the sheets the page holds, into one output file.
#include "export/export.hpp"
#include "export/preview_window.hpp"
#include "export/writer.hpp"

namespace ll::exports {
namespace {

std::vector<SheetRows> filter_sheets(const SheetsExportRequest& request,
                                     std::span<const std::size_t> page_rows) {
  std::vector<SheetRows> out;
  out.reserve(request.sheets.size());
  for (std::size_t i = 0; i < request.sheets.size(); ++i) {
    const MultiSheetData& sheet = request.sheets[i];
    SheetRows s;
    s.sheet = &sheet;
    s.page_rows = page_rows[i];
    s.columns = request.columnsToInclude;
    if (request.options.skipEmptyColumns) {
      // The batch rule over this sheet's rows gives its own column selection.
      std::vector<bool> has_data;
      for (const auto& row : sheet.rows) mark_nonempty_columns(row, request.columnsToInclude, has_data);
      s.columns = narrow_columns_by_data(request.columnsToInclude, has_data);
    }
    s.kept = filter_sheet_rows(sheet.rows, request.options, s.columns);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

const nlohmann::json* kept_cell_style(const SheetRows& sheet, const KeptRow& row, std::size_t k) {
  if (!sheet.sheet->cellStyles) return nullptr;
  const CellStyleRows& styles = *sheet.sheet->cellStyles;
  const std::uint64_t column = k < sheet.columns.size() ? sheet.columns[k] : k;
  if (row.index >= styles.size()) return nullptr;
  const auto& style_row = styles[row.index];
  if (column >= style_row.size()) return nullptr;
  const nlohmann::json& entry = style_row[column];
  return entry.is_object() ? &entry : nullptr;
}

Status export_sheets_task(Emitter& app, SheetsExportRequest request) {
  const std::string lowered = lower_format_identifier(request.format);
  const Format format = format_from_identifier(lowered);
  const WriterEntry* entry = format == Format::None ? nullptr : &writer_entry(format);

  const std::filesystem::path destination = path_from_utf8(request.destinationPath);
  if (request.sourcePath) {
    if (auto st = refuse_same_file(destination, path_from_utf8(*request.sourcePath)); !st) return st;
  }
  if (auto st = prepare_parent_folder(destination); !st) return st;
  if (request.sheets.empty()) return fail("No sheets to export");

  std::vector<std::size_t> page_rows;
  for (const MultiSheetData& s : request.sheets) page_rows.push_back(s.rows.size());
  if (request.sourcePath) {
    if (auto st = append_rows_past_window(request.sheets, *request.sourcePath); !st) return st;
  }

  const std::vector<SheetRows> sheets = filter_sheets(request, page_rows);
  std::uint32_t total = 0;
  for (const SheetRows& s : sheets) total += static_cast<std::uint32_t>(s.kept.size());  // wraps
  SheetProgress progress(app, total);

  auto staged = StagedOutput::prepare(destination);
  if (!staged) return fail(std::move(staged.error()));
  if (entry == nullptr) {
    auto out = BufferedOutput::create(staged->path());
    if (!out) return fail(std::move(out.error()));
    if (auto st = out->write("Data exported in " + lowered + " format.\n"); !st) return st;
    if (auto st = out->close(); !st) return st;
    if (auto st = staged->commit(); !st) return st;
  } else {
    SheetsContext ctx{lowered, request, sheets, total, app, progress, staged->path_text()};
    if (auto st = entry->sheets(ctx); !st) return st;
    if (auto st = staged->commit(); !st) return st;
    if (ctx.skip_closing_event) return {};
  }
  emit_export_progress(total, app, total);
  return {};
}

}  // namespace ll::exports
