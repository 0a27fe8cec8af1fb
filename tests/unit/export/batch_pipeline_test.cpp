/*
 * Runs whole batch exports through export_batch_task() on small files in a temporary folder and
 * checks the bytes written, the error text and what is left on disk. A parameterized suite
 * compares four option sets in four text formats with golden files. The single tests after it
 * cover failures, such as unreadable sources or a full device, and edge cases of columns,
 * duplicates and cell types. Most of them get their request from request_for() and then change the
 * field under test.
 */
#include <gtest/gtest.h>

#include "export/export.hpp"
#include "export/writer.hpp"
#include "helpers.hpp"

namespace ll::exports {
namespace {

using testing::expect_golden;
using testing::folder_names;
using testing::make_batch_request;
using testing::read_file;
using testing::RecordingEmitter;
using testing::TempDir;
using testing::write_file;

// Two sources: quotes, delimiters, line breaks, typed fields, an empty row, a repeated
// header, a duplicate row and an empty column.
constexpr std::string_view kFirst =
    "id,city,note,\n"
    "1,New York,\"say \"\"hi\"\"\",\n"
    "2,,\"a,b\",\n"
    ",,,\n"
    "3,\"line\nbreak\",tab\there,\n"
    "007,1.50,1e3,\n";
// The header and the row starting with 2 repeat those of the first source. Six records there and
// three here make the total of 9 used below; the quoted line break doesn't start a new record.
constexpr std::string_view kSecond =
    "id,city,note,\n"
    "2,,\"a,b\",\n"
    "4,Zürich,\\back/slash,\n";

// One set of options and column choices, run once for each format; name becomes part of the golden
// file's name and of the test's name.
struct BatchCase {
  std::string_view name;
  ExportOptions options;
  std::vector<std::uint64_t> columns;
};

// The options go by position. The last case lists its columns out of order, leaves out column 1
// and names column 3, which is empty in both sources.
const BatchCase kCases[] = {
    {"header_on", {false, true, false, true, false, true}, {}},
    {"header_off_duplicates_kept_empty_rows", {true, false, false, false, false, true}, {}},
    {"empty_columns_all", {false, true, true, true, false, true}, {}},
    {"empty_columns_listed", {false, true, true, true, false, true}, {3, 2, 0}},
};

// Each parameter pairs a case with a format, which gives 4 x 4 = 16 tests.
class BatchGolden : public ::testing::TestWithParam<std::tuple<BatchCase, std::string_view>> {};

TEST_P(BatchGolden, MatchesGolden) {
  const auto& [c, format] = GetParam();
  TempDir dir;
  write_file(dir.file("first.csv"), kFirst);
  write_file(dir.file("second.csv"), kSecond);
  BatchExportRequest req;
  req.sourcePaths = {dir.file("first.csv"), dir.file("second.csv")};
  req.destinationPath = dir.file("out");
  req.format = std::string(format);
  req.columns = c.columns;
  req.options = c.options;
  req.totalRows = 9;
  RecordingEmitter app;
  auto st = export_batch_task(app, req);
  ASSERT_TRUE(st) << st.error();
  // For example, header_on in csv is compared with csv/batch_header_on.csv.
  expect_golden(std::string(format) + "/batch_" + std::string(c.name) + "." + std::string(format),
                read_file(req.destinationPath));
  // Every row read counts, dropped ones included; no closing event.
  EXPECT_EQ(app.payloads(),
            (std::vector<std::string>{R"({"current":9,"total":9,"percentage":100.0})"}));
}

INSTANTIATE_TEST_SUITE_P(Batch, BatchGolden,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values("csv", "tsv", "txt", "json")),
                         [](const auto& tp) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores here, so the parts are joined as in header_on_csv.
                           return std::string(std::get<0>(tp.param).name) + "_" +
                                  std::string(std::get<1>(tp.param));
                         });

// The destination lies two folders deep in a directory that doesn't exist yet, so a successful
// export has to create both folders, and a test can tell from "out" whether an export got that
// far.
BatchExportRequest request_for(const TempDir& dir, std::vector<std::string> sources,
                               std::string format) {
  return make_batch_request(std::move(sources), dir.file("out/nested/result"), std::move(format),
                            {false, true, false, true, false, true});
}

TEST(BatchPipeline, NoSourcesCreatesNothing) {
  TempDir dir;
  RecordingEmitter app;
  // Dropping empty columns needs a pass over the sources before the main one, so the same error is
  // expected with and without it.
  for (bool skip_columns : {false, true}) {
    auto req = request_for(dir, {}, "csv");
    req.options.skipEmptyColumns = skip_columns;
    auto st = export_batch_task(app, req);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "No source files provided");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
  }
}

TEST(BatchPipeline, FallbackTextReadsNoSource) {
  TempDir dir;
  write_file(dir.file("a.csv"), "x\n1\n");
  // None of these names a known format. "YAML" shows that the name is lower-cased in the text, and
  // "csv " that a trailing space is not trimmed to make it match csv.
  for (std::string_view id : {"YAML", "sqlite", "pdf2", "csv "}) {
    RecordingEmitter app;
    auto req = request_for(dir, {dir.file("a.csv")}, std::string(id));
    req.options.skipEmptyColumns = true;
    req.totalRows = 1;
    auto st = export_batch_task(app, req);
    ASSERT_TRUE(st) << st.error();
    std::string lowered(id);
    // tolower() is undefined for negative values, hence the cast to unsigned char first.
    for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(read_file(req.destinationPath), "Data exported in basic " + lowered + " format.\n");
    EXPECT_TRUE(app.events.empty());
  }
}

// The missing file sits between two good ones, so the export fails after a source that can be
// read. The folder must then hold neither a result nor a temporary file.
TEST(BatchPipeline, UnreadableSecondSourceStopsTheExport) {
  TempDir dir;
  write_file(dir.file("a.csv"), "h\n1\n");
  write_file(dir.file("c.csv"), "h\n3\n");
  RecordingEmitter app;
  auto req =
      request_for(dir, {dir.file("a.csv"), dir.file("missing.csv"), dir.file("c.csv")}, "json");
  auto st = export_batch_task(app, req);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "No such file or directory");
  EXPECT_EQ(folder_names(dir.path() / "out/nested"), std::vector<std::string>{});
}

// Each source is regular by itself; only joining them puts a record of 3 fields after one of 2.
TEST(BatchPipeline, WidthChangeBetweenSourcesFails) {
  TempDir dir;
  write_file(dir.file("a.csv"), "a,b\n1,2\n");
  write_file(dir.file("b.csv"), "a,b,c\n1,2,3\n");
  RecordingEmitter app;
  auto req = request_for(dir, {dir.file("a.csv"), dir.file("b.csv")}, "csv");
  auto st = export_batch_task(app, req);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(),
            "CSV error: found record with 3 fields, but the previous record has 2 fields");
  EXPECT_FALSE(std::filesystem::exists(req.destinationPath));
}

// The second record of bad.csv has one field where the first has two, which makes the export fail.
// The earlier file must keep its contents, with no temporary file beside it.
TEST(BatchPipeline, ExistingDestinationIsKeptOnFailure) {
  TempDir dir;
  write_file(dir.file("bad.csv"), "a,b\n1\n");
  auto req = request_for(dir, {dir.file("bad.csv")}, "csv");
  std::filesystem::create_directories(std::filesystem::path(req.destinationPath).parent_path());
  write_file(req.destinationPath, "old contents");
  RecordingEmitter app;
  auto st = export_batch_task(app, req);
  ASSERT_FALSE(st);
  EXPECT_EQ(read_file(req.destinationPath), "old contents");
  EXPECT_EQ(folder_names(dir.path() / "out/nested"), std::vector<std::string>{"result"});
}

// Writes to /dev/full fail with a full-device error. The output here is tiny, so it can sit in a
// buffer until the end, and the error would be lost if the last flush went unchecked. The yaml run
// covers the fallback text. Systems without the device skip the test.
TEST(BatchPipeline, FailedFinalFlushIsAnError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
  TempDir dir;
  write_file(dir.file("a.csv"), "h\n1\n");
  for (std::string_view format : {"csv", "json", "yaml"}) {
    RecordingEmitter app;
    auto req = request_for(dir, {dir.file("a.csv")}, std::string(format));
    req.destinationPath = "/dev/full";
    auto st = export_batch_task(app, req);
    ASSERT_FALSE(st) << format;
    EXPECT_EQ(st.error(), "No space left on device");
  }
}

TEST(BatchPipeline, DestinationThatIsASourceIsRefused) {
  TempDir dir;
  write_file(dir.file("a.csv"), "a\n1\n");
  BatchExportRequest req = request_for(dir, {dir.file("a.csv")}, "csv");
  // The extra "/./" makes the path differ as text from the source path while naming the same file,
  // so a plain string comparison would not catch it.
  req.destinationPath = dir.path().string() + "/./a.csv";
  RecordingEmitter app;
  auto st = export_batch_task(app, req);
  ASSERT_FALSE(st);
  // rfind() with position 0 can match only at the start, so this tests the prefix and leaves the
  // path after it open.
  EXPECT_EQ(st.error().rfind("Refusing to export onto the source file itself: ", 0), 0u)
      << st.error();
  EXPECT_EQ(read_file(dir.file("a.csv")), "a\n1\n");
}

// Six records are read and three written: the second header goes as a repeated header, and its 1
// and 2 as duplicates of rows from the first reading.
TEST(BatchPipeline, SourceListedTwiceWithDuplicatesDropped) {
  TempDir dir;
  write_file(dir.file("a.csv"), "h\n1\n2\n");
  RecordingEmitter app;
  auto req = request_for(dir, {dir.file("a.csv"), dir.file("a.csv")}, "csv");
  req.options.skipDuplicates = true;
  ASSERT_TRUE(export_batch_task(app, req));
  EXPECT_EQ(read_file(req.destinationPath), "h\n1\n2\n");
}

// Column 1 exists only in wide.csv and is empty there, so it is dropped and every record comes out
// with one field. The second "a" is missing from the result because it is a repeated header.
TEST(BatchPipeline, EmptyColumnsOverSourcesOfDifferentWidths) {
  TempDir dir;
  write_file(dir.file("narrow.csv"), "a\nb\n");
  write_file(dir.file("wide.csv"), "a,\n1,\n");
  RecordingEmitter app;
  auto req = request_for(dir, {dir.file("narrow.csv"), dir.file("wide.csv")}, "json");
  req.options.skipEmptyColumns = true;
  ASSERT_TRUE(export_batch_task(app, req));
  EXPECT_EQ(read_file(req.destinationPath), "[\n[\"a\"],\n[\"b\"],\n[1]\n]");
  // Listing the empty column 1 doesn't bring it back, so the result is the same as without a list.
  req.columns = {1, 0};
  ASSERT_TRUE(export_batch_task(app, req));
  EXPECT_EQ(read_file(req.destinationPath), "[\n[\"a\"],\n[\"b\"],\n[1]\n]");
}

// Both columns are empty, so dropping them leaves records without fields. CSV writes such a record
// as a pair of quotes, JSON as an empty array.
TEST(BatchPipeline, NoColumnLeftWritesEmptyRecords) {
  TempDir dir;
  write_file(dir.file("a.csv"), ",\n,\n");
  RecordingEmitter app;
  auto req = request_for(dir, {dir.file("a.csv")}, "csv");
  req.options = {false, false, true, true, false, true};
  ASSERT_TRUE(export_batch_task(app, req));
  EXPECT_EQ(read_file(req.destinationPath), "\"\"\n\"\"\n");
  req.format = "json";
  ASSERT_TRUE(export_batch_task(app, req));
  EXPECT_EQ(read_file(req.destinationPath), "[\n[],\n[]\n]");
  // With empty rows dropped too, no record is left, and the array holds only its line breaks.
  req.options.skipEmptyRows = true;
  ASSERT_TRUE(export_batch_task(app, req));
  EXPECT_EQ(read_file(req.destinationPath), "[\n\n]");
}

// The readable source comes first, so the test also shows that its rows leave no destination
// behind when the second one is refused. The error gives the full path as it was passed in.
TEST(BatchPipeline, UnsupportedSourceIsAnError) {
  TempDir dir;
  write_file(dir.file("notes.ods"), "whatever");
  write_file(dir.file("b.csv"), "h\n1\n");
  RecordingEmitter app;
  auto req = request_for(dir, {dir.file("b.csv"), dir.file("notes.ods")}, "csv");
  auto st = export_batch_task(app, req);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Unsupported source file: " + dir.file("notes.ods"));
  EXPECT_FALSE(std::filesystem::exists(req.destinationPath));
}

TEST(BatchPipeline, WorkbookSourceKeepsValueTypesInJson) {
  TempDir dir;
  const std::string book = dir.file("book.xlsx");
  // The script builds the workbook with zero-based rows and columns. Sheet A gets a text 007, a
  // number and a boolean in row 1, and only column 3 in row 2, so that row must come out with
  // three nulls in front.
  write_file(dir.file("make.py"),
             "import sys, xlsxwriter\n"
             "wb = xlsxwriter.Workbook(sys.argv[1]); a = wb.add_worksheet('A'); b = "
             "wb.add_worksheet('B')\n"
             "a.write_row(0, 0, ['t', 'n', 'b', 'e']); a.write_string(1, 0, '007'); "
             "a.write_number(1, 1, 5)\n"
             "a.write_boolean(1, 2, True); a.write_string(2, 3, 'last')\n"
             "b.write_string(0, 0, 'z')\n"
             "wb.close()\n");
  // Any nonzero status skips the test, since without the workbook there is nothing to export.
  if (std::system(("/usr/bin/python3 " + dir.file("make.py") + " " + book).c_str()) != 0) {
    GTEST_SKIP() << "python3-xlsxwriter is not installed";
  }
  RecordingEmitter app;
  auto req = request_for(dir, {book}, "json");
  ASSERT_TRUE(export_batch_task(app, req));
  // Workbook numbers are floats; a text 007 stays text; a missing cell is null; the rows of
  // every sheet form one array, and the second sheet's first row is no header.
  EXPECT_EQ(read_file(req.destinationPath),
            "[\n[\"t\",\"n\",\"b\",\"e\"],\n[\"007\",5.0,true,null],\n[null,null,null,\"last\"],\n["
            "\"z\"]\n]");
}

}  // namespace
}  // namespace ll::exports
