// XML and HTML, in both pipelines.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "export/writer.hpp"

namespace ll::exports {

// The CSS text of a cell style (the JSON object of a CellStyle; anything else gives "").
// Batch: "key: value; " pieces, trimmed; multi-sheet: "key:value;" pieces. A declaration
// whose value holds ';', '{', '}' or a control character is left out.
[[nodiscard]] std::string batch_cell_css(const nlohmann::json& style);
[[nodiscard]] std::string sheet_cell_css(const nlohmann::json& style);

// Batch: "<root>" of "<row>"s of "<cell>"s, after the XML declaration.
[[nodiscard]] std::unique_ptr<BatchWriter> make_xml_batch_writer(BatchContext& ctx);
// Batch: one "<table>" of all rows; cell styles from the request by written-row number.
[[nodiscard]] std::unique_ptr<BatchWriter> make_html_batch_writer(BatchContext& ctx);

// Multi-sheet: one "<sheet name=…>" element per sheet.
[[nodiscard]] Status write_xml_sheets(SheetsContext& ctx);
// Multi-sheet: a document with a heading and a styled table per sheet.
[[nodiscard]] Status write_html_sheets(SheetsContext& ctx);

}  // namespace ll::exports
