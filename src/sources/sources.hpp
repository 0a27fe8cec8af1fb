// Reading source files on disk (CSV, TSV, TXT, XLSX) row by row into a consumer.
#pragma once
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "cells/cells.hpp"
#include "cells/status.hpp"

namespace ll::sources {

enum class SourceKind { None, Delimited, Workbook };

struct SourceType {
  SourceKind kind = SourceKind::None;
  char delimiter = ',';  // for Delimited: ',' for .csv, '\t' for .tsv and .txt
};

// Full Unicode lower-casing of UTF-8 text (ICU root locale). Invalid UTF-8 bytes are
// kept as they are. Thread-safe.
[[nodiscard]] std::string unicode_lower(std::string_view text);

// Kind of a source, decided from the ending of the whole path lower-cased: .csv, .tsv,
// .txt (delimited), .xlsx, .xls (workbook); anything else, or fewer than 4 bytes: None.
[[nodiscard]] SourceType source_type(std::string_view path);

// Receives one row: the sheet name ("Data" for delimited text) and the cells, borrowed for
// the duration of the call. An error stops the reading and becomes its answer unchanged.
using RowConsumer = std::function<Status(std::string_view sheet, std::span<const cells::JsonCell> cells)>;

// Streams every row of the file at `path` (opened exactly as given) to `consume`, in file
// order, on the calling thread. `text_cells` false: typed cells; true: every cell as its
// display text. Workbook sheets go in workbook order, each as the rectangle of its used
// range. Errors: "Unsupported source file: <path>" for an ending that selects no reader;
// the delimited reader's texts; "I/O error: …"; the workbook reader's texts ("Zip error: …"
// for a file that is not a zip package); a worksheet that cannot be read ends the stream
// with "Cannot read sheet \"<name>\": <cause>" (chart and dialog sheets give no rows, and
// no error); a consumer's error unchanged. Memory stays flat in the number of rows (a
// workbook's shared strings aside); one JsonRow is reused from row to row.
[[nodiscard]] Status stream_source_rows(std::string_view path, const RowConsumer& consume,
                                        bool text_cells);

}  // namespace ll::sources
