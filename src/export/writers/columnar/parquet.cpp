/*
 * Encodes a table as an uncompressed Parquet file with a single row group. write_parquet sends the
 * magic, then one chunk per column, then the footer, all through a counting sink whose position
 * supplies the chunk offsets. A chunk is cut into pages by estimated size, and each page holds a
 * header, the levels that mark nulls, and the non-null values. The footer comes last because it
 * records where each chunk begins and how long it is. Text sizes must have passed
 * check_parquet_limits beforehand, as the writing path does not test them.
 */
#include "export/writers/columnar/parquet.hpp"

#include <bit>
#include <limits>
#include <string_view>
#include <vector>

#include "export/writers/columnar/thrift_compact.hpp"

namespace ll::exports::parquet {

namespace {

using columnar::Column;
using columnar::ColumnType;
using columnar::Table;
using thrift::CompactWriter;

// Physical types, encodings and the other enumerations of the file format.
enum : std::int32_t { kBoolean = 0, kInt32 = 1, kInt64 = 2, kDouble = 5, kByteArray = 6 };
enum : std::int32_t { kPlain = 0, kRle = 3 };
constexpr std::int32_t kOptional = 1;
constexpr std::int32_t kConvertedUtf8 = 0;
constexpr std::int32_t kDataPage = 0;
constexpr std::int32_t kUncompressed = 0;
// Room for a page header and the level prefix beside one value, inside a 32-bit page size.
constexpr std::uint64_t kMaxValueBytes = std::numeric_limits<std::int32_t>::max() - 1024;

constexpr std::string_view kMagic = "PAR1";

void append_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void append_le64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes AC 02.
void append_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

std::int32_t physical_type(ColumnType t) {
  switch (t) {
    case ColumnType::Boolean:
      return kBoolean;
    case ColumnType::Int64:
      return kInt64;
    case ColumnType::Float64:
      return kDouble;
    case ColumnType::Utf8:
      return kByteArray;
    case ColumnType::Null:
      break;
  }
  return kInt32;  // a column of nulls only: INT32 marked with the null logical type
}

// Bytes that row `r` adds to a page's values.
std::uint64_t value_bytes(const Column& c, std::uint64_t r) {
  if (!c.is_valid(r)) return 0;
  switch (c.type) {
    case ColumnType::Int64:
    case ColumnType::Float64:
      return 8;
    case ColumnType::Utf8:
      // A 4-byte length goes in front of each text.
      return 4 + std::uint64_t{c.lengths[r]};
    // Booleans count as 0 here; the per-row allowance in write_chunk covers their bits.
    case ColumnType::Boolean:
    case ColumnType::Null:
      break;
  }
  return 0;
}

// `text_pos` is where row `begin`'s text starts; it moves past the page's texts.
void append_values(std::string& out, const Column& c, std::uint64_t begin, std::uint64_t end,
                   std::uint64_t& text_pos) {
  switch (c.type) {
    case ColumnType::Null:
      return;
    case ColumnType::Boolean: {
      std::uint8_t byte = 0;
      int bit = 0;
      for (std::uint64_t r = begin; r < end; ++r) {
        // Nulls take up no bit, as the levels already mark them: true, null, false, true packs to
        // 1, 0, 1 from the lowest bit, the byte 05.
        if (!c.is_valid(r)) continue;
        if (c.slots[r]) byte = static_cast<std::uint8_t>(byte | (1u << bit));
        if (++bit == 8) {
          out.push_back(static_cast<char>(byte));
          byte = 0;
          bit = 0;
        }
      }
      if (bit) out.push_back(static_cast<char>(byte));
      return;
    }
    case ColumnType::Int64:
    case ColumnType::Float64:
      for (std::uint64_t r = begin; r < end; ++r) {
        if (c.is_valid(r)) append_le64(out, c.slots[r]);
      }
      return;
    case ColumnType::Utf8:
      for (std::uint64_t r = begin; r < end; ++r) {
        const std::uint32_t n = c.lengths[r];
        if (c.is_valid(r)) {
          append_le32(out, n);
          out.append(c.text, static_cast<std::size_t>(text_pos), n);
        }
        // Outside the null test without harm, since a null row has length 0.
        text_pos += n;
      }
      return;
  }
}

using Counter = columnar::CountingSink;

struct ChunkInfo {
  std::uint64_t offset = 0;  // first page header
  std::uint64_t bytes = 0;   // headers and pages
};

// Encodes rows [begin, end) as one page. The body is built first because the header, written ahead
// of it, states its size. `header` and `body` are scratch buffers of the caller, cleared here,
// while `text_pos` carries over to the next page.
Status write_page(Counter& out, const Column& c, std::uint64_t begin, std::uint64_t end,
                  std::uint64_t& text_pos, std::string& header, std::string& body) {
  body.clear();
  body.append(4, '\0');  // length of the levels, filled in below
  append_levels(body, c, begin, end);
  // Less the 4 placeholder bytes, which do not count as part of the levels.
  const auto levels = static_cast<std::uint32_t>(body.size() - 4);
  for (int i = 0; i < 4; ++i)
    body[static_cast<std::size_t>(i)] = static_cast<char>((levels >> (8 * i)) & 0xFF);
  append_values(body, c, begin, end, text_pos);

  header.clear();
  CompactWriter w(header);
  w.begin_struct();
  w.field_i32(1, kDataPage);
  // Both sizes are the same because nothing is compressed.
  w.field_i32(2, static_cast<std::int32_t>(body.size()));
  w.field_i32(3, static_cast<std::int32_t>(body.size()));
  w.begin_struct_field(5);
  w.field_i32(1, static_cast<std::int32_t>(end - begin));
  w.field_i32(2, kPlain);
  w.field_i32(3, kRle);
  w.field_i32(4, kRle);
  w.end_struct();
  w.end_struct();
  if (auto ok = out.write(header); !ok) return ok;
  return out.write(body);
}

// Cuts the column into pages and records the chunk's place in the file. With page_bytes at 100 and
// an Int64 column without nulls, the estimate is 98 at the tenth row and 106 at the eleventh, so
// each full page takes 10 rows.
Status write_chunk(Counter& out, const Column& c, std::uint64_t rows, const ParquetOptions& options,
                   ChunkInfo& info) {
  info.offset = out.pos();
  std::string header;
  std::string body;
  std::uint64_t begin = 0;
  std::uint64_t text_pos = 0;
  std::uint64_t page = 0;  // estimated page bytes so far: values and levels
  for (std::uint64_t r = 0; r < rows; ++r) {
    const std::uint64_t add = value_bytes(c, r);
    // A level costs at most a bit; booleans another bit.
    const std::uint64_t estimate = page + add + (r - begin + 1) / 4 + 16;
    // Closes the page before row r, not after it. The `r > begin` part keeps at least one row in a
    // page, so a text larger than page_bytes gets written in a page that exceeds the target.
    if (r > begin && estimate > options.page_bytes) {
      if (auto ok = write_page(out, c, begin, r, text_pos, header, body); !ok) return ok;
      begin = r;
      page = 0;
    }
    // Runs after a cut as well, when it counts row r as the first of the new page.
    page += add;
  }
  // The loop cuts only when a further row arrives, so the last page is still open here.
  if (auto ok = write_page(out, c, begin, rows, text_pos, header, body); !ok) return ok;
  info.bytes = out.pos() - info.offset;
  return {};
}

// Needs the finished chunks: `chunks[i]` must describe column i, with its offset and size filled
// in by write_chunk.
std::string file_metadata(const Table& table, const std::vector<ChunkInfo>& chunks) {
  std::string out;
  CompactWriter w(out);
  w.begin_struct();
  w.field_i32(1, 1);
  // The schema is a flat list, the root followed by its columns, hence one element more than there
  // are columns.
  w.begin_list_field(2, thrift::Type::Struct, table.columns.size() + 1);
  w.begin_struct();
  w.field_binary(4, "schema");
  w.field_i32(5, static_cast<std::int32_t>(table.columns.size()));
  w.end_struct();
  for (const Column& c : table.columns) {
    w.begin_struct();
    w.field_i32(1, physical_type(c.type));
    // All columns are optional, even those without nulls, which is why write_page puts levels into
    // each page.
    w.field_i32(3, kOptional);
    w.field_binary(4, c.name);
    if (c.type == ColumnType::Utf8) w.field_i32(6, kConvertedUtf8);
    if (c.type == ColumnType::Utf8 || c.type == ColumnType::Null) {
      w.begin_struct_field(10);
      w.begin_struct_field(c.type == ColumnType::Utf8 ? 1 : 11);  // STRING or UNKNOWN (null)
      w.end_struct();
      w.end_struct();
    }
    w.end_struct();
  }
  w.field_i64(3, static_cast<std::int64_t>(table.rows));

  std::uint64_t total = 0;
  for (const ChunkInfo& ch : chunks) total += ch.bytes;
  w.begin_list_field(4, thrift::Type::Struct, 1);
  w.begin_struct();
  w.begin_list_field(1, thrift::Type::Struct, table.columns.size());
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const Column& c = table.columns[i];
    const ChunkInfo& ch = chunks[i];
    w.begin_struct();
    w.field_i64(2, static_cast<std::int64_t>(ch.offset));
    w.begin_struct_field(3);
    w.field_i32(1, physical_type(c.type));
    w.begin_list_field(2, thrift::Type::I32, 2);
    w.element_i32(kPlain);
    w.element_i32(kRle);
    w.begin_list_field(3, thrift::Type::Binary, 1);
    w.element_binary(c.name);
    w.field_i32(4, kUncompressed);
    w.field_i64(5, static_cast<std::int64_t>(table.rows));
    w.field_i64(6, static_cast<std::int64_t>(ch.bytes));
    w.field_i64(7, static_cast<std::int64_t>(ch.bytes));
    w.field_i64(9, static_cast<std::int64_t>(ch.offset));
    w.end_struct();
    w.end_struct();
  }
  w.field_i64(2, static_cast<std::int64_t>(total));
  w.field_i64(3, static_cast<std::int64_t>(table.rows));
  w.end_struct();
  w.field_binary(6, "Ledgerloom");
  w.end_struct();
  return out;
}

}  // namespace

// Writes one bit per row, 1 for a value and 0 for null, as a mix of repeated runs and bit-packed
// groups of 8. For 3 nulls followed by 20 values the first run is too short, so rows 0 to 7 form
// one group, 03 F8; the remaining 15 values form a run, 1E 01.
void append_levels(std::string& out, const Column& c, std::uint64_t begin, std::uint64_t end) {
  auto run_length = [&](std::uint64_t i) {
    const bool v = c.is_valid(i);
    std::uint64_t j = i + 1;
    while (j < end && c.is_valid(j) == v) ++j;
    return j - i;
  };
  std::uint64_t i = begin;
  while (i < end) {
    const std::uint64_t run = run_length(i);
    // A short run is accepted at the very end, where there is nothing left to share a group with.
    if (run >= 8 || i + run == end) {
      // The lowest bit of the prefix tells the two forms apart: 0 for a run, 1 for packed groups.
      append_varint(out, run << 1);
      out.push_back(c.is_valid(i) ? '\1' : '\0');
      i += run;
      continue;
    }
    // Groups of 8 bit-packed levels, until a long run starts at a group boundary.
    const std::uint64_t start = i;
    std::uint64_t groups = 0;
    // Moves in whole groups, so a long run that starts inside a group gives up its first levels to
    // it.
    do {
      ++groups;
      i += 8;
    } while (i < end && run_length(i) < 8);
    append_varint(out, (groups << 1) | 1);
    for (std::uint64_t g = 0; g < groups; ++g) {
      std::uint8_t byte = 0;
      for (std::uint64_t b = 0; b < 8; ++b) {
        const std::uint64_t r = start + g * 8 + b;
        // Places past `end` in the last group stay 0. With 10 rows where only row 2 is null, two
        // groups are written, 05 FB 03, and the top six bits of 03 are padding.
        if (r < end && c.is_valid(r)) byte = static_cast<std::uint8_t>(byte | (1u << b));
      }
      out.push_back(static_cast<char>(byte));
    }
    // The last group may have stepped past the end, as from 8 to 16 with 10 rows.
    if (i > end) i = end;
  }
}

// Only text varies in size, so other columns are skipped. The first text over the limit is named,
// its row counted from 1.
Status check_parquet_limits(const Table& table) {
  for (const Column& c : table.columns) {
    if (c.type != ColumnType::Utf8) continue;
    for (std::uint64_t r = 0; r < table.rows; ++r) {
      const std::uint64_t size = c.lengths[r];
      if (size > kMaxValueBytes) {
        return fail("Cannot write a Parquet file: row " + std::to_string(r + 1) + " of " + c.name +
                    " holds " + std::to_string(size) + " bytes of text, more than a page can hold");
      }
    }
  }
  return {};
}

Status write_parquet(const Table& table, columnar::ByteSink& sink, const ParquetOptions& options) {
  Counter out(sink);
  // Goes through the counter too, so the first chunk's offset is 4.
  if (auto ok = out.write(kMagic); !ok) return ok;
  std::vector<ChunkInfo> chunks(table.columns.size());
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (auto ok = write_chunk(out, table.columns[i], table.rows, options, chunks[i]); !ok)
      return ok;
  }
  std::string footer = file_metadata(table, chunks);
  // The length covers the metadata alone, so it has to be taken before it and the closing magic
  // are appended. A reader starts from the end of the file and uses it to find where the metadata
  // begins.
  append_le32(footer, static_cast<std::uint32_t>(footer.size()));
  footer.append(kMagic);
  return out.write(footer);
}

}  // namespace ll::exports::parquet
