// read_excel's body: the file streamed to the page as events.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cells/text.hpp"
#include "reading/cell_styles.hpp"
#include "reading/payloads.hpp"
#include "reading/preview_rows.hpp"
#include "reading/reading.hpp"
#include "sources/sources.hpp"
#include "sources/xlsx/workbook.hpp"

namespace ll::reading {
namespace {

constexpr std::string_view kDelimitedSheet = "Data";

// The whole file is read once: the first rows are kept, every record is counted for
// `total_rows`, and a bad record anywhere reaches the page after the chunk, in place of
// "file-done", so a cut preview is never shown as complete.
void read_delimited(Emitter& app, const std::string& path) {
  std::vector<cells::JsonRow> rows;
  rows.reserve(kPreviewRowLimit);
  std::int32_t count = 0;
  std::uint64_t records = 0;
  const auto read = read_preview_rows(path, count, rows, records);

  app.emit("sheet-meta", sheet_meta_payload(path, kDelimitedSheet, records));
  SheetChunkPayload chunk(path, kDelimitedSheet, /*with_styles=*/false);
  for (const cells::JsonRow& row : rows) chunk.add_row(row);
  rows = {};  // the payload holds them now
  app.emit("sheet-chunk", std::move(chunk).finish());

  if (!read) {
    app.emit("excel-error", text_payload(read.error()));
    return;
  }
  app.emit("file-done", text_payload(path));
}

// One sheet's events, or none when the sheet cannot be read. The rows are read before
// "sheet-meta" goes out, so a sheet that fails half-way leaves no trace either.
void read_sheet(Emitter& app, const std::string& path, sources::xlsx::Workbook& book,
                std::size_t index, const CellStyleTable* styles) {
  const std::string& name = book.sheet_names()[index];
  const auto range = book.used_range(index);
  if (!range) return;

  SheetChunkPayload chunk(path, name, /*with_styles=*/true);
  cells::JsonRow values;
  const sources::xlsx::RowSink add = [&](std::span<const cells::CellValue> cells,
                                         std::span<const std::uint32_t> xfs) -> Status {
    cells::cells_to_json_values(cells, values);
    chunk.add_row(values);
    chunk.begin_style_row();
    for (const std::uint32_t xf : xfs) {
      chunk.add_style(styles != nullptr && xf != sources::xlsx::kNoRecord ? styles->json(xf)
                                                                          : "{}");
    }
    chunk.end_style_row();
    return {};
  };
  if (!range->empty && !book.read_rows(index, *range, kPreviewRowLimit, add)) return;

  app.emit("sheet-meta", sheet_meta_payload(path, name, range->rows()));
  app.emit("sheet-chunk", std::move(chunk).finish());
}

void read_workbook(Emitter& app, const std::string& path, bool with_styles) {
  {
    auto book = sources::xlsx::Workbook::open(std::filesystem::path(path));
    if (!book) {
      app.emit("excel-error", text_payload("Failed to open workbook: " + book.error()));
      return;
    }
    // Styles come from the styles part the values are read with; only ".xlsx" names get
    // them, every other name reads values with {} styles.
    std::optional<CellStyleTable> styles;
    if (with_styles) styles.emplace(book->styles());
    const std::size_t sheets = book->sheet_names().size();
    for (std::size_t i = 0; i < sheets; ++i) {
      read_sheet(app, path, *book, i, styles ? &*styles : nullptr);
    }
  }  // the package is closed before the last event
  app.emit("file-done", text_payload(path));
}

}  // namespace

void read_workbook_task(Emitter& app, const std::string& path) {
  // The system would open the name cut at the NUL, which is another file.
  if (path.find('\0') != std::string::npos) {
    app.emit("excel-error", text_payload("Invalid path: it contains a NUL character"));
    return;
  }
  if (sources::source_type(path).kind == sources::SourceKind::Delimited) {
    read_delimited(app, path);
    return;
  }
  read_workbook(app, path, cells::ascii_lower(path).ends_with(".xlsx"));
}

}  // namespace ll::reading
