// Reading source files on disk (CSV, TSV, TXT, XLSX) row by row into a consumer.
#pragma once
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
using RowConsumer =
    std::function<Status(std::string_view sheet, std::span<const cells::JsonCell> cells)>;

// Streams every row of the file at `path` (opened exactly as given) to `consume`, in file
// order, on the calling thread. `text_cells` false: typed cells; true: every cell as its
// display text. Workbook sheets go in workbook order, each as the rectangle of its used
// range. Errors: "Unsupported source file: <path>" for an ending that selects no reader;
// the delimited reader's texts; "I/O error: …"; the workbook reader's texts ("Zip error: …"
// for a file that is not a zip package); a worksheet that cannot be read ends the stream
// with "Cannot read sheet \"<name>\": <cause>" (chart and dialog sheets give no rows, and
// no error); a consumer's error unchanged. Memory stays flat in the number of rows (a
// workbook's shared strings aside): a fixed set of row batches is reused.
[[nodiscard]] Status stream_source_rows(std::string_view path, const RowConsumer& consume,
                                        bool text_cells);

// How stream_source_batches spreads its work. Not a user setting: tests and benchmarks force
// the extremes; zero picks the default.
struct StreamTuning {
  std::size_t workers = 0;        // threads that type cells and run BatchConsumer::work
  std::size_t batch_records = 0;  // the most records a batch holds
  bool write_through = false;     // the output's buffer goes to the system whenever it fills
};

// Rows of consecutive records of one sheet, in file order, typed as the stream was asked.
struct RowBatch {
  std::string_view sheet;
  std::size_t slot =
      0;  // the batch's storage, in [0, batch_slots()): at most one batch per slot is out
  std::size_t rows = 0;
  std::size_t width = 0;  // cells of each row
  const cells::JsonCell* cells = nullptr;

  [[nodiscard]] std::span<const cells::JsonCell> row(std::size_t i) const {
    return {cells + i * width, width};
  }
};

// Receives the rows of a stream batch by batch: work() on worker threads, several batches at
// once, then ordered() for each batch in file order on the calling thread. The batch lives
// from the start of work() to the end of ordered().
class BatchConsumer {
 public:
  virtual ~BatchConsumer() = default;
  // Never runs twice at once for one slot. An error ends the stream with it; the batch then
  // reaches no ordered().
  [[nodiscard]] virtual Status work(const RowBatch& batch) = 0;
  // An error ends the stream with it.
  [[nodiscard]] virtual Status ordered(const RowBatch& batch) = 0;
};

// The number of slots a stream with `tuning` uses, so that a consumer can size its storage
// for every batch in flight before the stream starts. Memory is bounded by that count.
[[nodiscard]] std::size_t batch_slots(const StreamTuning& tuning);

// stream_source_rows in batches: the same rows, in the same order, with the same errors. A
// record that fails ends its batch early: the rows before it still reach ordered(), then the
// stream ends with the error. Every thread it started has ended when it returns, also when a
// consumer throws. Delimited text is read on one thread and typed on `tuning.workers`;
// workbooks are read, typed and worked on the calling thread.
[[nodiscard]] Status stream_source_batches(std::string_view path, BatchConsumer& consumer,
                                           bool text_cells, const StreamTuning& tuning = {});

}  // namespace ll::sources
