/*
 * Checks that reading a CSV file in batches gives the same rows and error text as reading it row
 * by row, and that a failing or throwing consumer leaves no extra thread behind. by_rows()
 * supplies the reference, while Collect gathers the batched rows in ordered() and uses work() to
 * check slots and to throw on request. Both render rows as sheet name plus JSON, so results
 * compare as strings. Collect::slots must be set from the tuning before each run.
 */
#include <atomic>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cells/cells.hpp"
#include "fixtures/xlsx/package_builder.hpp"
#include "sources/sources.hpp"

namespace ll::sources {
namespace {

namespace fs = std::filesystem;
using testing_xlsx::TempFile;

// On Linux this folder has one entry per live thread of the process, the caller included. The
// tests compare the count before and after a run, so its absolute value does not matter.
std::size_t running_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Every row as compact JSON, in the order ordered() got them; fails where asked.
class Collect final : public BatchConsumer {
 public:
  std::size_t slots = 0;
  std::size_t fail_ordered_at = SIZE_MAX;  // batch number
  std::size_t throw_in_work_at_row = SIZE_MAX;
  std::vector<std::string> rows;
  // Atomic because work() may run on several worker threads at once; rows needs no such care, as
  // only ordered() touches it.
  std::atomic<bool> slot_out_of_range = false;

  Status work(const RowBatch& batch) override {
    if (batch.slot >= slots) slot_out_of_range = true;
    // The row count is tested first because first_row_of() reads row 0. A batch of 7 rows starting
    // at 3997 throws for row 4000, since 3997 <= 4000 < 4004. The default SIZE_MAX is below no
    // such sum, so it never throws.
    if (batch.rows > 0 && first_row_of(batch) <= throw_in_work_at_row &&
        throw_in_work_at_row < first_row_of(batch) + batch.rows) {
      throw std::bad_alloc();
    }
    return {};
  }
  Status ordered(const RowBatch& batch) override {
    // Batches count from 0, so a value of 1 lets the first batch through and fails the second.
    if (batches_++ == fail_ordered_at) return fail("stopped here");
    for (std::size_t i = 0; i < batch.rows; ++i) {
      std::string text;
      cells::append_json_row(text, batch.row(i));
      rows.push_back(std::string(batch.sheet) + text);
    }
    return {};
  }

 private:
  // The rows are numbered by their first cell.
  static std::size_t first_row_of(const RowBatch& batch) {
    const auto* n = std::get_if<std::uint64_t>(&batch.row(0)[0]);
    return n != nullptr ? static_cast<std::size_t>(*n) : 0;
  }
  std::size_t batches_ = 0;
};

struct Result {
  std::vector<std::string> rows;
  std::string error;
};

Result by_rows(const std::string& path) {
  Result r;
  const RowConsumer consume = [&](std::string_view sheet,
                                  std::span<const cells::JsonCell> row) -> Status {
    std::string text;
    cells::append_json_row(text, row);
    r.rows.push_back(std::string(sheet) + text);
    return {};
  };
  if (Status st = stream_source_rows(path, consume, false); !st) r.error = st.error();
  return r;
}

const StreamTuning kTunings[] = {{.workers = 1, .batch_records = 1},
                                 {.workers = 3, .batch_records = 2},
                                 {.workers = 8, .batch_records = 7},
                                 {.workers = 0, .batch_records = 0}};

// Row 0 is 0,"q,""",x and takes 11 bytes with its break; two-digit rows take 12 and three-digit
// rows 13. Record 322 therefore starts at 10*11 + 90*12 + 221*13 = 4063, the byte the error text
// names. SIZE_MAX as bad_at leaves every row valid.
std::string numbered_rows(std::size_t n, std::size_t bad_at) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text += std::to_string(i) + (i == bad_at ? ",\xFF" : ",\"q,\"\"\"") + ",x\n";
  }
  return text;
}

struct StreamCase {
  std::string_view name;
  std::string bytes;
  std::size_t rows;  // before the end or the error
  std::string_view error;
};

TEST(BatchStream, GivesTheRowsAndErrorsOfTheRowStreamForAnyTuning) {
  const StreamCase cases[] = {
      {"empty", "", 0, ""},
      {"many", numbered_rows(500, SIZE_MAX), 500, ""},
      {"bad_utf8", numbered_rows(500, 321), 321,
       "CSV parse error: record 322 (line 322, field: 2, byte: 4063): invalid utf-8: invalid UTF-8 "
       "in field 2 near "
       "byte index 0"},
      {"field_count", numbered_rows(300, SIZE_MAX) + "1,2\n", 300,
       "CSV error: record 301 (line: 301, byte: 3790): found record with 2 fields, but the "
       "previous record has 3 "
       "fields"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(".csv");
    testing_xlsx::write_file(file.path(), c.bytes);
    const Result want = by_rows(file.path());
    // Pins the reference itself to known values, so that a mistake shared by both ways of reading
    // cannot pass.
    EXPECT_EQ(want.rows.size(), c.rows);
    EXPECT_EQ(want.error, c.error);
    for (const StreamTuning& t : kTunings) {
      SCOPED_TRACE(t.workers);
      Collect got;
      got.slots = batch_slots(t);
      const Status st = stream_source_batches(file.path(), got, false, t);
      EXPECT_EQ(st ? std::string() : st.error(), want.error);
      EXPECT_EQ(got.rows, want.rows);
      EXPECT_FALSE(got.slot_out_of_range);
    }
  }
}

TEST(BatchStream, AFailingOrThrowingConsumerStopsEveryThread) {
  TempFile file(".csv");
  testing_xlsx::write_file(file.path(), numbered_rows(5000, SIZE_MAX));
  // Counted after a first run: a sanitizer's runtime may add a thread of its own on the first.
  (void)by_rows(file.path());
  const std::size_t before = running_threads();
  for (const StreamTuning& t : kTunings) {
    SCOPED_TRACE(t.workers);
    Collect stops;
    stops.slots = batch_slots(t);
    stops.fail_ordered_at = 1;
    const Status st = stream_source_batches(file.path(), stops, false, t);
    EXPECT_EQ(st ? std::string() : st.error(), "stopped here");
    EXPECT_EQ(running_threads(), before);

    Collect throws;
    throws.slots = batch_slots(t);
    throws.throw_in_work_at_row = 4000;
    const Status thrown = stream_source_batches(file.path(), throws, false, t);
    // The bad_alloc thrown in work() has to come back as an ordinary error that names the file,
    // not escape to the caller.
    EXPECT_EQ(thrown ? std::string() : thrown.error(),
              "Out of memory while reading " + file.path());
    EXPECT_EQ(running_threads(), before);
  }
}

}  // namespace
}  // namespace ll::sources
