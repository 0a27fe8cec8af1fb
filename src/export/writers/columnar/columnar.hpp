// Parquet and Arrow IPC files of one table, and the two pipelines that build the table.
#pragma once
#include <memory>
#include <string>

#include "cells/status.hpp"
#include "export/writer.hpp"
#include "export/writers/columnar/columnar_table.hpp"

namespace ll::exports::columnar {

enum class FileFormat { Parquet, ArrowIpc };

// Refuses a table that the format cannot hold, before any byte is written.
[[nodiscard]] Status check_limits(const Table& table, FileFormat format);

// Checks, creates the file at `path` (replacing it) and writes the table. Writes nothing and
// creates no file for an empty table. Errors: the limit texts, the system's text.
[[nodiscard]] Status write_table_file(const Table& table, FileFormat format,
                                      const std::string& path);

}  // namespace ll::exports::columnar

namespace ll::exports {

// Batch "parquet" (Parquet) and "feather", "arrow" (Arrow IPC): keeps every kept row; after
// the last source builds the table and writes destinationPath afresh. No row, or no column:
// the frame's file stays empty.
[[nodiscard]] std::unique_ptr<BatchWriter> make_parquet_batch_writer(BatchContext& ctx);
[[nodiscard]] std::unique_ptr<BatchWriter> make_arrow_batch_writer(BatchContext& ctx);

// Multi-sheet, the same formats: the kept rows of all sheets as one table of text columns, one
// progress event with their number, then the file. No row, or no column: no file.
[[nodiscard]] Status write_parquet_sheets(SheetsContext& ctx);
[[nodiscard]] Status write_arrow_sheets(SheetsContext& ctx);

}  // namespace ll::exports
