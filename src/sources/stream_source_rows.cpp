#include <array>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "sources/delimited.hpp"
#include "sources/sources.hpp"
#include "cells/text.hpp"
#include "sources/xlsx/workbook.hpp"

namespace ll::sources {
namespace {

// Paths arrive as UTF-8; a plain std::string would go through the local code page on
// some systems.
std::filesystem::path to_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string sheet_error(std::string_view sheet, std::string_view cause) {
  std::string named = "Sheet \"" + std::string(sheet) + "\"";
  if (cause.starts_with(named)) return std::string(cause);  // already says which sheet
  std::string text = "Cannot read sheet \"";
  text.append(sheet);
  text.append("\": ");
  text.append(cause);
  return text;
}

void type_fields(const DelimitedRecord& record, bool text_cells, cells::JsonRow& row) {
  row.resize(record.size());
  if (text_cells) {
    for (std::size_t k = 0; k < record.size(); ++k) cells::csv_field_to_json_string(record[k], row[k]);
  } else {
    for (std::size_t k = 0; k < record.size(); ++k) cells::csv_field_to_json_value(record[k], row[k]);
  }
}

// The reader leaves the UTF-8 check to this side, so that it runs on the caller's thread:
// one pass over the record's block, field by field only when that fails.
Status check_utf8(std::string_view block, const char* base, std::span<const std::uint32_t> spans, std::uint64_t number,
                  std::uint64_t line, std::uint64_t byte) {
  if (cells::utf8_valid_up_to(block) == block.size()) return {};
  std::string error = delimited_utf8_error(base, spans, number, line, byte);
  return error.empty() ? Status{} : fail(std::move(error));
}

// Reads, types and hands over one record after the other on the caller's thread.
Status stream_delimited_here(DelimitedReader& reader, const RowConsumer& consume, bool text_cells) {
  // One record and one row for the whole file: their storage is reused record after record.
  DelimitedRecord record;
  cells::JsonRow row;
  for (;;) {
    auto got = reader.next(record);
    if (!got) return fail(std::move(got.error()));
    if (!*got) return {};
    const std::string_view block = record.block();
    if (Status st = check_utf8(block, block.data(), record.spans(), record.number(), record.line(), record.byte()); !st) {
      return st;
    }
    type_fields(record, text_cells, row);
    if (Status st = consume("Data", row); !st) return st;
  }
}

// Records read ahead, their fields' bytes one after the other. Aligned so that the thread
// filling one batch never writes to a cache line that the other reads in another.
struct alignas(128) Batch {
  // Handed over once it holds this many bytes or records: the second bound keeps a file of
  // tiny records from piling up offsets.
  static constexpr std::size_t kBytes = std::size_t{1} << 20;
  static constexpr std::size_t kRecords = 16384;

  std::string bytes;
  std::vector<std::uint32_t> spans;  // where each field begins and ends in its record's block
  std::vector<std::uint64_t> starts;  // of each record: number, line, byte, and its block in `bytes`
  std::size_t width = 0;            // fields a record; every record in the file has as many
  bool last = false;                // the reading ended after these records
  bool out_of_memory = false;
  std::string error;  // why the reading ended, if it failed

  [[nodiscard]] bool oversized() const { return bytes.capacity() > 4 * kBytes || spans.capacity() > kBytes; }

  void clear() {
    // A record far above the usual size leaves its storage behind only until it is consumed.
    if (oversized()) {
      std::string().swap(bytes);
      std::vector<std::uint32_t>().swap(spans);
    }
    bytes.clear();
    spans.clear();
    starts.clear();
    last = out_of_memory = false;
    error.clear();
  }

  void add(const DelimitedRecord& record) {
    starts.insert(starts.end(), {record.number(), record.line(), record.byte(), bytes.size()});
    bytes.append(record.block());
    spans.insert(spans.end(), record.spans().begin(), record.spans().end());
    width = record.size();
  }
};

// Reading and splitting the text runs on a second thread while the caller's thread checks
// the UTF-8, types the cells and runs the consumer: the two halves cost about the same, so
// a large file streams in well under the time of doing both on one. The consumer still runs
// on the caller's thread, row after row in file order. A fixed set of batches goes back and
// forth, so the memory stays flat whatever the length of the file.
class ReadAhead {
 public:
  explicit ReadAhead(DelimitedReader& reader) : reader_(reader) {
    for (Batch& b : batches_) free_.push_back(&b);
    thread_ = std::thread([this] { produce(); });  // may throw std::system_error
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The next batch in file order; give it back before asking for another.
  Batch& take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !full_.empty(); });
    Batch* b = full_.front();
    full_.pop_front();
    return *b;
  }
  void give_back(Batch& b) {
    const bool oversized = b.oversized();
    if (oversized) b.clear();  // here rather than when it is next filled
    {
      std::lock_guard lock(mutex_);
      free_.push_back(&b);
      if (oversized) oversized_out_ = false;
    }
    changed_.notify_all();
  }

 private:
  void produce() {
    DelimitedRecord record;
    for (;;) {
      Batch* b = nullptr;
      {
        std::unique_lock lock(mutex_);
        // While an oversized batch is out, no other is filled: a file of huge records then
        // holds two at the most, the one being read and the one being consumed.
        changed_.wait(lock, [this] { return stop_ || (!free_.empty() && !oversized_out_); });
        if (stop_) return;
        b = free_.front();
        free_.pop_front();
      }
      try {
        b->clear();
        while (b->bytes.size() < Batch::kBytes && b->starts.size() < 4 * Batch::kRecords) {
          auto got = reader_.next(record);
          if (!got || !*got) {
            b->last = true;
            if (!got) b->error = std::move(got.error());
            break;
          }
          b->add(record);
        }
      } catch (const std::bad_alloc&) {
        b->bytes.clear();
        b->spans.clear();
        b->starts.clear();
        b->last = b->out_of_memory = true;
      }
      const bool last = b->last;
      {
        std::lock_guard lock(mutex_);
        full_.push_back(b);
        if (b->oversized()) oversized_out_ = true;
      }
      changed_.notify_all();
      if (last) return;
    }
  }

  DelimitedReader& reader_;
  std::array<Batch, 4> batches_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch*> full_;   // filled, in file order
  // To be filled, the longest unused first: the consumer's core has the one it has just
  // given back in its cache, and writing there would take each line back from it.
  std::deque<Batch*> free_;
  bool stop_ = false;
  bool oversized_out_ = false;  // an oversized batch is filled and not yet given back
  std::thread thread_;
};

Status stream_delimited(std::string_view path, char delimiter, const RowConsumer& consume, bool text_cells) {
  auto reader = DelimitedReader::open(to_path(path), DelimitedOptions{.delimiter = delimiter, .check_utf8 = false});
  if (!reader) return fail(std::move(reader.error()));
  std::optional<ReadAhead> ahead;
  try {
    ahead.emplace(*reader);
  } catch (const std::system_error&) {
    return stream_delimited_here(*reader, consume, text_cells);  // no second thread to be had
  }
  cells::JsonRow row;
  for (;;) {
    Batch& b = ahead->take();
    const std::size_t fields = b.spans.size() / 2;
    for (std::size_t at = 0; at < fields; at += b.width) {
      row.resize(b.width);
      const std::uint32_t* e = b.spans.data() + 2 * at;
      const std::uint64_t* where = b.starts.data() + 4 * (at / b.width);
      const char* base = b.bytes.data() + where[3];
      const std::string_view block(base, e[2 * b.width - 1]);
      if (Status st = check_utf8(block, base, {e, 2 * b.width}, where[0], where[1], where[2]); !st) return st;
      for (std::size_t k = 0; k < b.width; ++k) {
        const std::string_view field(base + e[2 * k], e[2 * k + 1] - e[2 * k]);
        if (text_cells) {
          cells::csv_field_to_json_string(field, row[k]);
        } else {
          cells::csv_field_to_json_value(field, row[k]);
        }
      }
      if (Status st = consume("Data", row); !st) return st;
    }
    if (b.out_of_memory) throw std::bad_alloc();
    if (b.last) return b.error.empty() ? Status{} : fail(std::move(b.error));
    ahead->give_back(b);
  }
}

Status stream_workbook(std::string_view path, const RowConsumer& consume, bool text_cells) {
  auto book = xlsx::Workbook::open(to_path(path));
  if (!book) return fail(std::move(book.error()));
  const std::vector<std::string>& names = book->sheet_names();
  cells::JsonRow row;
  for (std::size_t index = 0; index < names.size(); ++index) {
    const std::string& name = names[index];
    if (!book->is_worksheet(index)) continue;  // chart and dialog sheets hold no cells
    // A worksheet left out would let an export report success without its rows.
    auto range = book->used_range(index);
    if (!range) return fail(sheet_error(name, range.error()));
    if (range->empty) continue;
    bool consumer_failed = false;
    auto sink = [&](std::span<const cells::CellValue> cells, std::span<const std::uint32_t>) -> Status {
      if (text_cells) {
        cells::cells_to_json_strings(cells, row);
      } else {
        cells::cells_to_json_values(cells, row);
      }
      Status st = consume(name, row);
      consumer_failed = !st;
      return st;
    };
    Status st = book->read_rows(index, *range, std::numeric_limits<std::uint64_t>::max(), sink);
    if (!st) return consumer_failed ? st : fail(sheet_error(name, st.error()));
  }
  return {};
}

}  // namespace

Status stream_source_rows(std::string_view path, const RowConsumer& consume, bool text_cells) {
  SourceType type = source_type(path);
  try {
    switch (type.kind) {
      case SourceKind::Delimited: return stream_delimited(path, type.delimiter, consume, text_cells);
      case SourceKind::Workbook: return stream_workbook(path, consume, text_cells);
      case SourceKind::None: break;
    }
  } catch (const std::bad_alloc&) {
    return fail("Out of memory while reading " + std::string(path));
  }
  return fail("Unsupported source file: " + std::string(path));
}

}  // namespace ll::sources
