// RTF tables and vCard 3.0 cards, in both pipelines.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "export/writer.hpp"

namespace ll::exports {

// Appends `text` as RTF text: "\", "{", "}" escaped with a backslash; LF (and CR, CRLF) as
// "\line ", tab as "\tab "; every code point above 0x7F as "\uN?" with N signed 16-bit, a
// character beyond the BMP as its surrogate pair. Invalid UTF-8 bytes give U+FFFD.
void append_rtf_text(std::string& out, std::string_view text);

// A table row of n cells: "\trowd", n bordered cell definitions of width 9000 / n twips,
// "\pard\intbl <text> \cell" per cell, "\row". `cells` are RTF texts already.
void append_rtf_row(std::string& out, std::span<const std::string> cells);

// Appends a vCard 3.0 text value: "\" as "\\", "," as "\,", ";" as "\;", each line break
// (LF, CR, CRLF) as "\n", so that a cell cannot add properties or cards.
void append_vcard_text(std::string& out, std::string_view text);
// A card: FN from the first cell, "NOTE:Col<i>: " for each further one; nothing for no cell.
void append_vcard(std::string& out, std::span<const std::string_view> cells);

// Batch: "{\rtf1\ansi\deff0" LF, one table row per row, "}" LF.
[[nodiscard]] std::unique_ptr<BatchWriter> make_rtf_batch_writer(BatchContext& ctx);
// Batch: one card per row.
[[nodiscard]] std::unique_ptr<BatchWriter> make_vcard_batch_writer(BatchContext& ctx);

// Multi-sheet: a bold heading and a table per sheet, bold and italic from the cell styles;
// progress per row.
[[nodiscard]] Status write_rtf_sheets(SheetsContext& ctx);
// Multi-sheet: the cards of all sheets, one after another.
[[nodiscard]] Status write_vcard_sheets(SheetsContext& ctx);

}  // namespace ll::exports
