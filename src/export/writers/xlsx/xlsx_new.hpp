// XLSX (and "xls", the same package) written as a new workbook, in both pipelines, and the
// one-sheet workbook of export_excel. All three share the cell limits, the text escapes and
// the error texts:
//   "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384)." for a cell at row
//     1,048,576 or column 16,384 and beyond (checked on the full position, never narrowed),
//   "String exceeds Excel's limit of 32,767 characters." for a longer text,
//   the system's text alone when the output file cannot be created,
//   "Failed to save the workbook: <system text>" when writing the package fails,
//   "Failed to save the workbook: its temporary file could not be written: <system text>" when
//     a sheet's spooled cells do not all reach their temporary file (in the output's folder),
//   "Failed to save the workbook: <part> is incomplete (the disk may be full)" when the saved
//     package does not read back in full (check_package).
// Sheets stream into the package as their rows arrive, so memory stays flat in rows; the
// output is the frame's temporary file, which replaces the destination only on success.
// Numbers are the shortest text that reads back as the same double, whatever the locale.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cells/status.hpp"
#include "export/writer.hpp"

namespace ll::exports {

// Batch: every source into one worksheet named Sheet1, written row by row. Styles: backgroundColor,
// color, fontWeight, fontStyle of cellStyles[rows written so far][position]. Typed cells: null
// blank, boolean, number, text.
[[nodiscard]] std::unique_ptr<BatchWriter> make_xlsx_batch_writer(BatchContext& ctx);

// Multi-sheet: one worksheet per sheet, named by choose_sheet_names; a text that reads as a
// finite number (read_number_text) is written as that number, any other as text. All ten
// style keys apply. Progress per row through ctx.progress.
[[nodiscard]] Status write_xlsx_sheets(SheetsContext& ctx);

// export_excel: every non-empty text as a text cell of Sheet1, no formats. The path is opened
// only by the save; its folder is not created.
[[nodiscard]] Status write_xlsx_text_rows(const std::vector<std::vector<std::string>>& rows,
                                          const std::string& path);

// The colour rule of new workbooks: one leading '#' removed, the rest read as a hexadecimal
// number up to FFFFFF (so "FFF" is 0x000FFF). Nothing for any other text.
[[nodiscard]] std::optional<std::uint32_t> parse_xlsx_color(std::string_view text);

// A text as a 64-bit float: optional sign, then digits with an optional fraction (".5" and
// "5." included) and an optional exponent, or inf, infinity, nan in any case. No blanks, no
// separators, no hexadecimal. Overflow gives ±inf, underflow ±0.
[[nodiscard]] std::optional<double> read_number_text(std::string_view text);

// Final worksheet names for the requested ones, in order. A name is kept when it is 1 to 31
// UTF-16 units long, holds no control character and none of [ ] : * ? / \, neither starts
// nor ends with an apostrophe, and no earlier kept name equals it under ICU case folding.
// Any other sheet takes "Sheet" and its 1-based position, or, when that is taken (compared
// the same way, against every kept name), the first free "SheetN".
[[nodiscard]] std::vector<std::string> choose_sheet_names(
    std::span<const std::string_view> requested);

}  // namespace ll::exports
