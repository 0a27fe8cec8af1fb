// The PDF writer's own rules: font sizes, face loading, the layout's limits and the error
// texts of both pipelines. What the pages show is read back with poppler in tests/interop/pdf.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "export/export.hpp"
#include "export/writers/pdf/fonts.hpp"
#include "export/writers/pdf/pdf.hpp"
#include "export/writers/pdf/pdf_layout.hpp"
#include "helpers.hpp"

namespace ll::exports {
namespace {

using testing::read_file;
using testing::RecordingEmitter;
using testing::TempDir;
using testing::write_file;
using Rows = std::vector<std::vector<std::string>>;

// Fields other than name and rows keep their defaults, so these sheets ask for nothing beyond
// plain text.
MultiSheetData sheet(std::string name, Rows rows) {
  MultiSheetData s;
  s.name = std::move(name);
  s.rows = std::move(rows);
  return s;
}

SheetsExportRequest sheets_request(std::string destination, std::vector<MultiSheetData> sheets) {
  SheetsExportRequest req;
  req.sheets = std::move(sheets);
  req.destinationPath = std::move(destination);
  req.format = "pdf";
  return req;
}

BatchExportRequest batch_request(std::string destination, std::vector<std::string> sources) {
  BatchExportRequest req;
  req.sourcePaths = std::move(sources);
  req.destinationPath = std::move(destination);
  req.format = "pdf";
  // A fixed figure that need not match the sources: the two files in PdfBatch hold four lines
  // together.
  req.totalRows = 10;
  return req;
}

// Counts page objects in the raw bytes, so it works only while their dictionaries stand
// uncompressed in the file. The class [^s] keeps the "/Type /Pages" tree node out of the count.
std::size_t page_count(const std::string& pdf) {
  static const std::regex page(R"(/Type\s*/Page[^s])");
  return static_cast<std::size_t>(
      std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

// Looks at the header and the end marker only, which is enough to tell a finished file from a cut
// one.
bool looks_like_pdf(const std::string& bytes) {
  return bytes.starts_with("%PDF-") && bytes.find("%%EOF") != std::string::npos;
}

TEST(PdfFontSize, ByCellsPerRow) {
  // The pairs sit on both sides of each step: up to 8 cells give 10 points, 9 to 12 give 8, 13 to
  // 20 give 6, and more give 4.
  const std::pair<std::size_t, double> cases[] = {{0, 10}, {1, 10}, {8, 10}, {9, 8}, {12, 8},
                                                  {13, 6}, {20, 6}, {21, 4}, {60, 4}};
  for (const auto& [cells, size] : cases) EXPECT_EQ(pdf_font_size(cells), size) << cells;
}

TEST(PdfFonts, EmbeddedFacesLoadAndBadBytesGiveFreeTypeText) {
  for (std::size_t i = 0; i < fonts::kFaceCount; ++i) {
    const auto bytes = fonts::embedded_bytes(static_cast<fonts::Face>(i));
    // Guards the read of four bytes that follows.
    ASSERT_GT(bytes.size(), 4u);
    // These four bytes open a TrueType font file. The length is passed because the first byte is a
    // NUL, which would otherwise end the string at once.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4),
              std::string("\0\1\0\0", 4));
  }
  auto faces = fonts::load_embedded_faces();
  ASSERT_TRUE(faces) << faces.error();
  for (const auto& f : *faces) EXPECT_TRUE(f.usable());

  // 256 bytes are long enough to be looked at as a font, so the error is about the format; the
  // empty input below may fail with any text as long as there is one.
  const std::vector<unsigned char> junk(256, 'x');
  auto bad = fonts::load_face(junk);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unknown file format");
  auto empty = fonts::load_face({});
  ASSERT_FALSE(empty);
  EXPECT_FALSE(empty.error().empty());
}

TEST(PdfLayout, RowWidthMustMatchTheTable) {
  // A weight of 0 is raised to 1, so {3, 0} becomes {3, 1} and the second column still gets some
  // width.
  pdf::Table t({3, 0});
  EXPECT_EQ(t.weights(), (std::vector<std::uint64_t>{3, 1}));
  EXPECT_TRUE(t.add_row(std::vector<pdf::Paragraph>(2)));
  auto st = t.add_row(std::vector<pdf::Paragraph>(3));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Table row has 3 cells, but the table has 2 columns");
  // A table without weights still has one column.
  EXPECT_EQ(pdf::Table({}).columns(), 1u);
}

// Each call loads the faces afresh because the document takes them over by move.
pdf::Document document() {
  auto faces = fonts::load_embedded_faces();
  EXPECT_TRUE(faces);
  pdf::Document doc(std::move(*faces));
  doc.set_margins(pdf::Spacing::all(10));
  return doc;
}

pdf::Paragraph text(std::string s, double padding = 0) {
  pdf::Paragraph p;
  p.runs.push_back({std::move(s), {}});
  p.padding = pdf::Spacing::all(padding);
  return p;
}

// Collects the pieces that `render` hands to its sink into one string; they have to be appended in
// the order they come.
std::expected<std::string, std::string> render(const pdf::Document& doc) {
  std::string bytes;
  auto st = doc.render([&bytes](std::string_view b) -> Status {
    bytes.append(b);
    return {};
  });
  if (!st) return std::unexpected(st.error());
  return bytes;
}

// Layouts that could loop or overflow: each must end, with a sane number of pages.
TEST(PdfLayout, HostileLayoutsEnd) {
  // Equal page bounds pin the exact count, while 1 to 60 only asks that the layout ends within
  // reason.
  struct Case {
    const char* name;
    std::vector<std::uint64_t> weights;
    std::vector<std::string> cells;
    double padding;
    double font;
    std::size_t min_pages, max_pages;
  };
  // 400 line ends make 401 lines, the last one empty. At 63 lines to a page six pages take 378,
  // and the other 23 need a seventh.
  std::string lines;
  for (int i = 0; i < 400; ++i) lines += "line\n";
  // In the narrow case the first column gets 1 part in 100001 of the width, less than its own
  // padding, so no room is left for text. The invalid bytes carry their length, 9, because a NUL
  // stands among them.
  const Case cases[] = {
      {"5000 characters without a blank", {1, 1}, {std::string(5000, 'x'), "y"}, 2, 10, 1, 60},
      {"5000 blanks", {1}, {std::string(5000, ' ')}, 2, 10, 1, 1},
      {"column narrower than its padding", {1, 100000}, {"abcdef", "z"}, 2, 10, 1, 1},
      {"row of 401 lines, 63 to a page", {1}, {lines}, 2, 10, 7, 7},
      {"empty cell text", {1}, {""}, 0, 4, 1, 1},
      {"only line breaks", {1}, {"\n\n\r\n\r"}, 0, 10, 1, 1},
      {"invalid UTF-8 and controls",
       {1},
       {std::string("\xc3\x28\xe2\x82\x00\x01\xf0\x9f\x98", 9)},
       0,
       10,
       1,
       1},
  };
  for (const Case& c : cases) {
    pdf::Document doc = document();
    doc.set_font_size(c.font);
    pdf::Table t(c.weights);
    std::vector<pdf::Paragraph> row;
    for (const std::string& s : c.cells) row.push_back(text(s, c.padding));
    // Each case needs as many cells as weights, or the row is refused here before any layout is
    // tried.
    ASSERT_TRUE(t.add_row(row)) << c.name;
    doc.push(std::move(t));
    auto bytes = render(doc);
    ASSERT_TRUE(bytes) << c.name << ": " << bytes.error();
    const std::size_t pages = page_count(*bytes);
    EXPECT_GE(pages, c.min_pages) << c.name;
    EXPECT_LE(pages, c.max_pages) << c.name;
  }
}

TEST(PdfLayout, PageBreaksAndParagraphsOverPages) {
  pdf::Document doc = document();
  std::string heading = "Sheet:";
  for (int i = 0; i < 100; ++i) heading += "\nname";  // 100 lines of 12 points: two pages
  doc.push(text(heading));
  doc.push(pdf::PageBreak{});
  doc.push(pdf::PageBreak{});  // a page break starts a page, even an empty one at the end
  auto bytes = render(doc);
  ASSERT_TRUE(bytes);
  // Two pages for the heading, one started by the first break and one by the second make 4.
  EXPECT_EQ(page_count(*bytes), 4u);
  EXPECT_EQ(page_count(*render(document())), 1u);  // nothing at all: still one page
}

TEST(PdfLayout, SinkErrorIsReturned) {
  pdf::Document doc = document();
  doc.push(text("x"));
  // Counts the calls, so a renderer that went on after the failure would show even if it returned
  // the right error.
  int calls = 0;
  auto st = doc.render([&calls](std::string_view) -> Status {
    ++calls;
    return fail("disk gone");
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "disk gone");
  EXPECT_EQ(calls, 1);  // nothing more is written after the first failure
}

TEST(PdfSheets, WritesAfterTheDocumentIsBuiltWithProgressPerRow) {
  TempDir dir;
  RecordingEmitter app;
  // The test makes no "deep" folder itself; the export has to create it.
  auto req = sheets_request(dir.file("deep/out.pdf"),
                            {sheet("A", {{"a"}, {"b"}}), sheet("B", {{"c", "d"}})});
  ASSERT_TRUE(export_sheets_task(app, req));
  const std::string bytes = read_file(req.destinationPath);
  EXPECT_TRUE(looks_like_pdf(bytes));
  EXPECT_EQ(page_count(bytes), 2u);
  // `current` runs on across the sheets: two rows of A and one of B give 1, 2 and 3 of 3. The
  // closing event then repeats 3 of 3, which is why the last payload appears twice.
  EXPECT_EQ(app.payloads(),
            (std::vector<std::string>{R"({"current":1,"total":3,"percentage":33.33333333333333})",
                                      R"({"current":2,"total":3,"percentage":66.66666666666666})",
                                      R"({"current":3,"total":3,"percentage":100.0})",
                                      R"({"current":3,"total":3,"percentage":100.0})"}));
}

TEST(PdfSheets, Failures) {
  TempDir dir;
  // A regular file used as a folder in the path below makes the system refuse to create the
  // output.
  write_file(dir.file("blocker"), "");
  {
    RecordingEmitter app;  // the file cannot be created: the system's text alone
    auto st = export_sheets_task(
        app, sheets_request(dir.file("blocker") + "/out.pdf", {sheet("A", {{"a"}})}));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "Not a directory");
    // That the row was reported at all shows that rows are laid out before the file is created.
    EXPECT_EQ(app.payloads().size(), 1u);  // the row's event; no closing one
  }
  if (std::filesystem::exists("/dev/full")) {
    // A full disk while rendering (many rows: the buffer overflows) and at the last flush of
    // a document smaller than the buffer.
    Rows many(400, {"some text in a cell", "and more"});
    // `rows` is a copy for each round, so it can be moved into the request.
    for (Rows rows : {many, Rows{{"a"}}}) {
      RecordingEmitter app;
      // Taken before the move below, which leaves `rows` without a reliable size.
      const std::size_t n = rows.size();
      auto st = export_sheets_task(app, sheets_request("/dev/full", {sheet("A", std::move(rows))}));
      ASSERT_FALSE(st) << n;
      EXPECT_EQ(st.error(), "Failed to save PDF: No space left on device") << n;
      const auto events = app.payloads();
      ASSERT_FALSE(events.empty());
      // Doubled braces give literal ones, and {0} puts the same count in both places.
      EXPECT_EQ(events.back(),
                fmt::format(R"({{"current":{0},"total":{0},"percentage":100.0}})", n));
      // Row events are thinned out to at most 100 here: 400 rows give 100 events, a single row
      // gives 1.
      EXPECT_EQ(events.size(),
                std::min<std::size_t>(n, 100));  // per-row events only, no closing one
    }
  }
}

// Exports on several threads at once share only the FreeType library.
TEST(PdfSheets, ConcurrentExports) {
  TempDir dir;
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock.
  std::vector<std::string> answers(4);
  for (std::size_t t = 0; t < answers.size(); ++t) {
    // `t` is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined in this test.
    threads.emplace_back([&, t] {
      RecordingEmitter app;
      Rows rows(200, {"Grüße", "thread " + std::to_string(t)});
      auto st = export_sheets_task(
          app, sheets_request(dir.file(std::to_string(t) + ".pdf"), {sheet("S", rows)}));
      answers[t] = st ? "ok" : st.error();
    });
  }
  // Joining first makes the answers and files complete before the main thread reads them.
  for (std::thread& th : threads) th.join();
  for (std::size_t t = 0; t < answers.size(); ++t) {
    EXPECT_EQ(answers[t], "ok");
    EXPECT_TRUE(looks_like_pdf(read_file(dir.file(std::to_string(t) + ".pdf"))));
  }
}

TEST(PdfBatch, RendersAtTheEndAndReportsFullDisk) {
  TempDir dir;
  write_file(dir.file("a.csv"), "h,i\n1,2\n");
  write_file(dir.file("b.csv"), "h\n3\n");
  {
    RecordingEmitter app;
    // Two sources go into one PDF, so the page count below covers the break between them.
    auto req = batch_request(dir.file("out.pdf"), {dir.file("a.csv"), dir.file("b.csv")});
    ASSERT_TRUE(export_batch_task(app, req));
    const std::string bytes = read_file(req.destinationPath);
    EXPECT_TRUE(looks_like_pdf(bytes));
    EXPECT_EQ(page_count(bytes), 2u);  // one "Data" table, then the page its break starts
  }
  if (std::filesystem::exists("/dev/full")) {
    RecordingEmitter app;
    // The same prefix and system text as for sheets, so both pipelines report a failed save alike.
    auto st = export_batch_task(app, batch_request("/dev/full", {dir.file("a.csv")}));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "Failed to save PDF: No space left on device");
  }
}

}  // namespace
}  // namespace ll::exports
