// The workbook reader on workbooks other programs wrote (fetched by scripts/fetch-fixtures;
// a test whose file is absent fails, or is skipped with LL_ALLOW_MISSING_FIXTURES=1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/xlsx/package_builder.hpp"
#include "sources/xlsx/workbook.hpp"

namespace ll::sources::xlsx {
namespace {

using cells::CellValue;
using Rows = std::vector<std::vector<CellValue>>;

// Holds what read_sheet returns. The rows are owned copies of the spans handed to the row
// callback, so they can be compared after the pass has ended. On a failed lookup or range the rows
// stay empty.
struct Sheet {
  Range range;
  Rows rows;
};

// An absent fixture travels through the same error channel as a workbook that fails to open,
// marked only by the exact text "absent". OPEN_OR_SKIP compares against that text, so the two must
// change together.
std::expected<Workbook, std::string> open_external(std::string_view name) {
  const std::string path = testing_xlsx::external_fixture(name);
  if (path.empty()) return std::unexpected(std::string("absent"));
  return Workbook::open(path);
}

// The macro declares the book variable in the scope of the test, so it expands to bare statements
// and cannot sit under an if without braces. Each use in one test needs its own variable name.
// ASSERT_TRUE returns from the enclosing function, which must therefore return void.
#define OPEN_OR_SKIP(book, file)                                   \
  auto book = open_external(file);                                 \
  if (!book && book.error() == "absent") LL_MISSING_FIXTURE(file); \
  ASSERT_TRUE(book) << book.error()

// Looks a sheet up by name, measures its used range, then streams at most limit rows of it. Checks
// here are EXPECT, because ASSERT cannot be used in a function that returns a value. Callers
// therefore assert the row count before they index into rows.
Sheet read_sheet(Workbook& book, std::string_view name, std::uint64_t limit = 1000000) {
  Sheet sheet;
  const auto& names = book.sheet_names();
  const auto it = std::find(names.begin(), names.end(), name);
  EXPECT_NE(it, names.end()) << name;
  if (it == names.end()) return sheet;
  const auto index = static_cast<std::size_t>(it - names.begin());
  auto range = book.used_range(index);
  EXPECT_TRUE(range) << range.error();
  if (!range) return sheet;
  sheet.range = *range;
  // The limit cuts only the rows delivered here; sheet.range was already measured over the whole
  // sheet and keeps its full extent.
  Status st = book.read_rows(index, *range, limit,
                             [&](std::span<const CellValue> c, std::span<const std::uint32_t>) {
                               sheet.rows.emplace_back(c.begin(), c.end());
                               return Status{};
                             });
  EXPECT_TRUE(st) << st.error();
  return sheet;
}

// Turns the zero-based, inclusive bounds of a range into the usual cell notation, so first_row 2
// and first_col 1 give B3.
std::string a1(const Range& r) {
  const auto col = [](std::uint32_t c) {
    std::string s;
    // Column letters have no zero digit, so each step works on n - 1. Column 26 starts with n =
    // 27, which gives A and leaves n = 1, which puts another A in front: AA.
    for (std::uint32_t n = c + 1; n > 0; n = (n - 1) / 26)
      s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
    return s;
  };
  return col(r.first_col) + std::to_string(r.first_row + 1) + ":" + col(r.last_col) +
         std::to_string(r.last_row + 1);
}

CellValue num(double v) { return v; }
CellValue text(std::string s) { return s; }
// A serial is a different alternative of the cell value than a plain double, so date(41051) never
// equals num(41051). The tests rely on this to tell whether a date style was recognised.
CellValue date(double v) { return cells::DateTimeSerial{v}; }
const CellValue kE = cells::Empty{};

TEST(XlsxExternal, WrongDimensionIsIgnored) {
  OPEN_OR_SKIP(book, "datasets.xlsx");
  EXPECT_EQ(book->sheet_names(),
            (std::vector<std::string>{"iris", "mtcars", "chickwts", "quakes"}));
  const Sheet iris = read_sheet(*book, "iris");  // its <dimension> says A1
  EXPECT_EQ(a1(iris.range), "A1:E151");
  ASSERT_EQ(iris.rows.size(), 151u);
  EXPECT_EQ(iris.rows[0][4], text("Species"));
  EXPECT_EQ(iris.rows[1],
            (std::vector<CellValue>{num(5.1), num(3.5), num(1.4), num(0.2), text("setosa")}));
  EXPECT_EQ(read_sheet(*book, "quakes").range.rows(), 1001u);
}

TEST(XlsxExternal, CustomDateFormatsAndBooleans) {
  OPEN_OR_SKIP(book, "deaths.xlsx");
  EXPECT_FALSE(book->date1904());
  const Sheet arts = read_sheet(*book, "arts");
  EXPECT_EQ(a1(arts.range), "A1:F19");
  ASSERT_GE(arts.rows.size(), 6u);
  // The whole row is compared with its types: 69 must stay a plain number, true must not become 1,
  // and the last two must be date serials.
  EXPECT_EQ(arts.rows[5], (std::vector<CellValue>{text("David Bowie"), text("musician"), num(69),
                                                  CellValue(true), date(17175), date(42379)}));
}

TEST(XlsxExternal, Date1904IsRecordedNotApplied) {
  OPEN_OR_SKIP(book, "type-me.xlsx");
  EXPECT_TRUE(book->date1904());
  EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"logical_coercion", "numeric_coercion",
                                                           "date_coercion", "text_coercion"}));
  const Sheet dates = read_sheet(*book, "date_coercion");
  ASSERT_GE(dates.rows.size(), 3u);
  // A blank cell inside the used range is delivered as Empty and keeps its place in the row.
  EXPECT_EQ(dates.rows[1][0], kE);
  EXPECT_EQ(dates.rows[2][0], date(41051));  // the stored serial, not shifted by 1462 days
  const Sheet logical = read_sheet(*book, "logical_coercion");
  ASSERT_GE(logical.rows.size(), 7u);
  EXPECT_EQ(logical.rows[5][0], CellValue(true));
  EXPECT_EQ(logical.rows[6][0], CellValue(false));

  OPEN_OR_SKIP(stamped, "datetime.xlsx");
  EXPECT_TRUE(stamped->date1904());
  const Sheet one = read_sheet(*stamped, "Sheet1");
  ASSERT_EQ(one.rows.size(), 1u);
  // The fraction is the time of day: 0.64027777778 of 1440 minutes is 922 minutes, or 15:22. It
  // must survive along with the whole days.
  EXPECT_EQ(one.rows[0][0], date(39339.64027777778));
}

TEST(XlsxExternal, UsedRangeNotAtA1) {
  OPEN_OR_SKIP(geometry, "geometry.xlsx");
  const Sheet g = read_sheet(*geometry, "Sheet1");
  EXPECT_EQ(a1(g.range), "B3:D6");
  ASSERT_FALSE(g.rows.empty());
  // Rows are indexed from the corner of the used range, so [0][0] is cell B3 here and not A1.
  EXPECT_EQ(g.rows[0][0], text("B3"));

  OPEN_OR_SKIP(read_test, "readTest.xlsx");
  // Styled empty records run on to row 8338; only the values count.
  EXPECT_EQ(a1(read_sheet(*read_test, "Sheet 3", 1).range), "C6:G2089");
  const Sheet errors = read_sheet(*read_test, "Sheet1");
  ASSERT_GE(errors.rows.size(), 3u);
  EXPECT_EQ(errors.rows[2][3], CellValue(cells::ErrorValue::Num));

  OPEN_OR_SKIP(load_example, "loadExample.xlsx");
  // One row is read, yet the range still spans all 33 rows and 13 columns, since used_range
  // measures the sheet separately.
  EXPECT_EQ(a1(read_sheet(*load_example, "testing", 1).range), "B2:N34");
}

TEST(XlsxExternal, SheetOrderFollowsTheWorkbookList) {
  OPEN_OR_SKIP(book, "sheets_order.xlsx");
  // The expected order is not alphabetical, so a reader that sorted the names would fail here.
  EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"b", "e", "d", "a"}));
  const Sheet b = read_sheet(*book, "b", 2);
  // Comparing the complete list also proves that the limit of 2 delivered exactly two rows.
  EXPECT_EQ(b.rows, (Rows{{text("x"), text("y")}, {num(-10), num(-1000)}}));
}

TEST(XlsxExternal, CellsWithoutReferencesAndPrefixedNamespaces) {
  OPEN_OR_SKIP(no_ids, "no_cell_ids.xlsx");
  const Sheet s = read_sheet(*no_ids, "Sheet1");
  // With no references to go by, cells are placed by counting, so the thirteenth cell of a row
  // lands in column M, index 12.
  EXPECT_EQ(a1(s.range), "A1:M3");
  ASSERT_EQ(s.rows.size(), 3u);
  EXPECT_EQ(s.rows[0][12], text(""));  // an empty text still counts as used
  EXPECT_EQ(s.rows[1][1], text("Agency"));
  EXPECT_EQ(s.rows[1][12], text("Revenue"));

  OPEN_OR_SKIP(prefixed, "namespace.xlsx");
  const Sheet data = read_sheet(*prefixed, "Data");
  EXPECT_EQ(a1(data.range), "A1:Q7");
  ASSERT_FALSE(data.rows.empty());
  EXPECT_EQ(data.rows[0][0], text("Case # (aka tissue code):"));
  EXPECT_EQ(data.rows[0][4], text("SW101014-03"));
}

TEST(XlsxExternal, SharedInlineAndPhoneticStrings) {
  OPEN_OR_SKIP(utf8, "utf8.xlsx");
  const Sheet s = read_sheet(*utf8, "Sheet1");
  ASSERT_GE(s.rows.size(), 3u);
  EXPECT_EQ(s.rows[0][0], text("สวัสดี ครับ"));    // rich runs joined
  EXPECT_EQ(s.rows[1][0], text("こんにちは"));  // phonetic properties left out
  EXPECT_EQ(s.rows[2][0], text("Здравствуйте"));

  OPEN_OR_SKIP(inline_book, "inlineStr.xlsx");
  const Sheet inl = read_sheet(*inline_book, "Sheet1");
  ASSERT_GE(inl.rows.size(), 1u);
  EXPECT_EQ(inl.rows[0], (std::vector<CellValue>{text("this"), text("it")}));

  OPEN_OR_SKIP(escape, "escape.xlsx");
  const Sheet austin = read_sheet(*escape, "Austin");
  EXPECT_EQ(austin.rows, (Rows{{text("Hello\nWorld\t!"), CellValue(false)}}));
}

TEST(XlsxExternal, LegacyBinaryWorkbooksAreNamed) {
  for (const char* name :
       {"datasets.xls", "deaths.xls", "geometry.xls", "type-me.xls", "clippy.xls"}) {
    const std::string path = testing_xlsx::external_fixture(name);
    if (path.empty()) LL_MISSING_FIXTURE(name);
    auto book = Workbook::open(path);
    ASSERT_FALSE(book) << name;
    // The full message is compared, so new wording in the reader has to be repeated here and in
    // the ole2_file case of xlsx_workbook_test.cpp.
    EXPECT_EQ(book.error(),
              "Zip error: not a zip archive (a legacy .xls or password-protected workbook; only "
              "Office Open XML "
              "workbooks can be read)");
  }
}

TEST(XlsxExternal, EveryFetchedWorkbookOpensAndStreams) {
  // Catches crashes and failures on the whole set, chart and pivot parts included.
  const std::filesystem::path root =
      std::filesystem::path(LL_SOURCE_DIR) / "tests/fixtures/external";
  int books = 0;
  std::error_code ec;
  // With the error_code overloads a missing folder yields the end iterator and not an exception,
  // so the loop is skipped and books stays 0.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || it->path().extension() != ".xlsx") continue;
    ++books;
    auto book = Workbook::open(it->path());
    ASSERT_TRUE(book) << it->path() << ": " << book.error();
    for (std::size_t i = 0; i < book->sheet_names().size(); ++i) {
      // Chart sheets are passed over because used_range reports an error for them, which would end
      // the test.
      if (!book->is_worksheet(i)) continue;
      auto range = book->used_range(i);
      ASSERT_TRUE(range) << it->path() << " sheet " << i << ": " << range.error();
      std::uint64_t rows = 0;
      // With no effective limit the callback must run once for every row of the range, blank rows
      // included, and each row must be as wide as the range.
      Status st = book->read_rows(i, *range, std::numeric_limits<std::uint64_t>::max(),
                                  [&](auto cells, auto xfs) {
                                    EXPECT_EQ(cells.size(), range->cols());
                                    EXPECT_EQ(xfs.size(), range->cols());
                                    ++rows;
                                    return Status{};
                                  });
      ASSERT_TRUE(st) << st.error();
      EXPECT_EQ(rows, range->rows()) << it->path() << " sheet " << i;
    }
  }
  // Finding nothing counts as a missing fixture, so the test cannot pass without having opened a
  // workbook.
  if (books == 0) LL_MISSING_FIXTURE("every outside workbook");
}

}  // namespace
}  // namespace ll::sources::xlsx
