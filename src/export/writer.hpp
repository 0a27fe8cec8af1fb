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
// in source order (or place_row() for a row that make_formatter()'s formatter made on a
// worker thread), then finish() after the last source was read without error, then closes
// the output (checked). Writers of text formats write through `out` only; writers that
// produce a package (XLSX, ODS, DBF, columnar) open output_path themselves and leave
// `out` empty. An error from any step ends the export with that text.
//
// Multi-sheet pipeline (export_sheets_task): the frame prepares the folder, counts every
// sheet's kept rows (the page's, then the source's past the preview window, read from
// sourcePath) and calls the format's SheetsWriter once. The writer visits each sheet's rows
// with SheetRows::for_each_kept, which reads the rows past the window from the source again,
// so memory stays flat in the number of rows; a writer that needs every row before writing
// uses what the counting pass found (kept_rows, widest, longest) or hold_kept_rows. It
// creates its own output at output_path (BufferedOutput::create for text formats), reports
// per-row progress through ctx.progress as its format's rule says, and returns. On success
// the frame sends the closing 100 % event unless the writer set ctx.skip_closing_event.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cells/cells.hpp"
#include "cells/emitter.hpp"
#include "cells/status.hpp"
#include "export/export.hpp"
#include "export/output.hpp"
#include "export/row_rules.hpp"
#include "sources/sources.hpp"

namespace ll::exports {

// ---- Batch pipeline -----------------------------------------------------------------------

// One row of the selected cells, borrowed for the duration of a call.
using SelectedRowFn = std::function<Status(std::span<const cells::JsonCell> selected)>;

struct BatchContext {
  std::string_view format;                 // the lower-cased identifier
  const BatchExportRequest& request;       // destinationPath, options, cellStyles, sourcePaths
  std::span<const std::uint64_t> columns;  // the selection after the skipEmptyColumns pre-pass
  BufferedOutput& out;                     // the frame's output file, empty until written
  Emitter& app;                            // "log-message" and the like; progress is the frame's
  // Reads every source once more in order, handing each row after the header drop and the
  // column selection only (no progress, no filters). For writers that measure before
  // writing (DBF). The first error ends the pass with that text.
  std::function<Status(const SelectedRowFn& fn)> measure_sources;
  // Where a writer that opens its own file writes (UTF-8): the file behind `out`, a temporary
  // beside destinationPath that the frame moves over it on success.
  std::string_view output_path;
};

// Formats rows one by one without regard to the rows around them, so that several threads
// can each format a batch with a formatter of their own.
class RowFormatter {
 public:
  virtual ~RowFormatter() = default;
  // Appends the bytes of one row to `out`; the tag travels with them to place_row.
  virtual std::uint32_t format(std::string_view sheet, std::span<const cells::JsonCell> cells,
                               std::string& out) = 0;
};

class BatchWriter {
 public:
  virtual ~BatchWriter() = default;
  // A formatter that may run on another thread while this writer writes; nullptr when each
  // row must go through row() (a package format).
  [[nodiscard]] virtual std::unique_ptr<RowFormatter> make_formatter() const { return nullptr; }
  // In place of row(), for a row that a formatter made: the cells that row() would get and
  // what format() made of them. Must write exactly what row() would.
  [[nodiscard]] virtual Status place_row(std::string_view sheet,
                                         std::span<const cells::JsonCell> cells,
                                         std::string_view /*bytes*/, std::uint32_t /*tag*/) {
    return row(sheet, cells);
  }
  // True when the sources should deliver every cell as its display text (PDF).
  [[nodiscard]] virtual bool text_cells() const { return false; }
  // Before the first source (header texts, workbook set-up).
  [[nodiscard]] virtual Status setup() { return {}; }
  // One kept row: its sheet name ("Data" for delimited text) and its selected cells.
  [[nodiscard]] virtual Status row(std::string_view sheet,
                                   std::span<const cells::JsonCell> cells) = 0;
  // After the last source was read without error (footer texts, saving a package).
  [[nodiscard]] virtual Status finish() { return {}; }
};

// A writer of a text format whose rows do not depend on one another: each row is the bytes
// that Formatter makes of it.
template <class Formatter>
class IndependentRowsWriter : public BatchWriter {
 public:
  explicit IndependentRowsWriter(BufferedOutput& out) : out_(out) {}
  [[nodiscard]] std::unique_ptr<RowFormatter> make_formatter() const override {
    return std::make_unique<Formatter>();
  }
  [[nodiscard]] Status place_row(std::string_view, std::span<const cells::JsonCell>,
                                 std::string_view bytes, std::uint32_t) override {
    return out_.write(bytes);
  }
  [[nodiscard]] Status row(std::string_view sheet,
                           std::span<const cells::JsonCell> cells) override {
    line_.clear();
    (void)formatter_.format(sheet, cells, line_);
    return out_.write(line_);
  }

 protected:
  BufferedOutput& out_;

 private:
  Formatter formatter_;
  std::string line_;
};

using BatchWriterFactory = std::unique_ptr<BatchWriter> (*)(BatchContext& ctx);

// The batch frame from the destination folder on, with the writer that `factory` makes;
// export_batch_task calls it with the registry's factory once the request is checked.
// `lowered_format` is handed to the writer as BatchContext::format.
// `tuning` spreads the reading and formatting over threads; tests force it, the output does
// not depend on it.
[[nodiscard]] Status run_batch_frame(Emitter& app, const BatchExportRequest& request,
                                     std::string_view lowered_format, BatchWriterFactory factory,
                                     const sources::StreamTuning& tuning = {});

// ---- Multi-sheet pipeline -----------------------------------------------------------------

class SourceTails;

// A kept row, borrowed for the call; rows from past the window live only that long.
using KeptRowFn = std::function<Status(const KeptRow& row)>;
// A row before filtering, borrowed for the call.
using SheetRowFn = std::function<Status(std::span<const std::string> row)>;

// Formats a kept row's bytes from its cells alone, so that the rows past the window can be
// formatted on the stream's workers; each thread uses its own.
class KeptRowFormatter {
 public:
  virtual ~KeptRowFormatter() = default;
  virtual void format(std::span<const std::string_view> cells, std::string& out) = 0;
};
using KeptFormatterFactory = std::function<std::unique_ptr<KeptRowFormatter>()>;

// Each row's cells as texts, kept in one buffer with views into it.
class RowTexts {
 public:
  // Views valid until the next call.
  std::span<const std::string_view> of(std::span<const cells::JsonCell> cells);

 private:
  std::string buffer_;
  std::vector<std::size_t> ends_;
  std::vector<std::string_view> views_;
};

// A batch row formatter from a kept-row formatter: a row is the bytes that Kept makes of its
// cells' texts, as for the page's rows.
template <class Kept>
class TextsRowFormatter final : public RowFormatter {
 public:
  std::uint32_t format(std::string_view, std::span<const cells::JsonCell> cells,
                       std::string& out) override {
    kept_.format(texts_.of(cells), out);
    return 0;
  }

 private:
  Kept kept_;
  RowTexts texts_;
};
// A kept row and the bytes its formatter made, borrowed for the call.
using FormattedRowFn = std::function<Status(const KeptRow& row, std::string_view bytes)>;

// One sheet of the export: the page's rows, then the source's rows past the preview window,
// streamed from the source on every visit (never held), filtered as they pass.
struct SheetRows {
  const MultiSheetData* sheet = nullptr;  // name, rows (the page's), cellStyles
  std::size_t page_rows = 0;              // sheet->rows.size()
  std::vector<std::uint64_t>
      columns;  // this sheet's column selection (narrowed by skipEmptyColumns)
  const ExportOptions* options = nullptr;
  SourceTails* tails = nullptr;  // none: the page's rows are all there is
  std::size_t tail_index = 0;    // this sheet's index for `tails`
  // Found by the frame's counting pass, before anything is written.
  std::uint64_t kept_rows = 0;       // rows that for_each_kept gives
  std::uint64_t kept_page_rows = 0;  // of which from the page's rows
  std::size_t widest = 0;            // the most cells of a kept row
  std::vector<std::size_t> longest;  // DBF only: per kept position, the most bytes of a cell

  // Every row in order, unfiltered. Errors: the tail's (see SourceTails) or fn's.
  [[nodiscard]] Status for_each_row(const SheetRowFn& fn) const;
  // The rows filter_sheet_rows keeps of all the sheet's rows with `columns`, in order; a
  // row's index is its position among them (page rows first).
  [[nodiscard]] Status for_each_kept(const KeptRowFn& fn) const;
  // for_each_kept with each kept row's bytes as a formatter from `make` makes them.
  [[nodiscard]] Status for_each_kept_formatted(const KeptFormatterFactory& make,
                                               const FormattedRowFn& fn) const;
};

// Owned copies of a sheet's kept rows, for writers whose format needs every row at once.
struct HeldRows {
  std::vector<std::vector<std::string>> texts;
  std::vector<KeptRow> kept;  // views into texts
};
[[nodiscard]] std::expected<HeldRows, std::string> hold_kept_rows(const SheetRows& sheet);

// The CellStyle of cell k of a kept row: the JSON object at cellStyles[row.index][c], c being
// columns[k] (k itself when the list is empty or too short); nullptr when there is none, as
// for every row past the window.
[[nodiscard]] const nlohmann::json* kept_cell_style(const SheetRows& sheet, const KeptRow& row,
                                                    std::size_t k);

struct SheetsContext {
  std::string_view format;             // the lower-cased identifier
  const SheetsExportRequest& request;  // destinationPath, options, columnsToInclude, sourcePath
  std::span<const SheetRows> sheets;   // in the page's order
  std::uint32_t total;                 // kept rows of all sheets (wraps at 2^32)
  Emitter& app;
  SheetProgress& progress;
  // Where the writer creates its file (UTF-8): a temporary beside destinationPath that the
  // frame moves over it on success. A writer that creates nothing leaves the destination alone.
  std::string_view output_path;
  bool skip_closing_event = false;  // set by the source-workbook re-save on success
  // Set by the frame for open_text_output().
  std::optional<BufferedOutput>* text_output = nullptr;
  SyncedEmitter* synced = nullptr;  // the emitter behind `progress`
  bool hold_writes = true;
};

// Creates the output file of a writer that writes only through it, owned by the frame: its
// finished buffers are held back and written before each event of `progress` and at the end,
// so that everything fails where writing each buffer would have, in fewer, larger writes.
// Error: the system's text.
[[nodiscard]] std::expected<BufferedOutput*, std::string> open_text_output(SheetsContext& ctx);

using SheetsWriter = Status (*)(SheetsContext& ctx);

// export_sheets_task; `tuning` spreads the reading and formatting of the rows past the window
// over threads: tests force it, the output does not depend on it.
[[nodiscard]] Status run_sheets_frame(Emitter& app, SheetsExportRequest request,
                                      const sources::StreamTuning& tuning = {});

// ---- Registry -----------------------------------------------------------------------------

enum class Format : std::uint8_t {
  Csv,
  Tsv,
  Txt,
  Json,
  Xml,
  Html,
  Markdown,
  Sql,
  Rtf,
  VCard,
  Xlsx,
  Ods,
  Dbf,
  Parquet,
  Arrow,
  Pdf,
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
