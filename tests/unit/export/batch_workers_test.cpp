// The batch export spread over worker threads writes what one worker writes, whatever the
// number of workers and however the batches fall.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export/export.hpp"
#include "export/preview_window.hpp"
#include "export/writer.hpp"
#include "helpers.hpp"
#include "hostile/child.hpp"

namespace ll::exports {
namespace {

using testing::folder_names;
using testing::read_file;
using testing::RecordingEmitter;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Rows of every kind the rules and the writers tell apart: quotes, delimiters, line breaks,
// numbers, booleans' texts, empty cells and rows, duplicates, non-ASCII and markup.
std::string source_text(int rows, int seed) {
  std::string text = "id,name,note,amount\n";
  for (int i = 0; i < rows; ++i) {
    const int k = (i * 7 + seed) % 23;
    switch (k % 6) {
      case 0:
        text += ",,,\n";
        break;  // empty
      case 1:
        text += "1,dup,same,2.5\n";
        break;  // duplicate
      case 2:
        text += std::to_string(i) + ",\"a,\"\"b\"\"\",<x&y>,1e3\n";
        break;
      case 3:
        text += std::to_string(i) + ",\"line\nbreak\",Zürich,-0\n";
        break;
      case 4:
        text += "007,true,|pipe|\\,\n";
        break;
      default:
        text += std::to_string(i) + ",plain," + std::to_string(k) + ",0.1\n";
        break;
    }
  }
  return text;
}

struct Outcome {
  std::string error;
  std::string bytes;  // the destination, empty when absent
  bool exists = false;
  std::vector<std::string> events;  // name and payload of every event, in order
};

Outcome run(const BatchExportRequest& request, const sources::StreamTuning& tuning) {
  RecordingEmitter app;
  const std::string lowered = lower_format_identifier(request.format);
  const Format format = format_from_identifier(lowered);
  const BatchWriterFactory factory = format == Format::None ? nullptr : writer_entry(format).batch;
  Outcome out;
  if (Status st = run_batch_frame(app, request, lowered, factory, tuning); !st)
    out.error = st.error();
  out.exists = fs::exists(request.destinationPath);
  if (out.exists) out.bytes = read_file(request.destinationPath);
  for (const auto& e : app.events) out.events.push_back(e.name + " " + e.payload);
  return out;
}

Outcome run_sheets(const SheetsExportRequest& request, const sources::StreamTuning& tuning) {
  RecordingEmitter app;
  Outcome out;
  if (Status st = run_sheets_frame(app, request, tuning); !st) out.error = st.error();
  out.exists = fs::exists(request.destinationPath);
  if (out.exists) out.bytes = read_file(request.destinationPath);
  for (const auto& e : app.events) out.events.push_back(e.name + " " + e.payload);
  return out;
}

std::size_t running_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

const sources::StreamTuning kTunings[] = {
    {.workers = 1, .batch_records = 1}, {.workers = 2, .batch_records = 3},
    {.workers = 2, .batch_records = 0}, {.workers = 8, .batch_records = 1},
    {.workers = 8, .batch_records = 5},
};
const sources::StreamTuning kOneWorker{.workers = 1, .batch_records = 0};

struct OptionsCase {
  std::string_view name;
  ExportOptions options;
  std::vector<std::uint64_t> columns;
};

const OptionsCase kOptionCases[] = {
    {"all_rows", {false, false, false, true, false, true}, {}},
    {"filters_and_columns", {true, true, false, false, false, true}, {3, 1, 9, 0}},
    {"empty_columns", {true, true, true, true, false, true}, {}},
};

class BatchWorkers : public ::testing::TestWithParam<std::string_view> {};

TEST_P(BatchWorkers, SameBytesAndEventsForEveryWorkerCountAndBatchSize) {
  TempDir dir;
  write_file(dir.file("a.csv"), source_text(120, 0));
  write_file(dir.file("b.csv"), source_text(45, 5));
  for (const OptionsCase& c : kOptionCases) {
    SCOPED_TRACE(c.name);
    BatchExportRequest req =
        testing::make_batch_request({dir.file("a.csv"), dir.file("b.csv")}, dir.file("out"),
                                    std::string(GetParam()), c.options);
    req.columns = c.columns;
    req.totalRows = 167;
    // Styles for the first rows only: the rows after them take the workers' plain bytes.
    req.cellStyles =
        CellStyleRows(3, std::vector<nlohmann::json>(4, nlohmann::json{{"fontWeight", "bold"}}));
    const Outcome want = run(req, kOneWorker);
    ASSERT_EQ(want.error, "");
    ASSERT_FALSE(want.bytes.empty());
    for (const sources::StreamTuning& t : kTunings) {
      SCOPED_TRACE(std::to_string(t.workers) + " workers, batches of " +
                   std::to_string(t.batch_records));
      const Outcome got = run(req, t);
      EXPECT_EQ(got.error, "");
      EXPECT_EQ(got.bytes, want.bytes);
      EXPECT_EQ(got.events, want.events);
    }
  }
}

// Every text format, and formats whose writers take the typed rows in order.
INSTANTIATE_TEST_SUITE_P(Formats, BatchWorkers,
                         ::testing::Values("csv", "tsv", "txt", "json", "xml", "html", "markdown",
                                           "sql", "rtf", "vcard", "dbf", "unknown"),
                         [](const auto& p) { return std::string(p.param); });

struct BadRecordCase {
  std::string_view name;
  std::string_view bad;  // the record put in at row 3000
  std::string_view error;
};

const BadRecordCase kBadRecords[] = {
    {"invalid_utf8", "3000,caf\xC3,x,1\n",
     "CSV parse error: record 3002 (line 3002, field: 2, byte: 72800): invalid utf-8: invalid "
     "UTF-8 in field 2 "
     "near byte index 3"},
    {"field_count", "3000,short\n",
     "CSV error: record 3002 (line: 3002, byte: 72800): found record with 2 fields, but the "
     "previous record has "
     "4 fields"},
};

class BatchWorkersBadRecord : public ::testing::TestWithParam<BadRecordCase> {};

TEST_P(BatchWorkersBadRecord, StopsEveryThreadWithTheSameTextAndLeavesNoFile) {
  TempDir dir;
  std::string text = "id,name,note,amount\n";
  for (int i = 0; i < 6000; ++i) {
    if (i == 3000) text += GetParam().bad;
    text += std::to_string(i) + ",name " + std::to_string(i) + ",note,12.5\n";
  }
  write_file(dir.file("big.csv"), text);
  write_file(dir.file("out.json"), "earlier");
  BatchExportRequest req =
      testing::make_batch_request({dir.file("big.csv")}, dir.file("out.json"), "json");
  req.totalRows = 6001;
  const Outcome want = run(req, kOneWorker);
  // Counted after a first run: a sanitizer's runtime may add a thread of its own on the first.
  const std::size_t threads_before = running_threads();
  EXPECT_EQ(want.error, GetParam().error);
  EXPECT_EQ(want.bytes, "earlier");
  ASSERT_EQ(want.events.size(), 6u);  // every 500th row read, up to the bad one
  EXPECT_EQ(want.events.back(),
            R"(export-progress {"current":3000,"total":6001,"percentage":49.99166805532411})");
  for (const sources::StreamTuning& t : kTunings) {
    SCOPED_TRACE(std::to_string(t.workers) + " workers, batches of " +
                 std::to_string(t.batch_records));
    const Outcome got = run(req, t);
    EXPECT_EQ(got.error, want.error);
    EXPECT_EQ(got.bytes, want.bytes);
    EXPECT_EQ(got.events, want.events);
    EXPECT_EQ(running_threads(), threads_before);
  }
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"big.csv", "out.json"}));
}

INSTANTIATE_TEST_SUITE_P(Records, BatchWorkersBadRecord, ::testing::ValuesIn(kBadRecords),
                         [](const auto& p) { return std::string(p.param.name); });

// Runs an export under a file-size limit every `step` bytes up to just past `size`, each in
// a child, with held writes and writing each buffer through: the error, whether a file is
// left and the events must be the same.
void expect_held_as_written_through(
    std::uint64_t size, std::uint64_t step,
    const std::function<Outcome(const sources::StreamTuning&)>& export_with) {
  for (std::uint64_t limit = 1; limit <= size + 1; limit += step) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    std::string outcome[2];
    for (const bool through : {false, true}) {
      const hostile::ChildResult r = hostile::run_in_child(
          std::uint64_t{4} << 30, std::chrono::seconds(60), [&]() -> std::string {
            signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the end of the process
            const rlimit lim{limit, limit};
            setrlimit(RLIMIT_FSIZE, &lim);
            const Outcome got =
                export_with({.workers = 2, .batch_records = 7, .write_through = through});
            std::string line = got.error + (got.exists ? " (file)" : "");
            for (const std::string& e : got.events) line += " | " + e;
            return line;
          });
      ASSERT_TRUE(r.finished) << r.failure;
      outcome[through] = r.outcome;
    }
    EXPECT_EQ(outcome[0], outcome[1]);
  }
}

// Held output writes under a file-size limit anywhere in the file: the error, the events
// before it and the file left behind are those of writing each full buffer at once, also
// when a bad record follows the failing write.
TEST(BatchHeldWrites, FailAtTheSamePointAsWritingEachBuffer) {
  TempDir dir;
  std::string text = "id,name,note,amount\n";
  for (int i = 0; i < 900; ++i)
    text += std::to_string(i) + ",name " + std::to_string(i) + ",a longer note of the row,1\n";
  write_file(dir.file("good.csv"), text);
  text.insert(text.rfind("name 800"), "\xC0");
  write_file(dir.file("bad.csv"), text);
  for (const std::string_view format : {"csv", "json", "html"}) {
    for (const auto& [source, total] :
         {std::pair{"good.csv", 901u}, {"bad.csv", 901u}, {"bad.csv", 100000u}}) {
      BatchExportRequest req =
          testing::make_batch_request({dir.file(source)}, dir.file("out"), std::string(format));
      // Progress every 10th row, or every 500th: a failure then surfaces at an event, or at
      // the bad record.
      req.totalRows = total;
      const Outcome free_run = run(req, kOneWorker);
      const std::uint64_t size = free_run.bytes.size();
      ASSERT_GT(size, 3 * BufferedOutput::kBufferSize);
      SCOPED_TRACE(std::string(format) + " from " + source + " of " + std::to_string(total));
      expect_held_as_written_through(size, 1237,
                                     [&](const sources::StreamTuning& t) { return run(req, t); });
    }
  }
}

// The same for the page's sheets with the rows past the window: the error and the events
// before it are those of writing each full buffer at once.
TEST(SheetsHeldWrites, FailAtTheSamePointAsWritingEachBuffer) {
  TempDir dir;
  std::string text = "id,name,note,amount\n";
  for (int i = 0; i < 1000; ++i)
    text += std::to_string(i) + ",name " + std::to_string(i) + ",a longer note of the row,1\n";
  write_file(dir.file("s.csv"), text);
  std::vector<std::vector<std::string>> page{{"id", "name", "note", "amount"}};
  for (int i = 0; i + 1 < static_cast<int>(kPreviewWindow); ++i)
    page.push_back(
        {std::to_string(i), "name " + std::to_string(i), "a longer note of the row", "1"});
  for (const std::string_view format : {"csv", "json", "markdown", "rtf"}) {
    for (const bool several : {false, true}) {
      std::vector<MultiSheetData> sheets{testing::sheet("Data", page)};
      if (several) sheets.push_back(testing::sheet("Other", {{"a", "b"}, {"c", "d"}}));
      SheetsExportRequest req =
          testing::make_sheets_request(std::move(sheets), dir.file("out"), std::string(format));
      req.sourcePath = dir.file("s.csv");
      const Outcome free_run = run_sheets(req, kOneWorker);
      const std::uint64_t size = free_run.bytes.size();
      ASSERT_GT(size, 3 * BufferedOutput::kBufferSize);
      SCOPED_TRACE(std::string(format) + (several ? " two sheets" : ""));
      expect_held_as_written_through(
          size, 2473, [&](const sources::StreamTuning& t) { return run_sheets(req, t); });
    }
  }
}

// The rows past the preview window of a delimited source, in the page's columns.
TEST(SourceTailWorkers, SameRowsAndErrorsForEveryWorkerCountAndBatchSize) {
  TempDir dir;
  write_file(dir.file("good.csv"), source_text(1800, 3));
  std::string bad = source_text(1800, 3);
  bad.insert(bad.rfind("plain"), "\xC0");  // in the last rows, well past the window
  write_file(dir.file("bad.csv"), bad);
  MultiSheetData sheet{"Data",
                       false,
                       {{"id", "name"}},
                       std::nullopt,
                       std::vector<std::optional<std::uint64_t>>{3, std::nullopt, 0, 2}};
  const std::vector<MultiSheetData> sheets{sheet};
  const auto visit = [&](const std::string& path, const sources::StreamTuning& t) {
    SourceTails tails(sheets, path, t);
    std::vector<std::string> rows;
    Status st = tails.for_each(0, [&](std::span<const std::string> row) -> Status {
      std::string line;
      for (const std::string& cell : row) line += cell + "|";
      rows.push_back(line);
      return {};
    });
    if (!st) rows.push_back("error: " + st.error());
    return rows;
  };
  for (const char* name : {"good.csv", "bad.csv"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> want = visit(dir.file(name), kOneWorker);
    ASSERT_GT(want.size(), 1000u);
    EXPECT_EQ(want.back().starts_with("error: Failed to read the rows past the preview from"),
              std::string_view(name) == "bad.csv");
    for (const sources::StreamTuning& t : kTunings) {
      SCOPED_TRACE(std::to_string(t.workers) + " workers, batches of " +
                   std::to_string(t.batch_records));
      EXPECT_EQ(visit(dir.file(name), t), want);
    }
  }
}

// The page's road: its rows, then the source's rows past the window formatted on the workers.
class SheetsWorkers : public ::testing::TestWithParam<std::string_view> {};

TEST_P(SheetsWorkers, SameBytesEventsAndErrorsForEveryWorkerCountAndBatchSize) {
  TempDir dir;
  write_file(dir.file("good.csv"), source_text(1300, 3));
  std::string bad = source_text(1300, 3);
  bad.insert(bad.rfind("plain"), "\xC0");  // well past the window
  write_file(dir.file("bad.csv"), bad);
  const MultiSheetData mapped{"Data",
                              false,
                              {{"id", "name", "note"}, {"1", "dup", "same"}, {"", "", ""}},
                              std::nullopt,
                              std::vector<std::optional<std::uint64_t>>{3, std::nullopt, 0, 2}};
  const MultiSheetData other = testing::sheet("Other", {{"a", "b"}, {"x,y", "\"q\""}});
  for (const char* name : {"good.csv", "bad.csv"}) {
    for (const OptionsCase& c : kOptionCases) {
      for (const bool several : {false, true}) {
        SCOPED_TRACE(std::string(name) + " " + std::string(c.name) + (several ? " two" : " one"));
        std::vector<MultiSheetData> sheets{mapped};
        if (several) sheets.push_back(other);
        SheetsExportRequest req = testing::make_sheets_request(std::move(sheets), dir.file("out"),
                                                               std::string(GetParam()), c.options);
        req.columnsToInclude = c.columns;
        req.sourcePath = dir.file(name);
        const Outcome want = run_sheets(req, kOneWorker);
        EXPECT_EQ(want.error.starts_with("Failed to read the rows past the preview from"),
                  std::string_view(name) == "bad.csv");
        if (want.error.empty() && c.name == "all_rows") {
          ASSERT_GT(want.bytes.size(), 5000u);  // the rows past the window are in
        }
        for (const sources::StreamTuning& t : kTunings) {
          SCOPED_TRACE(std::to_string(t.workers) + " workers, batches of " +
                       std::to_string(t.batch_records));
          const Outcome got = run_sheets(req, t);
          EXPECT_EQ(got.error, want.error);
          EXPECT_EQ(got.exists, want.exists);
          EXPECT_EQ(got.bytes, want.bytes);
          EXPECT_EQ(got.events, want.events);
        }
      }
    }
  }
}

// The rows past the window, streamed from the source and formatted on the workers, come out
// as the writer formats the rows the page holds.
TEST_P(SheetsWorkers, RowsPastTheWindowAsIfThePageHeldThem) {
  TempDir dir;
  write_file(dir.file("s.csv"), source_text(1300, 5));
  std::vector<std::vector<std::string>> all;
  ASSERT_TRUE(sources::stream_source_rows(
      dir.file("s.csv"),
      [&](std::string_view, std::span<const cells::JsonCell> row) -> Status {
        auto& texts = all.emplace_back();
        for (const cells::JsonCell& c : row) texts.push_back(page_cell_text(c));
        return {};
      },
      false));
  ASSERT_GT(all.size(), kPreviewWindow);
  CellStyleRows styles(3);
  styles[1] = {nlohmann::json{{"fontWeight", "bold"}}, nlohmann::json{{"fontStyle", "italic"}}};
  styles[2] = {nlohmann::json(nullptr), nlohmann::json{{"color", "#ff0000"}}};
  for (const OptionsCase& c : kOptionCases) {
    for (const bool header : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (header ? " header" : ""));
      ExportOptions options = c.options;
      options.includeHeader = header;
      const auto request = [&](std::vector<std::vector<std::string>> rows, const char* out) {
        SheetsExportRequest req =
            testing::make_sheets_request({testing::sheet("Data", std::move(rows), styles)},
                                         dir.file(out), std::string(GetParam()), options);
        req.columnsToInclude = c.columns;
        return req;
      };
      SheetsExportRequest streamed = request({all.begin(), all.begin() + kPreviewWindow}, "a");
      streamed.sourcePath = dir.file("s.csv");
      const Outcome held = run_sheets(request(all, "b"), kOneWorker);
      ASSERT_EQ(held.error, "");
      for (const sources::StreamTuning& t : kTunings) {
        SCOPED_TRACE(std::to_string(t.workers) + " workers");
        const Outcome got = run_sheets(streamed, t);
        EXPECT_EQ(got.error, "");
        EXPECT_EQ(got.bytes, held.bytes);
        EXPECT_EQ(got.events, held.events);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TextFormats, SheetsWorkers,
                         ::testing::Values("csv", "tsv", "txt", "json", "xml", "html", "markdown",
                                           "sql", "rtf", "vcard", "dbf"),
                         [](const auto& param_info) { return std::string(param_info.param); });

}  // namespace
}  // namespace ll::exports
