// Markdown pipe tables and SQL INSERT scripts, in both pipelines.
#pragma once
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/writer.hpp"

namespace ll::exports {

// Appends a table cell: "\" as "\\", "|" as "\|", each line break (LF, CR, CRLF) as "<br>",
// so that a cell can neither add a cell boundary nor end its row.
void append_markdown_cell(std::string& out, std::string_view text);
// "| a | b |" LF; a row of no cells gives "|  |" LF.
void append_markdown_line(std::string& out, std::span<const std::string_view> cells);
// As many "---" as `cells` has entries.
[[nodiscard]] std::vector<std::string_view> markdown_separator_cells(
    std::span<const std::string_view> cells);

// An SQL string literal: the text in apostrophes, each inner apostrophe written twice.
[[nodiscard]] std::string quote_sql_text(std::string_view text);
// The table name of a sheet: every character other than a letter, a decimal digit or "_"
// becomes "_"; then an empty name becomes "exported_table", a leading digit gets a "_" in
// front, and an SQL keyword (SQL-92 or SQLite, any case) gets a "_" behind.
[[nodiscard]] std::string sql_table_name(std::string_view sheet_name);

// Batch: a separator line after the first row written by the export.
[[nodiscard]] std::unique_ptr<BatchWriter> make_markdown_batch_writer(BatchContext& ctx);
// Batch: one INSERT INTO exported_table per row.
[[nodiscard]] std::unique_ptr<BatchWriter> make_sql_batch_writer(BatchContext& ctx);

// Multi-sheet: a "## name" heading and a table per sheet; progress per row.
[[nodiscard]] Status write_markdown_sheets(SheetsContext& ctx);
// Multi-sheet: the INSERTs of each sheet into its table name, then an empty line.
[[nodiscard]] Status write_sql_sheets(SheetsContext& ctx);

}  // namespace ll::exports
