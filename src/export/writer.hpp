// The interface every output format implements, once per pipeline, and the registry that
// maps a format identifier to its writers.
//
// How a new format plugs in:
//   1. In src/export/writers/<family>.{hpp,cpp} implement, for the batch pipeline, a class
//      derived from BatchWriter and a factory `std::unique_ptr<BatchWriter> make_<x>_batch_writer(
//      BatchContext&)`; for the multi-sheet pipeline a function `Status write_<x>_sheets(
//      SheetsContext&)`.
//   2. Put both into that format's row of kWriters in src/export/registry.cpp (include your
//      header there).
//   3. The frames do the rest: identifier lower-casing and lookup, the destination folder,
//      the batch output file with its 8192-byte buffer, the row rules, the closing progress,
//      and the temporary output file that replaces the destination only on success.
//
// Batch pipeline (export_batch_task): the frame creates BatchContext::out (an empty file at
// output_path), then calls setup(), then row() for every source row that passed the
// batch row rule (progress, header drop, column selection, skipEmptyRows, skipDuplicates),
// in source order, then finish() after the last source was read without error, then closes
// the output (checked). Writers of text formats write through `out` only; writers that
// produce a package (XLSX, ODS, DBF, columnar) open output_path themselves and leave
// `out` empty. An error from any step ends the export with that text.
//
// Multi-sheet pipeline (export_sheets_task): the frame prepares the folder, filters every
// sheet (rows past the page's preview window are already appended from sourcePath) and calls
// the format's SheetsWriter once. The writer creates its own output at output_path
// (BufferedOutput::create for text formats), reports per-row progress through ctx.progress as its format's rule
// says, and returns. On success the frame sends the closing 100 % event unless the writer
// set ctx.skip_closing_event.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cells/cells.hpp"
#include "cells/emitter.hpp"
#include "cells/status.hpp"
#include "export/export.hpp"
#include "export/output.hpp"
#include "export/row_rules.hpp"

namespace ll::exports {

// ---- Batch pipeline -----------------------------------------------------------------------

// One row of the selected cells, borrowed for the duration of a call.
using SelectedRowFn = std::function<Status(std::span<const cells::JsonCell> selected)>;

struct BatchContext {
  std::string_view format;             // the lower-cased identifier
  const BatchExportRequest& request;   // destinationPath, options, cellStyles, sourcePaths
  std::span<const std::uint64_t> columns;  // the selection after the skipEmptyColumns pre-pass
  BufferedOutput& out;                 // the frame's output file, empty until written
  Emitter& app;                        // "log-message" and the like; progress is the frame's
  // Reads every source once more in order, handing each row after the header drop and the
  // column selection only (no progress, no filters). For writers that measure before
  // writing (DBF). The first error ends the pass with that text.
  std::function<Status(const SelectedRowFn& fn)> measure_sources;
  // Where a writer that opens its own file writes (UTF-8): the file behind `out`, a temporary
  // beside destinationPath that the frame moves over it on success.
  std::string_view output_path;
};

class BatchWriter {
 public:
  virtual ~BatchWriter() = default;
  // True when the sources should deliver every cell as its display text (PDF).
  [[nodiscard]] virtual bool text_cells() const { return false; }
  // Before the first source (header texts, workbook set-up).
  [[nodiscard]] virtual Status setup() { return {}; }
  // One kept row: its sheet name ("Data" for delimited text) and its selected cells.
  [[nodiscard]] virtual Status row(std::string_view sheet, std::span<const cells::JsonCell> cells) = 0;
  // After the last source was read without error (footer texts, saving a package).
  [[nodiscard]] virtual Status finish() { return {}; }
};

using BatchWriterFactory = std::unique_ptr<BatchWriter> (*)(BatchContext& ctx);

// The batch frame from the destination folder on, with the writer that `factory` makes;
// export_batch_task calls it with the registry's factory once the request is checked.
// `lowered_format` is handed to the writer as BatchContext::format.
[[nodiscard]] Status run_batch_frame(Emitter& app, const BatchExportRequest& request,
                                     std::string_view lowered_format, BatchWriterFactory factory);

// ---- Multi-sheet pipeline -----------------------------------------------------------------

// One sheet of the export, filtered.
struct SheetRows {
  const MultiSheetData* sheet = nullptr;  // name, rows (page rows, then the window's tail), cellStyles
  std::size_t page_rows = 0;              // how many of sheet->rows the page sent
  std::vector<std::uint64_t> columns;     // this sheet's column selection (narrowed by skipEmptyColumns)
  std::vector<KeptRow> kept;              // filter_sheet_rows over sheet->rows with `columns`
};

// The CellStyle of cell k of a kept row: the JSON object at cellStyles[row.index][c], c being
// columns[k] (k itself when the list is empty or too short); nullptr when there is none.
[[nodiscard]] const nlohmann::json* kept_cell_style(const SheetRows& sheet, const KeptRow& row,
                                                    std::size_t k);

struct SheetsContext {
  std::string_view format;              // the lower-cased identifier
  const SheetsExportRequest& request;   // destinationPath, options, columnsToInclude, sourcePath
  std::span<const SheetRows> sheets;    // in the page's order
  std::uint32_t total;                  // kept rows of all sheets (wraps at 2^32)
  Emitter& app;
  SheetProgress& progress;
  // Where the writer creates its file (UTF-8): a temporary beside destinationPath that the
  // frame moves over it on success. A writer that creates nothing leaves the destination alone.
  std::string_view output_path;
  bool skip_closing_event = false;      // set by the source-workbook re-save on success
};

using SheetsWriter = Status (*)(SheetsContext& ctx);

// ---- Registry -----------------------------------------------------------------------------

enum class Format : std::uint8_t {
  Csv, Tsv, Txt, Json, Xml, Html, Markdown, Sql, Rtf, VCard, Xlsx, Ods, Dbf, Parquet, Arrow, Pdf,
  None,  // no writer: the fallback text
};

// Full Unicode lower-casing of a format identifier.
[[nodiscard]] std::string lower_format_identifier(std::string_view format);
// The format of a lower-cased identifier (aliases included); None for any other text.
[[nodiscard]] Format format_from_identifier(std::string_view lowered);

struct WriterEntry {
  Format format;
  BatchWriterFactory batch;
  SheetsWriter sheets;
};

// The registry row of a format (never None).
[[nodiscard]] const WriterEntry& writer_entry(Format format);

}  // namespace ll::exports
