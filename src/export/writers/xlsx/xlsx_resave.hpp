// XLSX export of sheets read from an XLSX workbook: the source workbook saved again with the
// page's changes, every part the export does not touch copied unchanged.
//
// The page's rows of a sheet are the window of its used range that the reader delivered:
// row 0 is the range's first row, position 0 its first column. A kept cell whose text
// differs from what the workbook holds gets the value typed from the text (empty, boolean,
// error, finite number, else an inline text) and loses its formula; each cell with a style
// object gets its bold, italic, font colour, fill and alignment; the columns the selection
// leaves out are hidden. When anything changed the calculation chain is dropped and the
// workbook recalculates on load. Progress goes per row, with no closing event.
//
// The workbook is written new instead (write_xlsx_sheets) when the source is no readable
// .xlsx package (missing, damaged, encrypted, with a duplicated or malformed part, or too
// large), or when the rows the page sent for a sheet no longer have the shape of the window
// that was read (rows or columns inserted or deleted).
#pragma once
#include <string>
#include <string_view>

#include "cells/status.hpp"
#include "export/writer.hpp"

namespace ll::exports {

// The "xlsx"/"xls" branch of the multi-sheet pipeline.
[[nodiscard]] Status write_xlsx_resave_or_new(SheetsContext& ctx);

// "Failed to save modified Excel: " and the cause.
[[nodiscard]] std::string modified_excel_error_text(std::string_view error);

}  // namespace ll::exports
