/*
 * Encodes values as Thrift compact-protocol bytes appended to the caller's string. Integers are
 * written by varint, signed ones through zigzag first, and each field starts with field_header,
 * which stores its id relative to last_id_. Nested structs save that id on stack_, so begin and
 * end calls must balance.
 */
#include "export/writers/columnar/thrift_compact.hpp"

#include <cassert>

namespace ll::exports::thrift {

// Seven bits a byte, lowest first, the high bit meaning that more follow: 300 becomes AC 02.
void CompactWriter::varint(std::uint64_t v) {
  while (v >= 0x80) {
    out_.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out_.push_back(static_cast<char>(v));
}

void CompactWriter::zigzag(std::int64_t v) {
  // Shifted as unsigned so that the sign bit drops off instead of overflowing.
  varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
}

// Short form when the id is 1 to 15 above the last: id 3 after 0 as I32 is the byte 35 hex. A
// larger step, or an equal or smaller id, takes a type byte and the zigzagged id.
void CompactWriter::field_header(std::int16_t id, Type type) {
  const int delta = id - last_id_;
  if (delta > 0 && delta <= 15) {
    out_.push_back(static_cast<char>((delta << 4) | static_cast<int>(type)));
  } else {
    out_.push_back(static_cast<char>(type));
    zigzag(id);
  }
  last_id_ = id;
}

void CompactWriter::begin_struct_field(std::int16_t id) {
  field_header(id, Type::Struct);
  begin_struct();
}

void CompactWriter::begin_struct() {
  stack_.push_back(last_id_);
  last_id_ = 0;
}

void CompactWriter::end_struct() {
  assert(!stack_.empty());
  out_.push_back('\0');
  last_id_ = stack_.back();
  stack_.pop_back();
}

void CompactWriter::field_bool(std::int16_t id, bool v) {
  // The value lives in the header's type nibble.
  field_header(id, v ? Type::BoolTrue : Type::BoolFalse);
}

void CompactWriter::field_i32(std::int16_t id, std::int32_t v) {
  field_header(id, Type::I32);
  zigzag(v);
}

void CompactWriter::field_i64(std::int16_t id, std::int64_t v) {
  field_header(id, Type::I64);
  zigzag(v);
}

void CompactWriter::field_binary(std::int16_t id, std::string_view v) {
  field_header(id, Type::Binary);
  element_binary(v);
}

void CompactWriter::begin_list_field(std::int16_t id, Type element, std::size_t size) {
  field_header(id, Type::List);
  if (size < 15) {
    out_.push_back(static_cast<char>((size << 4) | static_cast<std::size_t>(element)));
  } else {
    out_.push_back(static_cast<char>(0xF0 | static_cast<int>(element)));
    varint(size);
  }
}

void CompactWriter::element_i32(std::int32_t v) { zigzag(v); }

void CompactWriter::element_binary(std::string_view v) {
  varint(v.size());
  out_.append(v);
}

}  // namespace ll::exports::thrift
