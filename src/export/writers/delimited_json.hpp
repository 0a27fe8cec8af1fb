// CSV, TSV, TXT (one delimited-text writer, three delimiters) and JSON, in both pipelines.
#pragma once
#include <memory>

#include "export/writer.hpp"

namespace ll::exports {

// Batch: "csv" (comma), "tsv" (tab), "txt" (one blank); strict record width.
[[nodiscard]] std::unique_ptr<BatchWriter> make_delimited_batch_writer(BatchContext& ctx);
// Batch: "[" LF, the rows joined by "," LF, LF "]".
[[nodiscard]] std::unique_ptr<BatchWriter> make_json_batch_writer(BatchContext& ctx);

// Multi-sheet: records of free width; a "" line after each sheet when there are several.
[[nodiscard]] Status write_delimited_sheets(SheetsContext& ctx);
// Multi-sheet: one array of arrays (one sheet) or an object keyed by sheet name.
[[nodiscard]] Status write_json_sheets(SheetsContext& ctx);

}  // namespace ll::exports
