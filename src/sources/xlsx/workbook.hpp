// Our reader for Office Open XML workbooks: sheet names in workbook order, each sheet's used
// range, and its rows streamed with the style index (xf) of every cell.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cells/cells.hpp"
#include "cells/status.hpp"

namespace ll::sources::xlsx {

struct Styles;  // the parsed styles part: sources/xlsx/styles.hpp

// Style index of a position that has no cell record.
inline constexpr std::uint32_t kNoRecord = std::numeric_limits<std::uint32_t>::max();

// Used range: 0-based, inclusive bounds of the cells that hold a value. `empty` when the
// sheet holds no such cell (then the bounds mean nothing).
struct Range {
  std::uint32_t first_row = 0, first_col = 0, last_row = 0, last_col = 0;
  bool empty = true;
  [[nodiscard]] std::uint64_t rows() const {
    return empty ? 0 : std::uint64_t{last_row} - first_row + 1;
  }
  [[nodiscard]] std::uint32_t cols() const { return empty ? 0 : last_col - first_col + 1; }
};

// One row of the range: cells[k] and xfs[k] belong to column first_col + k. Borrowed for
// the duration of the call.
using RowSink = std::function<Status(std::span<const cells::CellValue> cells,
                                     std::span<const std::uint32_t> xfs)>;

// Not thread-safe: one thread uses a Workbook at a time (streaming a large part briefly
// runs a helper thread that inflates ahead). No call throws; failures are texts.
class Workbook {
 public:
  // Opens the package and reads workbook, relationships, styles and shared strings.
  // Errors: "I/O error: <system text>"; "Zip error: <reason>" when the file is no zip
  // package (a legacy OLE2 workbook is named as such); other one-line texts for a package
  // that is not a readable workbook.
  [[nodiscard]] static std::expected<Workbook, std::string> open(const std::filesystem::path& path);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  // Sheet names in workbook order (worksheets and any other sheet kinds listed).
  [[nodiscard]] const std::vector<std::string>& sheet_names() const;
  // Whether sheet `index` is a worksheet; chart, dialog and macro sheets hold no cells, so
  // their used_range fails although nothing is wrong with them.
  [[nodiscard]] bool is_worksheet(std::size_t index) const;

  // First streaming pass over sheet `index`: its used range, from the cells that hold a
  // value (styled empty records and <dimension> do not count). O(1) memory. Fails (the
  // sheet cannot be read) for a malformed part, a reference out of bounds, a chart sheet,
  // and the like; the text names the part and the cause.
  [[nodiscard]] std::expected<Range, std::string> used_range(std::size_t index);

  // Second pass: the rows of `range` (as used_range gave it), top to bottom, every row
  // range.cols() wide (a missing cell is Empty with xf kNoRecord; a record without a
  // style has xf 0); stops after `limit` rows. Numbers are Float, or DateTimeSerial when
  // their format shows a date; no cell is Integer. Memory: one row (rows stored out of
  // order fall back to holding the kept rows' cells, at most 50,000,000). A sink error
  // stops the reading and is returned unchanged.
  [[nodiscard]] Status read_rows(std::size_t index, const Range& range, std::uint64_t limit,
                                 const RowSink& sink);

  // The styles part (empty tables when it is missing or broken).
  [[nodiscard]] const Styles& styles() const;
  // The workbook's date1904 flag (recorded, never applied to serials).
  [[nodiscard]] bool date1904() const;

 private:
  struct State;
  explicit Workbook(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ll::sources::xlsx
