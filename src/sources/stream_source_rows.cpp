#include <limits>
#include <new>
#include <vector>

#include "sources/batch_stream.hpp"
#include "sources/sources.hpp"
#include "sources/xlsx/workbook.hpp"

namespace ll::sources {
namespace {

constexpr std::size_t kWorkbookBatchRows = 1024;

std::string sheet_error(std::string_view sheet, std::string_view cause) {
  std::string named = "Sheet \"" + std::string(sheet) + "\"";
  if (cause.starts_with(named)) return std::string(cause);  // already says which sheet
  std::string text = "Cannot read sheet \"";
  text.append(sheet);
  text.append("\": ");
  text.append(cause);
  return text;
}

// A workbook's rows gathered into batches on the calling thread: its reader is a single
// stream, so only the consumer's two steps are batched.
class WorkbookBatcher {
 public:
  WorkbookBatcher(BatchConsumer& consumer, std::size_t max_rows)
      : consumer_(consumer), max_rows_(max_rows) {}

  [[nodiscard]] Status add(std::string_view sheet, const cells::JsonRow& row) {
    if (rows_ > 0 && (row.size() != width_ || rows_ == max_rows_)) {
      if (Status st = flush(sheet); !st) return st;
    }
    width_ = row.size();
    cells_.resize((rows_ + 1) * width_);
    std::copy(row.begin(), row.end(), cells_.begin() + static_cast<std::ptrdiff_t>(rows_ * width_));
    ++rows_;
    return {};
  }

  [[nodiscard]] Status flush(std::string_view sheet) {
    if (rows_ == 0) return {};
    const RowBatch batch{sheet, 0, rows_, width_, cells_.data()};
    rows_ = 0;
    if (Status st = consumer_.work(batch); !st) return st;
    return consumer_.ordered(batch);
  }

 private:
  BatchConsumer& consumer_;
  std::size_t max_rows_;
  cells::JsonRow cells_;
  std::size_t rows_ = 0;
  std::size_t width_ = 0;
};

Status stream_workbook(std::string_view path, BatchConsumer& consumer, bool text_cells,
                       const StreamTuning& tuning) {
  auto book = xlsx::Workbook::open(path_of(path));
  if (!book) return fail(std::move(book.error()));
  const std::vector<std::string>& names = book->sheet_names();
  WorkbookBatcher batcher(consumer,
                          tuning.batch_records != 0 ? tuning.batch_records : kWorkbookBatchRows);
  cells::JsonRow row;
  for (std::size_t index = 0; index < names.size(); ++index) {
    const std::string& name = names[index];
    if (!book->is_worksheet(index)) continue;  // chart and dialog sheets hold no cells
    // A worksheet left out would let an export report success without its rows.
    auto range = book->used_range(index);
    if (!range) return fail(sheet_error(name, range.error()));
    if (range->empty) continue;
    bool consumer_failed = false;
    auto sink = [&](std::span<const cells::CellValue> cells,
                    std::span<const std::uint32_t>) -> Status {
      if (text_cells) {
        cells::cells_to_json_strings(cells, row);
      } else {
        cells::cells_to_json_values(cells, row);
      }
      Status st = batcher.add(name, row);
      consumer_failed = !st;
      return st;
    };
    Status st = book->read_rows(index, *range, std::numeric_limits<std::uint64_t>::max(), sink);
    if (consumer_failed) return st;
    // The rows before a failure are handed on first, as they would be one at a time.
    if (Status flushed = batcher.flush(name); !flushed) return flushed;
    if (!st) return fail(sheet_error(name, st.error()));
  }
  return {};
}

// Hands the rows of each batch to a row consumer, in order on the calling thread.
class RowsOfBatches final : public BatchConsumer {
 public:
  explicit RowsOfBatches(const RowConsumer& consume) : consume_(consume) {}
  Status work(const RowBatch&) override { return {}; }
  Status ordered(const RowBatch& batch) override {
    for (std::size_t i = 0; i < batch.rows; ++i) {
      if (Status st = consume_(batch.sheet, batch.row(i)); !st) return st;
    }
    return {};
  }

 private:
  const RowConsumer& consume_;
};

}  // namespace

Status stream_source_batches(std::string_view path, BatchConsumer& consumer, bool text_cells,
                             const StreamTuning& tuning) {
  SourceType type = source_type(path);
  try {
    switch (type.kind) {
      case SourceKind::Delimited:
        return stream_delimited_batches(path, type.delimiter, consumer, text_cells, tuning);
      case SourceKind::Workbook:
        return stream_workbook(path, consumer, text_cells, tuning);
      case SourceKind::None:
        break;
    }
  } catch (const std::bad_alloc&) {
    return fail("Out of memory while reading " + std::string(path));
  }
  return fail("Unsupported source file: " + std::string(path));
}

Status stream_source_rows(std::string_view path, const RowConsumer& consume, bool text_cells) {
  RowsOfBatches rows(consume);
  // The consumer runs on this thread, so typing is all the workers share: two keep up.
  return stream_source_batches(path, rows, text_cells, StreamTuning{.workers = 2});
}

}  // namespace ll::sources
