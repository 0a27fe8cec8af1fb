/*
 * Decides which rows and cells of an export are written and when progress is sent. The batch side
 * works on JSON cells and keeps its counters and duplicate set in a BatchRowState that outlives a
 * single source; the selection there can be made apart from the rules that depend on earlier rows.
 * The multi-sheet side sends rows of texts through a SheetRowFilter, in order from index 0. The
 * two sides differ in what counts as empty and in how they treat the names row.
 */
#include "export/row_rules.hpp"

#include <algorithm>

#include "cells/text.hpp"

namespace ll::exports {
namespace {

// Stricter than is_blank_text: " " is data here, and so are 0 and false.
bool is_empty_cell(const cells::JsonCell& c) {
  if (std::holds_alternative<std::monostate>(c)) return true;
  const auto* s = std::get_if<std::string>(&c);
  return s != nullptr && s->empty();
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_blank_text(std::string_view s) {
  // next_code_point moves i on, so the loop has no step of its own. An empty text skips the loop
  // and counts as blank.
  for (std::size_t i = 0; i < s.size();) {
    if (!is_unicode_space(cells::next_code_point(s, i))) return false;  // U+FFFD is no space
  }
  return true;
}

namespace {

void send_progress(Emitter& app, std::uint32_t current, std::uint32_t total, double percentage) {
  app.emit("export-progress", serialize_export_progress({current, total, percentage}));
}

std::optional<std::span<const cells::JsonCell>> drop_header_and_select(
    BatchRowState& state, std::span<const cells::JsonCell> row) {
  // The index is raised for a dropped row too, so exactly the first row of a source is taken as
  // its header. It survives only with includeHeader and while no earlier source has finished.
  const std::uint64_t index = state.row_index++;
  if (index == 0 && (!state.options.includeHeader || state.file_index > 0)) return std::nullopt;
  if (state.columns.empty()) return row;
  state.selected.clear();
  select_row_cells(row, state.columns, state.selected);
  return std::span<const cells::JsonCell>(state.selected);
}

}  // namespace

std::string serialize_export_progress(const ExportProgress& p) {
  std::string out = "{\"current\":";
  out += std::to_string(p.current);
  out += ",\"total\":";
  out += std::to_string(p.total);
  out += ",\"percentage\":";
  cells::append_json_number(out, p.percentage);
  out += '}';
  return out;
}

void emit_export_progress(std::uint32_t total, Emitter& app, std::uint32_t current) {
  const double pct = total == 0 ? 100.0 : static_cast<double>(current) / total * 100.0;
  send_progress(app, current, total, pct);
}

// The step comes from integer division: 1050 rows give 10, while 40 rows give 0, which is raised
// to 1 so that row() does not take a remainder by zero.
SheetProgress::SheetProgress(Emitter& app, std::uint32_t total)
    : app_(app), total_(total), step_(std::max<std::uint32_t>(total / 100, 1)) {}

void SheetProgress::row() {
  ++counter_;
  if (total_ == 0 || counter_ % step_ == 0) emit_export_progress(total_, app_, counter_);
}

// Counts rows read, dropped ones included, since keep_batch_row calls it before any rule. A total
// of 25 gives events at 10, 20 and 25; a total of 1200 gives them at 500, 1000 and 1200. With a
// total of 0 the quotient is infinite, so 0.0 is sent in its place.
void report_batch_progress(BatchRowState& state) {
  ++state.rows_read;
  const std::uint32_t step = state.total_rows < 1000 ? 10 : 500;
  const std::uint32_t n = state.rows_read;
  const double pct = static_cast<double>(n) / state.total_rows * 100.0;
  if (n % step == 0) {
    if (state.app)
      send_progress(*state.app, n, state.total_rows, state.total_rows == 0 ? 0.0 : pct);
  } else if (n == state.total_rows) {
    if (state.app) send_progress(*state.app, n, state.total_rows, pct);
  }
}

// Cells come in the order of the list, not of the row: {2, 0} over a, b, c gives c, a. A skipped
// index leaves no gap, so {1, 5, 2} gives b, c.
void select_row_cells(std::span<const cells::JsonCell> row, std::span<const std::uint64_t> columns,
                      cells::JsonRow& out) {
  for (const std::uint64_t c : columns) {
    if (c < row.size()) out.push_back(row[c]);
  }
}

std::optional<std::span<const cells::JsonCell>> select_batch_row(
    BatchRowState& state, std::span<const cells::JsonCell> row) {
  return drop_header_and_select(state, row);
}

// A selection without cells counts as empty, so under {kNoColumn} this holds for any row.
bool is_empty_row(std::span<const cells::JsonCell> selected) {
  return std::all_of(selected.begin(), selected.end(), is_empty_cell);
}

// A kept header passes through the empty and duplicate rules like any other row and enters
// seen_rows, so a later row equal to it is dropped. The set is not cleared between sources, which
// makes duplicates count across them. Calls must follow row order.
bool keep_batch_row(BatchRowState& state, bool empty, std::string_view key) {
  report_batch_progress(state);
  const std::uint64_t index = state.row_index++;
  if (index == 0 && (!state.options.includeHeader || state.file_index > 0)) return false;
  if (state.options.skipEmptyRows && empty) return false;
  if (state.options.skipDuplicates) {
    if (state.seen_rows.contains(key)) return false;
    state.seen_rows.emplace(key);
  }
  return true;
}

std::optional<std::span<const cells::JsonCell>> apply_batch_row_rule(
    BatchRowState& state, std::span<const cells::JsonCell> row) {
  std::span<const cells::JsonCell> selected = row;
  if (!state.columns.empty()) {
    state.selected.clear();
    select_row_cells(row, state.columns, state.selected);
    selected = state.selected;
  }
  // The buffer is reused, so the last row's key has to go first. Without skipDuplicates it stays
  // empty and is not read.
  state.key.clear();
  if (state.options.skipDuplicates) cells::append_json_row(state.key, selected);
  if (!keep_batch_row(state, is_empty_row(selected), state.key)) return std::nullopt;
  return selected;
}

namespace {

template <class Cell, class IsEmpty>
void mark_cells(std::span<const Cell> row, std::span<const std::uint64_t> columns,
                std::vector<bool>& has_data, IsEmpty is_empty) {
  // Flags are kept per list position: flag k stands for columns[k] whether or not every
  // row reaches that column.
  const std::size_t width = columns.empty() ? row.size() : columns.size();
  // With an empty column list the flags grow to the widest row seen so far; flags already set are
  // kept.
  if (has_data.size() < width) has_data.resize(width, false);
  for (std::size_t k = 0; k < width; ++k) {
    const std::uint64_t c = columns.empty() ? k : columns[k];
    if (c < row.size() && !is_empty(row[c])) has_data[k] = true;
  }
}

}  // namespace

void mark_nonempty_columns(std::span<const cells::JsonCell> row,
                           std::span<const std::uint64_t> columns, std::vector<bool>& has_data) {
  mark_cells(row, columns, has_data, is_empty_cell);
}

void mark_nonempty_columns(std::span<const std::string> row, std::span<const std::uint64_t> columns,
                           std::vector<bool>& has_data) {
  mark_cells(row, columns, has_data, [](const std::string& s) { return s.empty(); });
}

// An empty list stands for all columns, both as input and as result. Flags {true, false, true}
// with no list give {0, 2}, and with the list {4, 7, 9} give {4, 9}. If no column needs dropping
// from an empty list, it stays empty.
std::vector<std::uint64_t> narrow_columns_by_data(std::span<const std::uint64_t> columns,
                                                  const std::vector<bool>& has_data) {
  std::vector<std::uint64_t> out;
  if (columns.empty()) {
    if (std::all_of(has_data.begin(), has_data.end(), [](bool b) { return b; })) return out;
    for (std::size_t k = 0; k < has_data.size(); ++k) {
      if (has_data[k]) out.push_back(k);
    }
  } else {
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (k < has_data.size() && has_data[k]) out.push_back(columns[k]);
    }
  }
  // Returning an empty list here would select all columns instead of none.
  if (out.empty()) out.push_back(kNoColumn);
  return out;
}

SheetRowFilter::SheetRowFilter(const ExportOptions& options, std::span<const std::uint64_t> columns)
    : options_(options), columns_(columns) {}

// Row 0 is tested for neither blankness nor duplicates and does not enter the set, so a data row
// that repeats the names is kept, unlike in the batch pipeline. `out` may be overwritten even when
// the answer is false.
bool SheetRowFilter::keep(std::uint64_t index, std::span<const std::string> row, KeptRow& out) {
  if (index == 0 && !options_.includeHeader) return false;
  out.index = index;
  out.cells.clear();
  if (columns_.empty()) {
    out.cells.assign(row.begin(), row.end());
  } else {
    for (const std::uint64_t c : columns_) {
      if (c < row.size()) out.cells.emplace_back(row[c]);
    }
  }
  if (index > 0 && options_.skipEmptyRows &&
      std::all_of(out.cells.begin(), out.cells.end(), is_blank_text)) {
    return false;
  }
  if (index > 0 && options_.skipDuplicates) {
    // Length-prefixed, so that no two different rows share a key.
    key_.clear();
    // The cells "ab", "c" make 2:ab1:c and "a", "bc" make 1:a2:bc, which plain joining would
    // confuse.
    for (std::string_view c : out.cells) {
      key_ += std::to_string(c.size());
      key_ += ':';
      key_ += c;
    }
    if (!seen_.insert(key_).second) return false;
  }
  return true;
}

std::vector<KeptRow> filter_sheet_rows(std::span<const std::vector<std::string>> rows,
                                       const ExportOptions& options,
                                       std::span<const std::uint64_t> columns) {
  std::vector<KeptRow> kept;
  SheetRowFilter filter(options, columns);
  KeptRow row;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Moving from `row` is fine because keep() sets the index and refills the cells before they
    // are read again.
    if (filter.keep(i, rows[i], row)) kept.push_back(std::move(row));
  }
  return kept;
}

}  // namespace ll::exports
