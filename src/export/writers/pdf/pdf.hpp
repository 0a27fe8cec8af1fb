// PDF: one framed table per sheet, set in the embedded Roboto faces, in both pipelines.
#pragma once
#include <cstddef>
#include <memory>

#include "export/writer.hpp"

namespace ll::exports {

// The document's base font size for rows of `cells_per_row` cells: 10, 8, 6 or 4 points.
[[nodiscard]] double pdf_font_size(std::size_t cells_per_row);

// Batch: rows of display texts grouped by sheet name, laid out after the last source.
[[nodiscard]] std::unique_ptr<BatchWriter> make_pdf_batch_writer(BatchContext& ctx);

// Multi-sheet: the page's cell styles (bold, italic, colour, alignment) applied.
[[nodiscard]] Status write_pdf_sheets(SheetsContext& ctx);

}  // namespace ll::exports
