/*
 * Checks the Parquet writer from its smallest pieces up to whole files. Field encoding and
 * definition levels are compared with exact bytes, while whole files go to a string sink and are
 * read back page by page. HeaderReader carries that walk: it decodes a page header, the test takes
 * the value count and page size from it, and skip moves past the page data to the next header. A
 * wrong size therefore derails the pages after it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "export/writers/columnar/columnar_table.hpp"
#include "export/writers/columnar/parquet.hpp"
#include "export/writers/columnar/thrift_compact.hpp"

namespace ll::exports::parquet {
namespace {

using columnar::Column;
using columnar::ColumnType;
using columnar::Table;
using columnar::TableBuilder;

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A short header holds the id delta in its high nibble and the type in the low one, so 0x15 is the
// next id with type i32. Inside struct 5 the ids count from 0 again, and its value 7 is zigzag
// 0x0e. Field 30 lies 24 past field 6, so it becomes type 0x05, id 0x3c (zigzag of 30) and value
// 0x02.
TEST(ThriftCompact, WritesFieldsListsAndNestedStructs) {
  std::string out;
  thrift::CompactWriter w(out);
  w.begin_struct();
  w.field_i32(1, 0);      // short header: delta 1, type i32
  w.field_i32(2, -1);     // zigzag: -1 -> 1
  w.field_i64(3, 300);    // zigzag 600 -> varint d8 04
  w.field_bool(4, true);  // the value lives in the type nibble
  w.begin_struct_field(5);
  w.field_i32(1, 7);
  w.end_struct();  // back to last id 5
  w.field_binary(6, "ab");
  w.field_i32(30, 1);  // delta past 15: long header with a zigzag id
  // A short list header packs count and type into one byte, here 0x25 for two i32 elements; the
  // elements have no headers of their own.
  w.begin_list_field(31, thrift::Type::I32, 2);
  w.element_i32(0);
  w.element_i32(3);
  w.begin_list_field(32, thrift::Type::Binary, 15);  // 15 elements need the long list header
  for (int k = 0; k < 15; ++k) w.element_binary("");
  w.end_struct();
  std::vector<std::uint8_t> want = {0x15, 0x00, 0x15, 0x01, 0x16, 0xd8, 0x04, 0x11, 0x1c,
                                    0x15, 0x0e, 0x00, 0x18, 0x02, 'a',  'b',  0x05, 0x3c,
                                    0x02, 0x19, 0x25, 0x00, 0x06, 0x19, 0xf8, 0x0f};
  // An empty binary is only its length, 0, so the list adds fifteen zero bytes; the one after them
  // closes the outer struct.
  want.insert(want.end(), 15, 0x00);
  want.push_back(0x00);
  EXPECT_EQ(bytes(out), want);
}

// Packs the flags lowest bit first, 1 for a value and 0 for a null: {true, false, true} gives
// 0x05.
Column levels_column(const std::vector<bool>& valid) {
  Column c;
  c.type = ColumnType::Int64;
  c.valid.assign((valid.size() + 7) / 8, 0);
  for (std::size_t r = 0; r < valid.size(); ++r) {
    if (valid[r]) c.valid[r / 8] = static_cast<std::uint8_t>(c.valid[r / 8] | (1u << (r % 8)));
  }
  return c;
}

struct LevelCase {
  std::string_view name;
  std::vector<bool> valid;
  std::uint64_t begin, end;
  std::vector<std::uint8_t> want;
};

std::vector<bool> repeat(std::vector<bool> unit, std::size_t times) {
  std::vector<bool> out;
  for (std::size_t k = 0; k < times; ++k) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// A run starts with its length shifted left by one: 10 gives 0x14, and 300 gives 600, the varint
// d8 04. Packed groups of eight start with the group count shifted left and the low bit set: 0x03
// for one group, 0x05 for two. The last case begins at row 4, in the middle of a bitmap byte; rows
// 4 to 11 read 1, 1, 0, 0, 1, 1, 0, 0, which packs to 0x33.
const LevelCase kLevelCases[] = {
    {"all_valid_one_run", std::vector<bool>(10, true), 0, 10, {0x14, 0x01}},
    {"all_null_one_run", std::vector<bool>(300, false), 0, 300, {0xd8, 0x04, 0x00}},
    {"short_mixed_tail_packed", {true, false, true}, 0, 3, {0x03, 0x05}},
    {"alternating_bit_packed", repeat({true, false}, 8), 0, 16, {0x05, 0x55, 0x55}},
    {"packed_then_run",
     [] {
       auto v = repeat({false, true}, 4);
       v.insert(v.end(), 9, true);
       return v;
     }(),
     0,
     17,
     {0x03, 0xaa, 0x12, 0x01}},
    {"page_inside_column", repeat({true, true, false, false}, 6), 4, 12, {0x03, 0x33}},
};

class LevelsTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelsTest, EncodesHybrid) {
  const LevelCase& c = GetParam();
  std::string out;
  append_levels(out, levels_column(c.valid), c.begin, c.end);
  EXPECT_EQ(bytes(out), c.want);
}

INSTANTIATE_TEST_SUITE_P(Parquet, LevelsTest, ::testing::ValuesIn(kLevelCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Just enough of a compact-protocol reader to walk the page headers of a column chunk.
class HeaderReader {
 public:
  HeaderReader(const std::string& data, std::size_t pos) : d_(data), pos_(pos) {}
  // Takes seven bits per byte, lowest first, up to a byte without the top bit: d8 04 is 88 + (4 <<
  // 7) = 600. at() throws if the data ends early.
  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<std::uint8_t>(d_.at(pos_++));
      v |= std::uint64_t{byte & 0x7Fu} << shift;
      if (!(byte & 0x80)) return v;
    }
  }
  std::int64_t zigzag() {
    const std::uint64_t v = varint();
    // Even inputs are the non-negative numbers and odd ones the negative: 600 gives 300, 1 gives
    // -1.
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
  }
  // Reads a struct of i32 fields and nested structs; returns the i32 fields of the top level.
  std::vector<std::pair<int, std::int64_t>> read_struct(
      std::vector<std::pair<int, std::int64_t>>* nested) {
    std::vector<std::pair<int, std::int64_t>> fields;
    // Ids are stored as differences that restart from 0 in each struct, so every nested call needs
    // its own last id.
    int last = 0;
    for (;;) {
      const auto h = static_cast<std::uint8_t>(d_.at(pos_++));
      if (h == 0) return fields;
      const int id = last + (h >> 4);
      last = id;
      if ((h & 0x0F) == 5) {
        fields.emplace_back(id, zigzag());
      } else if ((h & 0x0F) == 12) {
        // Read even when the caller wants no nested fields, because that is what moves the
        // position past the struct.
        auto inner = read_struct(nullptr);
        if (nested) *nested = inner;
      } else {
        ADD_FAILURE() << "unexpected field type " << (h & 0x0F);
        return fields;
      }
    }
  }
  std::size_t pos() const { return pos_; }
  void skip(std::size_t n) { pos_ += n; }

 private:
  const std::string& d_;
  std::size_t pos_;
};

TEST(ParquetFile, SplitsPagesAtAboutOneMebibyte) {
  // About 3.4 MB of text in one column, then a column of integers.
  TableBuilder builder;
  // Each text takes 80 bytes plus a 4-byte length, so a 1 MiB page holds about 12,480 rows and
  // 40,000 rows need four pages.
  const std::uint64_t rows = 40000;
  for (std::uint64_t r = 0; r < rows; ++r) {
    builder.append_row(cells::JsonRow{cells::JsonCell{std::string(80, 'x')},
                                      cells::JsonCell{static_cast<std::int64_t>(r)}});
  }
  auto table = builder.finish();
  ASSERT_TRUE(table) << table.error();
  columnar::StringSink sink;
  ASSERT_TRUE(write_parquet(*table, sink));
  const std::string& f = sink.data;
  ASSERT_GE(f.size(), 12u);
  EXPECT_EQ(f.substr(0, 4), "PAR1");
  EXPECT_EQ(f.substr(f.size() - 4), "PAR1");

  // The text chunk starts right after the magic; its pages follow one another.
  HeaderReader rd(f, 4);
  std::uint64_t seen_rows = 0;
  int pages = 0;
  // Ends on the row count, since the integer column's pages come next in the file.
  while (seen_rows < rows) {
    std::vector<std::pair<int, std::int64_t>> data_header;
    const auto header = rd.read_struct(&data_header);
    ASSERT_EQ(header.size(), 3u);
    EXPECT_EQ(header[0], (std::pair<int, std::int64_t>{1, 0}));  // a data page
    const std::int64_t size = header[1].second;
    EXPECT_EQ(header[2].second, size);  // uncompressed
    EXPECT_LE(size, std::int64_t{1} << 20);
    if (seen_rows + static_cast<std::uint64_t>(data_header.at(0).second) < rows) {
      EXPECT_GT(size, (std::int64_t{1} << 20) - 8192);  // every page but the last is full
    }
    seen_rows += static_cast<std::uint64_t>(data_header.at(0).second);
    rd.skip(static_cast<std::size_t>(size));
    ++pages;
  }
  EXPECT_EQ(seen_rows, rows);
  EXPECT_EQ(pages, 4);
}

TEST(ParquetFile, SmallPagesStillHoldEveryValue) {
  TableBuilder builder;
  for (int r = 0; r < 50; ++r) {
    builder.append_row(
        cells::JsonRow{r % 3 ? cells::JsonCell{std::string("v")} : cells::JsonCell{}});
  }
  auto table = builder.finish();
  ASSERT_TRUE(table);
  columnar::StringSink sink;
  ASSERT_TRUE(write_parquet(*table, sink, ParquetOptions{.page_bytes = 64}));
  HeaderReader rd(sink.data, 4);
  std::int64_t values = 0;
  int pages = 0;
  while (values < 50) {
    std::vector<std::pair<int, std::int64_t>> data_header;
    const auto header = rd.read_struct(&data_header);
    // The count includes nulls: 17 of the 50 rows have no value, yet the pages must add up to 50.
    values += data_header.at(0).second;
    rd.skip(static_cast<std::size_t>(header.at(1).second));
    ++pages;
  }
  EXPECT_EQ(values, 50);
  EXPECT_GT(pages, 1);
}

}  // namespace
}  // namespace ll::exports::parquet
