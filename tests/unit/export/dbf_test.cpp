/*
 * Exports sheets and source files to DBF and reads the result back with a small parser of its own.
 * parse follows the header, the field descriptors and the records, and collects layout faults as
 * text, so an empty problem means that its checks passed. Field lengths come from the longest text
 * in bytes, capped at 255, which the tests compare together with the padded records. The sheet and
 * batch exports share the table limits but differ when no rows are kept: the first creates no
 * file, the second leaves an empty one.
 */
#include <gtest/gtest.h>

#include "export/export.hpp"
#include "export/writers/dbf.hpp"
#include "helpers.hpp"

namespace ll::exports {
namespace {

using testing::make_batch_request;
using testing::make_sheets_request;
using testing::read_file;
using testing::RecordingEmitter;
using testing::sheet;
using testing::TempDir;
using testing::write_file;

// Assembles the number from its lowest byte up, whatever the host's byte order. The cast to
// unsigned char stops bytes from 0x80 up from spreading their sign over the higher bits.
std::uint32_t u32_at(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}
std::size_t u16_at(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) |
         (static_cast<std::size_t>(static_cast<unsigned char>(b[at + 1])) << 8);
}

// A table as its reader sees it, checking the layout on the way.
struct Dbf {
  std::vector<std::string> names;
  std::vector<std::size_t> lengths;
  std::vector<std::vector<std::string>> records;  // field bytes, padding included
  std::string problem;
};

Dbf parse(const std::string& b) {
  Dbf t;
  // The smallest header is 32 bytes plus its end mark, so the fixed offsets read below exist from
  // 33 bytes on.
  if (b.size() < 33) {
    t.problem = "short file";
    return t;
  }
  if (b[0] != 0x03) t.problem += "version; ";
  const std::uint32_t count = u32_at(b, 4);
  const std::size_t header = u16_at(b, 8), record = u16_at(b, 10);
  if (b[29] != 0) t.problem += "language mark; ";
  // Each field adds a 32-byte descriptor, so four fields make a header of 33 + 4 * 32 = 161 bytes.
  // The next check multiplies back, because the division alone would hide a remainder.
  const std::size_t fields = (header - 33) / 32;
  if (header != 33 + 32 * fields || b[header - 1] != 0x0D) t.problem += "header length; ";
  // Starts at 1 because each record opens with a one-byte deletion flag.
  std::size_t displacement = 1;
  for (std::size_t i = 0; i < fields; ++i) {
    const std::string d = b.substr(32 + 32 * i, 32);
    // Going through c_str() ends the name at its first zero byte and drops the padding.
    t.names.emplace_back(d.c_str());
    if (d[11] != 'C') t.problem += "type; ";
    if (u32_at(d, 12) != displacement) t.problem += "displacement; ";
    t.lengths.push_back(static_cast<unsigned char>(d[16]));
    displacement += t.lengths.back();
  }
  // By now the displacement is 1 plus the field lengths, which must equal the record length:
  // lengths 3, 6 and 4 give 14.
  if (displacement != record) t.problem += "record length; ";
  if (b.size() != header + record * count + 1 || b.back() != 0x1A)
    t.problem += "file length or end marker; ";
  // The second condition stops at the last complete record, so a wrong count is reported as a
  // problem instead of reading past the end.
  for (std::size_t r = 0; r < count && header + record * (r + 1) <= b.size(); ++r) {
    std::size_t at = header + record * r;
    if (b[at] != ' ') t.problem += "deletion flag; ";
    ++at;
    std::vector<std::string> rec;
    for (std::size_t len : t.lengths) {
      rec.push_back(b.substr(at, len));
      at += len;
    }
    t.records.push_back(std::move(rec));
  }
  return t;
}

// The width is in bytes, so Zürich at 255 gets 248 spaces after its 7 bytes. A longer text would
// be cut, not kept.
std::string padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

TEST(DbfFields, RefusesTablesTheFormatCannotHold) {
  const auto many = [](std::size_t n, std::uint8_t len) {
    std::vector<dbf::Field> f;
    for (std::size_t i = 0; i < n; ++i) f.push_back({dbf::field_name(i), len});
    return f;
  };
  // The header length is a 16-bit number: 2046 fields take 33 + 32 * 2046 = 65,505 bytes, and one
  // more makes 65,537, past 65,535.
  EXPECT_TRUE(dbf::check_fields(many(2046, 1)));
  EXPECT_FALSE(dbf::check_fields(many(2047, 1)));
  // The record length has 16 bits as well, and the deletion flag counts: 256 * 255 + 1 fits, 257 *
  // 255 + 1 is one too many.
  EXPECT_TRUE(dbf::check_fields(many(256, 255)));   // 65,281-byte records
  EXPECT_FALSE(dbf::check_fields(many(257, 255)));  // 65,536 bytes
  EXPECT_FALSE(dbf::check_fields({}));
  // Names may take 11 bytes, the space in front of the type byte; this one has 12.
  EXPECT_FALSE(dbf::check_fields(std::vector<dbf::Field>{{"Col100000000", 1}}));
  EXPECT_TRUE(dbf::check_fields(std::vector<dbf::Field>{{"Col10000000", 1}}));
}

SheetsExportRequest sheets_request(const TempDir& dir, std::vector<MultiSheetData> sheets) {
  return make_sheets_request(std::move(sheets), dir.file("out.dbf"), "DBF",
                             {false, true, false, true, false, true});
}

TEST(DbfSheets, MergesSheetsIntoOneTableWithMeasuredLengths) {
  TempDir dir;
  const std::string long300(300, 'L');
  // This text has 257 bytes, and its é covers bytes 255 and 256. A cut at 255 would split it, so
  // the text ends after 254 bytes and a space fills the field.
  const std::string cut = std::string(254, 'a') + "éz";
  RecordingEmitter app;
  auto st = export_sheets_task(
      app, sheets_request(dir, {sheet("first", {{"abc", ""}, {"Zürich", ""}}),
                                sheet("second", {{"1", "2", long300, ""}, {cut, "x", "", ""}})}));
  ASSERT_TRUE(st) << st.error();
  const Dbf t = parse(read_file(dir.file("out.dbf")));
  EXPECT_EQ(t.problem, "");
  EXPECT_EQ(t.names, (std::vector<std::string>{"Col0", "Col1", "Col2", "Col3"}));
  // Zürich is 7 bytes; the cut text counts as 255 before its cut; an empty column has length 1.
  EXPECT_EQ(t.lengths, (std::vector<std::size_t>{255, 1, 255, 1}));
  ASSERT_EQ(t.records.size(), 4u);
  // The first sheet has only two columns; its missing cells come out as blanks in Col2 and Col3.
  EXPECT_EQ(t.records[0],
            (std::vector<std::string>{padded("abc", 255), " ", padded("", 255), " "}));
  EXPECT_EQ(t.records[1][0], padded("Zürich", 255));
  EXPECT_EQ(t.records[2][2], std::string(255, 'L'));
  EXPECT_EQ(t.records[3][0], padded(std::string(254, 'a'), 255));
  // Two texts were shortened here, yet the sheet export logs nothing; the batch export does warn.
  EXPECT_TRUE(app.payloads("log-message").empty());
  EXPECT_EQ(app.payloads().back(), R"({"current":4,"total":4,"percentage":100.0})");
}

TEST(DbfSheets, NoKeptRowsCreatesNoFile) {
  TempDir dir;
  RecordingEmitter app;
  auto req = sheets_request(dir, {sheet("a", {{"h"}}), sheet("b", {{"h2"}})});
  // The first row of each sheet counts as its header, so neither sheet has anything left to write.
  req.options.includeHeader = false;
  auto st = export_sheets_task(app, req);
  ASSERT_TRUE(st) << st.error();
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.dbf")));
}

TEST(DbfSheets, RefusedTablesCreateNoFile) {
  TempDir dir;
  RecordingEmitter app;
  auto wide = sheets_request(dir, {sheet("a", {std::vector<std::string>(2047, "v")})});
  auto st = export_sheets_task(app, wide);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("2047 fields"), std::string::npos) << st.error();
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.dbf")));

  // 300 fields are well within the count limit, but 300 * 255 + 1 = 76,501 bytes is too long for a
  // record.
  auto long_records =
      sheets_request(dir, {sheet("a", {std::vector<std::string>(300, std::string(255, 'w'))})});
  st = export_sheets_task(app, long_records);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("record of"), std::string::npos) << st.error();
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.dbf")));

  // Every kept row selects no cell: a table without fields.
  auto no_fields = sheets_request(dir, {sheet("a", {{"x"}, {"y"}})});
  no_fields.columnsToInclude = {5};
  // Rows without a selected cell have to stay, or this would turn into the case without rows,
  // which succeeds.
  no_fields.options.skipEmptyRows = false;
  st = export_sheets_task(app, no_fields);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("at least one field"), std::string::npos) << st.error();
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.dbf")));
}

BatchExportRequest batch_request(const TempDir& dir, std::vector<std::string> sources) {
  return make_batch_request(std::move(sources), dir.file("out.dbf"), "dbf",
                            {false, true, false, true, false, true});
}

TEST(DbfBatch, TextsOfJsonValuesAndMeasuredLengths) {
  TempDir dir;
  write_file(dir.file("a.csv"), "n,f,b\n7,1.5,true\n-12,1e3,x\n");
  ASSERT_TRUE(export_excel({{"n", "f", "b"}, {"007", "", "é"}}, dir.file("b.xlsx")));
  RecordingEmitter app;
  // Col1 is 6 wide because 1e3 is read as a number and written as 1000.0. The text 007 from the
  // workbook keeps its zeros, and the second source's header row is not repeated.
  auto st = export_batch_task(app, batch_request(dir, {dir.file("a.csv"), dir.file("b.xlsx")}));
  ASSERT_TRUE(st) << st.error();
  const Dbf t = parse(read_file(dir.file("out.dbf")));
  EXPECT_EQ(t.problem, "");
  EXPECT_EQ(t.lengths, (std::vector<std::size_t>{3, 6, 4}));
  ASSERT_EQ(t.records.size(), 4u);
  EXPECT_EQ(t.records[0], (std::vector<std::string>{"n  ", "f     ", "b   "}));
  EXPECT_EQ(t.records[1], (std::vector<std::string>{"7  ", "1.5   ", "true"}));
  EXPECT_EQ(t.records[2], (std::vector<std::string>{"-12", "1000.0", "x   "}));
  EXPECT_EQ(t.records[3], (std::vector<std::string>{"007", "      ", "é  "}));
  EXPECT_TRUE(app.payloads("log-message").empty());
}

TEST(DbfBatch, WarnsOnceWhenATextIsCut) {
  const std::string at255(255, 'x');
  // The é takes two bytes, so this text is one byte over the limit although it has only 255
  // characters.
  const std::string at256 = std::string(254, 'a') + "é";
  struct Case {
    std::string_view name;
    std::string csv;
    bool warned;
  };
  const Case cases[] = {
      {"255 bytes fit", "h\n" + at255 + "\n", false},
      {"256 bytes, twice", "h,g\n" + at256 + "," + at256 + "\n" + at256 + ",y\n", true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("a.csv"), c.csv);
    RecordingEmitter app;
    auto st = export_batch_task(app, batch_request(dir, {dir.file("a.csv")}));
    ASSERT_TRUE(st) << c.name << ": " << st.error();
    const auto warnings = app.payloads("log-message");
    if (c.warned) {
      // Three cells are cut in this case, but the message comes once per export, as a JSON string.
      EXPECT_EQ(warnings,
                (std::vector<std::string>{
                    R"("WARNING: DBF limit reached (255 chars). Some cells were truncated.")"}))
          << c.name;
      const Dbf t = parse(read_file(dir.file("out.dbf")));
      EXPECT_EQ(t.problem, "");
      EXPECT_EQ(t.lengths[0], 255u);
      // Record 0 is the header row, so the data starts at index 1.
      EXPECT_EQ(t.records[1][0], padded(std::string(254, 'a'), 255)) << "é would be split";
    } else {
      EXPECT_TRUE(warnings.empty()) << c.name;
      EXPECT_EQ(parse(read_file(dir.file("out.dbf"))).records[1][0], at255);
    }
  }
}

// The first source decides the fields for the whole table, so the result depends on the order of
// the sources.
TEST(DbfBatch, SourcesOfDifferentWidths) {
  TempDir dir;
  write_file(dir.file("three.csv"), "a,b,c\n1,2,3\n");
  write_file(dir.file("two.csv"), "a,b\n4,5\n");
  RecordingEmitter app;
  // A narrower source after a wider one: its first written row has no value for Col2.
  auto st =
      export_batch_task(app, batch_request(dir, {dir.file("three.csv"), dir.file("two.csv")}));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "DBF error: the record has no value for field Col2");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.dbf")));
  Dbf t;

  // The other way round the table has two fields and the third cells are lost.
  st = export_batch_task(app, batch_request(dir, {dir.file("two.csv"), dir.file("three.csv")}));
  ASSERT_TRUE(st) << st.error();
  t = parse(read_file(dir.file("out.dbf")));
  EXPECT_EQ(t.problem, "");
  EXPECT_EQ(t.names, (std::vector<std::string>{"Col0", "Col1"}));
  // The rows follow the order of the sources, with the header taken from the first one only.
  EXPECT_EQ(t.records, (std::vector<std::vector<std::string>>{{"a", "b"}, {"4", "5"}, {"1", "2"}}));
}

TEST(DbfBatch, NothingWrittenLeavesTheEmptyFile) {
  TempDir dir;
  write_file(dir.file("a.csv"), "only,header\n");
  auto req = batch_request(dir, {dir.file("a.csv")});
  req.options.includeHeader = false;
  RecordingEmitter app;
  auto st = export_batch_task(app, req);
  ASSERT_TRUE(st) << st.error();
  EXPECT_TRUE(std::filesystem::exists(dir.file("out.dbf")));
  // The file is there but has no DBF header, so a reader of the output must expect zero bytes.
  EXPECT_EQ(std::filesystem::file_size(dir.file("out.dbf")), 0u);
}

TEST(DbfBatch, TooWideTableIsRefused) {
  TempDir dir;
  std::string header, row;
  // The short texts keep the record at 9,126 bytes, well inside its limit, so the number of fields
  // alone causes the refusal.
  for (int i = 0; i < 2047; ++i) {
    header += (i ? ",h" : "h") + std::to_string(i);
    row += i ? ",v" : "v";
  }
  write_file(dir.file("a.csv"), header + "\n" + row + "\n");
  RecordingEmitter app;
  auto st = export_batch_task(app, batch_request(dir, {dir.file("a.csv")}));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("2047 fields"), std::string::npos) << st.error();
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.dbf")));
}

}  // namespace
}  // namespace ll::exports
