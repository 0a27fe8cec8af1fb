// stream_source_batches: one thread splits delimited text into record batches, a few
// workers check and type them and run the consumer's work, and the calling thread hands them
// on in file order.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "cells/text.hpp"
#include "sources/batch_stream.hpp"
#include "sources/delimited.hpp"
#include "sources/sources.hpp"

namespace ll::sources {
namespace {

constexpr std::size_t kMaxWorkers = 8;  // past this the ordered stage is the bottleneck

std::size_t worker_count(const StreamTuning& tuning) {
  if (tuning.workers != 0) return std::min(tuning.workers, kMaxWorkers);
  const std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 1, kMaxWorkers);
}

// Records read ahead, their fields' bytes one after the other, and once a worker has been
// at them, their typed cells. Aligned so that threads filling neighbouring batches never
// share a cache line.
struct alignas(128) Batch {
  // Handed over at this many bytes, records or fields, whichever comes first: small enough
  // that every batch in flight together stays a few megabytes, large enough that handing
  // one over costs nothing beside its work.
  static constexpr std::size_t kBytes = std::size_t{256} << 10;
  static constexpr std::size_t kRecords = 2048;
  static constexpr std::size_t kFields = 32768;

  std::size_t slot = 0;
  // Filled by the reader.
  std::string bytes;
  std::vector<std::uint32_t> spans;  // where each field begins and ends in its record's block
  // Of each record: its number, line and byte, and where its block starts in `bytes`.
  std::vector<std::uint64_t> starts;
  std::size_t width = 0;  // fields a record; every record in the file has as many
  bool last = false;      // the reading ended after these records
  bool out_of_memory = false;
  std::string read_error;  // why the reading ended, if it failed
  // Filled by the worker.
  cells::JsonRow cells;
  std::size_t rows = 0;   // typed; fewer than the records when one is not valid UTF-8
  std::string row_error;  // that record's error
  Status worked;
  std::exception_ptr failure;
  bool done = false;

  [[nodiscard]] std::size_t records() const { return starts.size() / 4; }
  [[nodiscard]] bool oversized() const {
    return bytes.capacity() > 4 * kBytes || spans.capacity() > 8 * kFields ||
           cells.capacity() > 4 * kFields;
  }

  void clear() {
    // A record far above the usual size leaves its storage behind only until it is consumed.
    if (oversized()) {
      std::string().swap(bytes);
      std::vector<std::uint32_t>().swap(spans);
      cells::JsonRow().swap(cells);
    }
    bytes.clear();
    spans.clear();
    starts.clear();
    last = out_of_memory = done = false;
    read_error.clear();
    rows = 0;
    row_error.clear();
    worked = {};
    failure = nullptr;
  }

  void add(const DelimitedRecord& record) {
    starts.insert(starts.end(), {record.number(), record.line(), record.byte(), bytes.size()});
    bytes.append(record.block());
    spans.insert(spans.end(), record.spans().begin(), record.spans().end());
    width = record.size();
  }

  // Reads records until the batch is full or the reading ends.
  void fill(DelimitedReader& reader, DelimitedRecord& record, std::size_t max_records) {
    clear();
    try {
      while (bytes.size() < kBytes && records() < max_records && spans.size() < 2 * kFields) {
        auto got = reader.next(record);
        if (!got || !*got) {
          last = true;
          if (!got) read_error = std::move(got.error());
          break;
        }
        add(record);
      }
    } catch (const std::bad_alloc&) {
      bytes.clear();
      spans.clear();
      starts.clear();
      last = out_of_memory = true;
    }
  }

  // Checks and types the records, then hands them to the consumer's work. Stops at the
  // first record that is not valid UTF-8, which ends the stream once the rows before it
  // are through.
  void work(BatchConsumer& consumer, bool text_cells) {
    try {
      const std::size_t n = records();
      cells.resize(n * width);
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t* e = spans.data() + 2 * i * width;
        const std::uint64_t* where = starts.data() + 4 * i;
        const char* base = bytes.data() + where[3];
        const std::string_view block(base, e[2 * width - 1]);
        // One pass over the record's block; field by field only when that fails.
        if (cells::utf8_valid_up_to(block) != block.size()) {
          row_error = delimited_utf8_error(base, {e, 2 * width}, where[0], where[1], where[2]);
          if (!row_error.empty()) break;
        }
        cells::JsonCell* row = cells.data() + i * width;
        for (std::size_t k = 0; k < width; ++k) {
          const std::string_view field(base + e[2 * k], e[2 * k + 1] - e[2 * k]);
          if (text_cells) {
            cells::csv_field_to_json_string(field, row[k]);
          } else {
            cells::csv_field_to_json_value(field, row[k]);
          }
        }
        ++rows;
      }
      worked = consumer.work(view());
    } catch (...) {
      failure = std::current_exception();
    }
  }

  [[nodiscard]] RowBatch view() const { return RowBatch{"Data", slot, rows, width, cells.data()}; }

  // After the work: the consumer's ordered step, then whatever ended the stream here.
  // Nothing when the stream goes on.
  [[nodiscard]] std::optional<Status> hand_on(BatchConsumer& consumer) {
    if (failure) std::rethrow_exception(failure);
    if (!worked) return worked;
    if (Status st = consumer.ordered(view()); !st) return st;
    if (!row_error.empty()) return fail(std::move(row_error));
    if (out_of_memory) throw std::bad_alloc();
    if (last) return read_error.empty() ? Status{} : fail(std::move(read_error));
    return std::nullopt;
  }
};

// The threads around a fixed set of batches: the reader fills free batches in file order,
// the workers take them in that order, and the calling thread hands each on once its work is
// done and every earlier one has been handed on. A batch goes back to the free set only from
// the calling thread, so memory stays flat whatever the length of the file.
class Pipeline {
 public:
  Pipeline(DelimitedReader& reader, BatchConsumer& consumer, bool text_cells,
           const StreamTuning& tuning)
      : reader_(reader),
        consumer_(consumer),
        text_cells_(text_cells),
        max_records_(tuning.batch_records != 0 ? tuning.batch_records : Batch::kRecords),
        batches_(batch_slots(tuning)) {
    for (std::size_t i = 0; i < batches_.size(); ++i) {
      batches_[i].slot = i;
      free_.push_back(&batches_[i]);
    }
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  ~Pipeline() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    free_changed_.notify_all();
    full_changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // False when not even one worker and the reader could be started; nothing was read then.
  [[nodiscard]] bool start(std::size_t workers) {
    try {
      for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { run_worker(); });
    } catch (const std::system_error&) {
      if (threads_.empty()) return false;  // with fewer workers it still goes
    }
    try {
      threads_.emplace_back([this] { run_reader(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  // The calling thread's part: every batch handed on in file order.
  [[nodiscard]] Status run() {
    for (;;) {
      Batch* b = nullptr;
      {
        std::unique_lock lock(mutex_);
        done_changed_.wait(lock, [this] { return !order_.empty() && order_.front()->done; });
        b = order_.front();
        order_.pop_front();
      }
      if (std::optional<Status> end = b->hand_on(consumer_)) return std::move(*end);
      give_back(*b);
    }
  }

 private:
  void give_back(Batch& b) {
    if (b.oversized()) b.clear();  // here rather than when it is next filled
    {
      std::lock_guard lock(mutex_);
      free_.push_back(&b);
      if (&b == oversized_out_) oversized_out_ = nullptr;
    }
    free_changed_.notify_one();
  }

  void run_reader() {
    DelimitedRecord record;
    for (;;) {
      Batch* b = nullptr;
      {
        std::unique_lock lock(mutex_);
        // While an oversized batch is out, no other is filled: a file of huge records then
        // holds two at the most, the one being read and the one being consumed.
        free_changed_.wait(
            lock, [this] { return stop_ || (!free_.empty() && oversized_out_ == nullptr); });
        if (stop_) return;
        b = free_.front();
        free_.pop_front();
      }
      b->fill(reader_, record, max_records_);
      const bool last = b->last;
      {
        std::lock_guard lock(mutex_);
        full_.push_back(b);
        order_.push_back(b);
        if (b->oversized()) oversized_out_ = b;
      }
      full_changed_.notify_one();
      if (last) return;
    }
  }

  void run_worker() {
    for (;;) {
      Batch* b = nullptr;
      {
        std::unique_lock lock(mutex_);
        full_changed_.wait(lock, [this] { return stop_ || !full_.empty(); });
        if (stop_) return;
        b = full_.front();
        full_.pop_front();
      }
      b->work(consumer_, text_cells_);
      bool front = false;
      {
        std::lock_guard lock(mutex_);
        b->done = true;
        front = order_.front() == b;
      }
      // Only the batch next in order can unblock the calling thread.
      if (front) done_changed_.notify_one();
    }
  }

  DelimitedReader& reader_;
  BatchConsumer& consumer_;
  const bool text_cells_;
  const std::size_t max_records_;
  std::vector<Batch> batches_;
  std::mutex mutex_;
  std::condition_variable free_changed_, full_changed_, done_changed_;
  // To be filled, the longest unused first: the calling thread has the one it has just
  // handed on in its cache.
  std::deque<Batch*> free_;
  std::deque<Batch*> full_;   // filled, waiting for a worker
  std::deque<Batch*> order_;  // filled and not yet handed on, in file order
  bool stop_ = false;
  Batch* oversized_out_ = nullptr;  // an oversized batch filled and not yet given back
  std::vector<std::thread> threads_;
};

// Everything on the calling thread, one batch at a time: when no thread can be had.
Status run_here(DelimitedReader& reader, BatchConsumer& consumer, bool text_cells,
                const StreamTuning& tuning) {
  Batch b;
  DelimitedRecord record;
  const std::size_t max_records =
      tuning.batch_records != 0 ? tuning.batch_records : Batch::kRecords;
  for (;;) {
    b.fill(reader, record, max_records);
    b.work(consumer, text_cells);
    if (std::optional<Status> end = b.hand_on(consumer)) return std::move(*end);
  }
}

}  // namespace

std::size_t batch_slots(const StreamTuning& tuning) {
  // One being read, one per worker, and two waiting for their turn in order.
  return worker_count(tuning) + 3;
}

Status stream_delimited_batches(std::string_view path, char delimiter, BatchConsumer& consumer,
                                bool text_cells, const StreamTuning& tuning) {
  auto reader = DelimitedReader::open(
      path_of(path), DelimitedOptions{.delimiter = delimiter, .check_utf8 = false});
  if (!reader) return fail(std::move(reader.error()));
  {
    Pipeline pipeline(*reader, consumer, text_cells, tuning);
    if (pipeline.start(worker_count(tuning))) return pipeline.run();
  }
  return run_here(*reader, consumer, text_cells, tuning);
}

}  // namespace ll::sources
