/*
 * Writes a table of columns as an Arrow IPC file: magic, schema message, one record batch with all
 * the rows, then a footer that repeats the schema and says where the batch lies. The batch's
 * metadata precedes its data, so lay_out computes every buffer's offset and length first, and
 * write_body must then emit the same buffers in the same order and sizes. Writer's running
 * position supplies the file offsets and the padding. write_arrow_ipc does not call
 * check_arrow_limits itself, so a caller has to run it beforehand to keep the 32-bit text offsets
 * in range.
 */
#include "export/writers/columnar/arrow_ipc.hpp"

#include <bit>
#include <cassert>
#include <string>
#include <string_view>
#include <vector>

#include <flatbuffers/flatbuffers.h>

namespace ll::exports::arrow_ipc {

namespace {

using columnar::Column;
using columnar::ColumnType;
using columnar::Table;
using Builder = flatbuffers::FlatBufferBuilder;
using TableRef = flatbuffers::Offset<flatbuffers::Table>;

static_assert(std::endian::native == std::endian::little, "buffers are written in host order");

constexpr std::uint64_t kAlign = 64;
// The explicit length keeps the two zero bytes, which bring the opening magic to 8 bytes; a view
// built from the literal alone would stop at the first zero.
constexpr std::string_view kMagic("ARROW1\0\0", 8);
constexpr std::int16_t kV5 = 4;

// Union tags of the metadata.
enum : std::uint8_t {
  // These values are fixed by the Arrow format and stored in the file, so they must not be
  // renumbered to close the gap at 4.
  kTypeNull = 1,
  kTypeInt = 2,
  kTypeFloatingPoint = 3,
  kTypeUtf8 = 5,
  kTypeBool = 6
};
enum : std::uint8_t { kHeaderSchema = 1, kHeaderRecordBatch = 3 };
constexpr std::int16_t kPrecisionDouble = 2;

// Table fields are addressed by their vtable slot: 4 bytes of vtable header, 2 per field.
constexpr flatbuffers::voffset_t slot(int id) {
  // Field id 3, for example, lies at 4 + 2 * 3 = 10.
  return static_cast<flatbuffers::voffset_t>(4 + 2 * id);
}

// Structs of the metadata, laid out as the format stores them.
struct FieldNode {
  std::int64_t length;
  std::int64_t null_count;
};
struct BufferRef {
  // Counted from the start of the batch's body, not of the file.
  std::int64_t offset;
  std::int64_t length;
};
struct Block {
  std::int64_t offset;
  // Includes the 8 bytes of marker and length before the flatbuffer, so offset + metadata_length
  // is where the body starts.
  std::int32_t metadata_length;
  // Makes the gap before the 64-bit field explicit, so that it is written as zero and not as
  // indeterminate bytes.
  std::int32_t pad;
  std::int64_t body_length;
};
// The structs are copied into the flatbuffer byte for byte, so a different size would shift every
// field a reader looks up.
static_assert(sizeof(FieldNode) == 16 && sizeof(BufferRef) == 16 && sizeof(Block) == 24);

// Rounds up to a multiple of 64: 0 stays 0, 64 stays 64 and 65 becomes 128.
std::uint64_t padded(std::uint64_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

TableRef end_table(Builder& b, flatbuffers::uoffset_t start) { return TableRef(b.EndTable(start)); }

TableRef make_type(Builder& b, ColumnType type) {
  // Null, Boolean and Utf8 have no parameters, yet still need a table, if an empty one, for the
  // field's type union to point to.
  const auto start = b.StartTable();
  if (type == ColumnType::Int64) {
    b.AddElement<std::int32_t>(slot(0), 64, 0);  // bitWidth
    b.AddElement<std::uint8_t>(slot(1), 1, 0);   // is_signed
  } else if (type == ColumnType::Float64) {
    b.AddElement<std::int16_t>(slot(0), kPrecisionDouble, 0);
  }
  return end_table(b, start);
}

std::uint8_t type_tag(ColumnType type) {
  switch (type) {
    case ColumnType::Null:
      return kTypeNull;
    case ColumnType::Boolean:
      return kTypeBool;
    case ColumnType::Int64:
      return kTypeInt;
    case ColumnType::Float64:
      return kTypeFloatingPoint;
    case ColumnType::Utf8:
      return kTypeUtf8;
  }
  return kTypeNull;
}

TableRef make_schema(Builder& b, const Table& table) {
  std::vector<TableRef> fields;
  fields.reserve(table.columns.size());
  for (const Column& c : table.columns) {
    // Name, type and children are finished before StartTable, because FlatBuffers cannot build one
    // object while a table is open.
    const auto name = b.CreateString(c.name);
    const TableRef type = make_type(b, c.type);
    // Readers expect the children vector even for a flat field.
    const auto children = b.CreateVector(std::vector<TableRef>{});
    const auto start = b.StartTable();
    b.AddOffset(slot(0), name);
    b.AddElement<std::uint8_t>(slot(1), 1, 0);  // nullable
    // The tag tells a reader how to interpret the type table in slot 3, so type_tag and make_type
    // must agree for every column type.
    b.AddElement<std::uint8_t>(slot(2), type_tag(c.type), 0);
    b.AddOffset(slot(3), type);
    b.AddOffset(slot(5), children);
    fields.push_back(end_table(b, start));
  }
  const auto vec = b.CreateVector(fields);
  const auto start = b.StartTable();
  b.AddOffset(slot(1), vec);  // endianness (slot 0) stays Little, the default
  return end_table(b, start);
}

TableRef make_message(Builder& b, std::uint8_t header_type, TableRef header,
                      std::int64_t body_length) {
  const auto start = b.StartTable();
  // A value equal to the default given as last argument is not stored; a schema's body length of 0
  // is therefore left out and read back as 0.
  b.AddElement<std::int64_t>(slot(3), body_length, 0);
  b.AddOffset(slot(2), header);
  b.AddElement<std::int16_t>(slot(0), kV5, 0);
  b.AddElement<std::uint8_t>(slot(1), header_type, 0);
  return end_table(b, start);
}

// Where each buffer of the one record batch lies in its body.
struct Layout {
  std::vector<FieldNode> nodes;
  std::vector<BufferRef> buffers;
  std::uint64_t body = 0;

  void add(std::uint64_t length) {
    // The exact length is recorded while the running offset advances by the padded one: lengths 5
    // and 80 get offsets 0 and 64, and body ends at 64 + 128 = 192.
    buffers.push_back({static_cast<std::int64_t>(body), static_cast<std::int64_t>(length)});
    body += padded(length);
  }
};

Layout lay_out(const Table& t) {
  Layout l;
  for (const Column& c : t.columns) {
    // Every column gets a node, a Null column included, since readers match nodes to fields by
    // position.
    l.nodes.push_back({static_cast<std::int64_t>(t.rows), static_cast<std::int64_t>(c.null_count)});
    if (c.type == ColumnType::Null) continue;  // no buffers at all
    // The entry itself must stay even at length 0, because buffers are also matched by position
    // and a missing one would shift all that follow.
    l.add(c.null_count ? c.valid.size() : 0);  // without nulls the validity bitmap may be left out
    switch (c.type) {
      case ColumnType::Boolean:
        // One bit per row, rounded up to whole bytes: 9 rows take 2.
        l.add((t.rows + 7) / 8);
        break;
      case ColumnType::Int64:
      case ColumnType::Float64:
        l.add(t.rows * 8);
        break;
      case ColumnType::Utf8:
        // One offset more than there are rows, so that each text has a start and an end: 3 rows
        // take 4 * 4 = 16 bytes.
        l.add((t.rows + 1) * 4);
        l.add(c.text.size());
        break;
      case ColumnType::Null:
        break;
    }
  }
  return l;
}

class Writer {
 public:
  explicit Writer(columnar::ByteSink& sink) : out_(sink) {}

  [[nodiscard]] Status write(std::string_view bytes) { return out_.write(bytes); }
  // The target is an absolute position, not a count; when it is already reached, nothing is
  // written.
  [[nodiscard]] Status pad_to(std::uint64_t target) {
    static constexpr char kZeros[kAlign] = {};
    assert(target >= pos() && target - pos() < kAlign * 2);
    while (pos() < target) {
      const auto n = std::min<std::uint64_t>(target - pos(), kAlign);
      if (auto ok = write(std::string_view(kZeros, static_cast<std::size_t>(n))); !ok) return ok;
    }
    return {};
  }
  // Continuation marker, metadata length, the flatbuffer padded so that the body after it
  // starts on a 64-byte boundary of the file. Returns the block's metadata length.
  [[nodiscard]] std::expected<std::int32_t, std::string> message(const Builder& b) {
    const std::uint64_t start = pos();
    // With start at 8 and a flatbuffer of 200 bytes, 8 + 8 + 200 = 216 is padded to 256; the
    // stored length is 256 - 8 - 8 = 240 and the returned one, which counts the prefix, is 248.
    const std::uint64_t end = padded(start + 8 + b.GetSize());
    const auto length = static_cast<std::int32_t>(end - start - 8);
    std::string prefix;
    // -1 comes out as four 0xFF bytes, the continuation marker.
    append_i32(prefix, -1);
    append_i32(prefix, length);
    if (auto ok = write(prefix); !ok) return fail(std::move(ok.error()));
    if (auto ok = write(
            std::string_view(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize()));
        !ok) {
      return fail(std::move(ok.error()));
    }
    if (auto ok = pad_to(end); !ok) return fail(std::move(ok.error()));
    return static_cast<std::int32_t>(end - start);
  }
  [[nodiscard]] std::uint64_t pos() const { return out_.pos(); }

  static void append_i32(std::string& out, std::int32_t v) {
    // Lowest byte first, as the format wants: 258 becomes 02 01 00 00. The unsigned copy keeps the
    // shifts free of sign extension.
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
  }

 private:
  columnar::CountingSink out_;
};

// Streams a column's buffers in the order of `lay_out`, each padded to the alignment.
Status write_body(Writer& w, const Table& t) {
  std::string chunk;
  auto emit = [&](std::string_view bytes) { return w.write(bytes); };
  // Pads by the length that lay_out recorded, not by what was emitted, so both have to be computed
  // from the same expressions.
  auto close_buffer = [&](std::uint64_t length, std::uint64_t buffer_start) {
    return w.pad_to(buffer_start + padded(length));
  };
  constexpr std::size_t kChunk = 1 << 16;
  for (const Column& c : t.columns) {
    if (c.type == ColumnType::Null) continue;
    std::uint64_t start = w.pos();
    // Same condition as in lay_out: without nulls the buffer has length 0 and takes no bytes here.
    if (c.null_count) {
      if (auto ok =
              emit(std::string_view(reinterpret_cast<const char*>(c.valid.data()), c.valid.size()));
          !ok) {
        return ok;
      }
      if (auto ok = close_buffer(c.valid.size(), start); !ok) return ok;
    }
    // Read again because the validity bitmap may have moved the position.
    start = w.pos();
    switch (c.type) {
      case ColumnType::Boolean: {
        chunk.clear();
        for (std::uint64_t r = 0; r < t.rows; r += 8) {
          std::uint8_t byte = 0;
          for (std::uint64_t k = 0; k < 8 && r + k < t.rows; ++k) {
            // The first row goes into the lowest bit: true, false, true gives 1 + 4 = 5.
            if (c.slots[r + k]) byte = static_cast<std::uint8_t>(byte | (1u << k));
          }
          chunk.push_back(static_cast<char>(byte));
          // The chunk grows by one byte at a time, so it cannot step over the limit; 65536 bytes
          // cover 524288 rows.
          if (chunk.size() == kChunk) {
            if (auto ok = emit(chunk); !ok) return ok;
            chunk.clear();
          }
        }
        if (auto ok = emit(chunk); !ok) return ok;
        if (auto ok = close_buffer((t.rows + 7) / 8, start); !ok) return ok;
        break;
      }
      case ColumnType::Int64:
      case ColumnType::Float64: {
        // The 8-byte slots go out just as they lie in memory, which is why a little-endian host is
        // required. There must be exactly one slot per row, nulls included, or the buffer would
        // not match the length in the metadata.
        const auto* data = reinterpret_cast<const char*>(c.slots.data());
        if (auto ok = emit(std::string_view(data, c.slots.size() * 8)); !ok) return ok;
        if (auto ok = close_buffer(t.rows * 8, start); !ok) return ok;
        break;
      }
      case ColumnType::Utf8: {
        // 32-bit offsets from the lengths; check_arrow_limits keeps their sum in range.
        chunk.clear();
        std::uint64_t off = 0;
        // Lengths 3, 0 and 2 give the offsets 0, 3, 3, 5. Each row needs an entry in lengths, a
        // null one too, to reach the rows + 1 offsets laid out.
        Writer::append_i32(chunk, 0);
        for (std::uint32_t n : c.lengths) {
          off += n;
          Writer::append_i32(chunk, static_cast<std::int32_t>(off));
          if (chunk.size() >= kChunk) {
            if (auto ok = emit(chunk); !ok) return ok;
            chunk.clear();
          }
        }
        if (auto ok = emit(chunk); !ok) return ok;
        if (auto ok = close_buffer((t.rows + 1) * 4, start); !ok) return ok;
        start = w.pos();
        // The texts are already joined in row order, so they go out in one write; the offsets
        // above are the only boundaries between them.
        if (auto ok = emit(c.text); !ok) return ok;
        if (auto ok = close_buffer(c.text.size(), start); !ok) return ok;
        break;
      }
      case ColumnType::Null:
        break;
    }
  }
  return {};
}

}  // namespace

Status check_arrow_limits(const Table& table, std::uint64_t max_text_bytes) {
  for (const Column& c : table.columns) {
    // The limit is inclusive, and the first column over it decides the error text.
    if (c.type == ColumnType::Utf8 && c.text.size() > max_text_bytes) {
      return fail("Cannot write an Arrow file: the text of " + c.name + " takes " +
                  std::to_string(c.text.size()) + " bytes, more than the " +
                  std::to_string(max_text_bytes) + " bytes that one column can hold");
    }
  }
  return {};
}

Status write_arrow_ipc(const Table& table, columnar::ByteSink& sink) {
  Writer w(sink);
  if (auto ok = w.write(kMagic); !ok) return ok;

  Builder schema_fb;
  // The schema is built as an argument, hence complete before make_message opens its own table. A
  // schema message has no body, so its length is 0.
  schema_fb.Finish(make_message(schema_fb, kHeaderSchema, make_schema(schema_fb, table), 0));
  auto schema_len = w.message(schema_fb);
  if (!schema_len) return fail(std::move(schema_len.error()));

  const Layout layout = lay_out(table);
  // Taken before the message is written: the footer's block must point to the continuation marker,
  // not to the body.
  const std::uint64_t batch_offset = w.pos();
  Builder batch_fb;
  {
    const auto nodes = batch_fb.CreateVectorOfStructs(layout.nodes.data(), layout.nodes.size());
    const auto buffers =
        batch_fb.CreateVectorOfStructs(layout.buffers.data(), layout.buffers.size());
    const auto start = batch_fb.StartTable();
    batch_fb.AddElement<std::int64_t>(slot(0), static_cast<std::int64_t>(table.rows), 0);
    batch_fb.AddOffset(slot(1), nodes);
    batch_fb.AddOffset(slot(2), buffers);
    const TableRef batch = end_table(batch_fb, start);
    batch_fb.Finish(
        make_message(batch_fb, kHeaderRecordBatch, batch, static_cast<std::int64_t>(layout.body)));
  }
  auto batch_len = w.message(batch_fb);
  if (!batch_len) return fail(std::move(batch_len.error()));
  // Used by the assert alone, which disappears when NDEBUG is defined.
  [[maybe_unused]] const std::uint64_t body_start = w.pos();
  if (auto ok = write_body(w, table); !ok) return ok;
  assert(w.pos() - body_start == layout.body);

  Builder footer_fb;
  {
    // Built a second time because an offset is valid only within the builder that made it.
    const TableRef schema = make_schema(footer_fb, table);
    const Block block{static_cast<std::int64_t>(batch_offset), *batch_len, 0,
                      static_cast<std::int64_t>(layout.body)};
    const auto dictionaries =
        footer_fb.CreateVectorOfStructs(static_cast<const Block*>(nullptr), 0);
    const auto batches = footer_fb.CreateVectorOfStructs(&block, 1);
    const auto start = footer_fb.StartTable();
    footer_fb.AddOffset(slot(1), schema);
    footer_fb.AddOffset(slot(2), dictionaries);
    footer_fb.AddOffset(slot(3), batches);
    footer_fb.AddElement<std::int16_t>(slot(0), kV5, 0);
    footer_fb.Finish(end_table(footer_fb, start));
  }
  // A reader starts from the end of the file: the six magic bytes, before them the 4-byte footer
  // size, and from that the start of the footer.
  std::string tail(reinterpret_cast<const char*>(footer_fb.GetBufferPointer()),
                   footer_fb.GetSize());
  Writer::append_i32(tail, static_cast<std::int32_t>(footer_fb.GetSize()));
  // The closing magic has no zero padding, unlike the opening one.
  tail.append("ARROW1");
  return w.write(tail);
}

}  // namespace ll::exports::arrow_ipc
