// Column selection, the row filters of both pipelines and their progress events.
#pragma once
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cells/cells.hpp"
#include "cells/emitter.hpp"
#include "export/export.hpp"

namespace ll::exports {

// A column list holding only this index selects no cell of any row.
inline constexpr std::uint64_t kNoColumn = std::numeric_limits<std::uint64_t>::max();

// ---- Progress -----------------------------------------------------------------------------

struct ExportProgress {
  std::uint32_t current = 0;
  std::uint32_t total = 0;
  double percentage = 0;
};

// {"current":5,"total":10,"percentage":50.0}
[[nodiscard]] std::string serialize_export_progress(const ExportProgress& p);

// Sends "export-progress" with current / total * 100, or 100.0 when total is 0.
void emit_export_progress(std::uint32_t total, Emitter& app, std::uint32_t current);

// The multi-sheet per-row rule: one counter over the whole export, an event at every
// (total / 100, at least 1)-th row, or at every row when total is 0.
class SheetProgress {
 public:
  SheetProgress(Emitter& app, std::uint32_t total);
  // Call before writing each row.
  void row();
  // Sends one event with this count (the JSON and columnar writers report per sheet).
  void report(std::uint32_t current) { emit_export_progress(total_, app_, current); }
  [[nodiscard]] std::uint32_t total() const { return total_; }

 private:
  Emitter& app_;
  std::uint32_t total_;
  std::uint32_t step_;
  std::uint32_t counter_ = 0;
};

// ---- Batch pipeline -----------------------------------------------------------------------

// Lets the duplicate set be asked with a view, without making a string of it.
struct KeyHash {
  using is_transparent = void;
  [[nodiscard]] std::size_t operator()(std::string_view key) const {
    return std::hash<std::string_view>{}(key);
  }
};

// State of one batch export, shared by all sources.
struct BatchRowState {
  Emitter* app = nullptr;
  std::uint32_t total_rows = 0;
  std::uint32_t rows_read = 0;
  std::uint64_t row_index = 0;   // within the current source
  std::uint64_t file_index = 0;  // sources finished without error
  ExportOptions options;
  std::vector<std::uint64_t> columns;
  std::unordered_set<std::string, KeyHash, std::equal_to<>> seen_rows;
  // Scratch reused from row to row.
  cells::JsonRow selected;
  std::string key;
};

// Raises rows_read and sends the batch event at every 10th (total below 1000) or 500th row
// read, or when rows_read reaches the total.
void report_batch_progress(BatchRowState& state);

// Appends the cells picked by `columns` (non-empty) to `out`; an index past the row's end
// contributes nothing.
void select_row_cells(std::span<const cells::JsonCell> row, std::span<const std::uint64_t> columns,
                      cells::JsonRow& out);

// Progress, header drop, selection, skipEmptyRows, skipDuplicates. Returns the selected cells
// (the row itself with an empty column list, else a view of state.selected; valid until the
// next call), or nothing when the row is dropped.
[[nodiscard]] std::optional<std::span<const cells::JsonCell>> apply_batch_row_rule(
    BatchRowState& state, std::span<const cells::JsonCell> row);

// The batch row rule in two halves, so that the half that looks at one row alone can run
// on another thread: whether the selected cells are all null or "", and the rules that need
// the rows before (progress, header drop, skipEmptyRows, skipDuplicates). `key` is the
// selected cells' compact JSON, read only with skipDuplicates. True when the row is kept.
[[nodiscard]] bool is_empty_row(std::span<const cells::JsonCell> selected);
[[nodiscard]] bool keep_batch_row(BatchRowState& state, bool empty, std::string_view key);

// Header drop and selection only (the DBF measuring pass); nothing when the row is dropped.
[[nodiscard]] std::optional<std::span<const cells::JsonCell>> select_batch_row(
    BatchRowState& state, std::span<const cells::JsonCell> row);

// Pre-pass flags of skipEmptyColumns: flag k stands for columns[k] (or for column k when
// the list is empty) and is set once that cell held something other than null or "".
void mark_nonempty_columns(std::span<const cells::JsonCell> row,
                           std::span<const std::uint64_t> columns, std::vector<bool>& has_data);
void mark_nonempty_columns(std::span<const std::string> row, std::span<const std::uint64_t> columns,
                           std::vector<bool>& has_data);
// The narrowed column list; {kNoColumn} when nothing is left.
[[nodiscard]] std::vector<std::uint64_t> narrow_columns_by_data(
    std::span<const std::uint64_t> columns, const std::vector<bool>& has_data);

// ---- Multi-sheet pipeline -----------------------------------------------------------------

// Whether a text is empty or only Unicode white space: what skipEmptyRows drops in the
// multi-sheet pipeline.
[[nodiscard]] bool is_blank_text(std::string_view s);

// One row that filter_sheet_rows keeps. `cells` view the sheet's row texts and live as long
// as the sheet's rows.
struct KeptRow {
  std::uint64_t index = 0;  // position in the sheet's rows (0: the column-names row)
  std::vector<std::string_view> cells;
};

// filter_sheet_rows one row at a time, so that a sheet's rows can stream through it; its
// duplicate set lives as long as the filter.
class SheetRowFilter {
 public:
  // Both are borrowed for the filter's life.
  SheetRowFilter(const ExportOptions& options, std::span<const std::uint64_t> columns);
  // Row `index` of the sheet (0: the column-names row), given in order. True when kept, with
  // `out` holding the index and the selected cells, which view `row`.
  [[nodiscard]] bool keep(std::uint64_t index, std::span<const std::string> row, KeptRow& out);

 private:
  const ExportOptions& options_;
  std::span<const std::uint64_t> columns_;
  std::unordered_set<std::string> seen_;
  std::string key_;
};

[[nodiscard]] std::vector<KeptRow> filter_sheet_rows(std::span<const std::vector<std::string>> rows,
                                                     const ExportOptions& options,
                                                     std::span<const std::uint64_t> columns);

}  // namespace ll::exports
