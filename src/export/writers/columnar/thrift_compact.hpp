// A writer for the Thrift compact protocol, enough for Parquet's page headers and footer:
// structs, lists, booleans, 32/64-bit integers and binary strings.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ll::exports::thrift {

// Element types of the compact protocol, as they appear in field and list headers.
enum class Type : std::uint8_t {
  BoolTrue = 1,
  BoolFalse = 2,
  Byte = 3,
  I16 = 4,
  I32 = 5,
  I64 = 6,
  Double = 7,
  Binary = 8,
  List = 9,
  Set = 10,
  Map = 11,
  Struct = 12,
};

// Appends compact-protocol bytes to `out`. Fields must be written in ascending id order
// within each struct (the short form of a field header needs the delta to the last id).
// The caller pairs every begin_struct with end_struct and gives list sizes up front.
// Not thread-safe; allocates only by growing `out`.
class CompactWriter {
 public:
  explicit CompactWriter(std::string& out) : out_(out) {}

  // Opens a nested struct: the field header of a struct-typed field, or nothing for a list
  // element or the top-level struct.
  void begin_struct_field(std::int16_t id);
  void begin_struct();
  // Writes the stop byte and restores the enclosing struct's last field id.
  void end_struct();

  void field_bool(std::int16_t id, bool v);
  void field_i32(std::int16_t id, std::int32_t v);
  void field_i64(std::int16_t id, std::int64_t v);
  void field_binary(std::int16_t id, std::string_view v);
  // A list field: its header; then write `size` elements with the element calls below.
  void begin_list_field(std::int16_t id, Type element, std::size_t size);

  // List elements.
  void element_i32(std::int32_t v);
  void element_binary(std::string_view v);

 private:
  void field_header(std::int16_t id, Type type);
  void varint(std::uint64_t v);
  void zigzag(std::int64_t v);

  std::string& out_;
  std::int16_t last_id_ = 0;
  std::vector<std::int16_t> stack_;
};

}  // namespace ll::exports::thrift
