// The one table behind the Parquet and Arrow IPC writers: row objects keyed "col0", "col1",
// …, the schema inferred from them, and the record batch they decode into.
#pragma once
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cells/cells.hpp"
#include "cells/status.hpp"

namespace ll::exports::columnar {

enum class ColumnType : std::uint8_t { Null, Boolean, Int64, Float64, Utf8 };

// One column of the record batch, every row present. Row i has a value when bit i of
// `valid` is set (LSB first); a null row holds 0 in `slots` or in `lengths`. Texts keep a
// 32-bit length per row rather than offsets: half the index memory, and the writers walk
// the rows in order anyway.
struct Column {
  std::string name;  // "col" and the cell position
  ColumnType type = ColumnType::Null;
  std::uint64_t null_count = 0;
  std::vector<std::uint8_t> valid;     // (rows + 7) / 8 bytes
  std::vector<std::uint64_t> slots;    // Boolean 0/1, Int64 two's complement, Float64 bits
  std::vector<std::uint32_t> lengths;  // Utf8: bytes of each row's text
  std::string text;                    // Utf8: every value, back to back

  [[nodiscard]] bool is_valid(std::uint64_t row) const {
    return (valid[row >> 3] >> (row & 7)) & 1;
  }
};

// The record batch with its schema: the columns in field order.
struct Table {
  std::uint64_t rows = 0;
  std::vector<Column> columns;

  // A table without rows or without columns is written as nothing.
  [[nodiscard]] bool empty() const { return rows == 0 || columns.empty(); }
};

// Collects row objects and turns them into a `Table`. Holds the rows once, column by column,
// as they arrive: no per-row object is kept. Fields follow the order in which their keys are
// first met, each row's keys in byte-wise order (col0, col1, col10, col2, …).
// Not thread-safe.
class TableBuilder {
 public:
  TableBuilder();
  ~TableBuilder();
  TableBuilder(TableBuilder&&) noexcept;
  TableBuilder& operator=(TableBuilder&&) noexcept;

  // A batch row object: cell k under the key "col" k; a row has only as many keys as cells.
  void append_row(std::span<const cells::JsonCell> cells);
  // A multi-sheet row object: n text values, the empty text past the row's end.
  void append_text_row(std::span<const std::string> cells, std::size_t n);
  void append_text_row(std::span<const std::string_view> cells, std::size_t n);

  [[nodiscard]] std::uint64_t rows() const { return rows_; }

  // Infers the schema (null, boolean, 64-bit integer, 64-bit float, UTF-8 text) and decodes
  // every row into one record batch. Errors: "Cannot infer the type of colK: row R holds a
  // number that is not finite (…)"; "Cannot decode row R: colK is a text column and the
  // number 5 is not text" (or "the boolean true"); "Cannot decode row R: colK holds N bytes
  // of text, more than one value can hold". Rows count from 1. Leaves the builder empty.
  [[nodiscard]] std::expected<Table, std::string> finish();

 private:
  struct Pending;
  template <class Text>
  void append_texts(std::span<const Text> cells, std::size_t n);
  void add_keys(std::size_t n);
  void put_text(Pending& p, std::uint64_t row, std::size_t pos, std::string_view s);
  void mark_failed();

  std::vector<Pending> pending_;    // by cell position
  std::vector<std::size_t> order_;  // cell positions in field order
  std::uint64_t rows_ = 0;
  bool failed_ = false;              // decoding will fail: values are no longer kept
  std::uint64_t nonfinite_row_ = 0;  // first non-finite number (row + 1; 0 for none)
  std::size_t nonfinite_pos_ = 0;
  double nonfinite_value_ = 0;
  std::uint64_t oversize_row_ = 0;  // first text past a 32-bit length (row + 1; 0 for none)
  std::size_t oversize_pos_ = 0;
  std::uint64_t oversize_bytes_ = 0;
};

// "col" followed by the position in decimal.
[[nodiscard]] std::string column_name(std::size_t position);

// Receives the bytes of an encoded file.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  [[nodiscard]] virtual Status write(std::string_view bytes) = 0;
};

// Passes bytes on and counts them: offsets inside a file are positions in this stream.
class CountingSink {
 public:
  explicit CountingSink(ByteSink& sink) : sink_(sink) {}
  [[nodiscard]] Status write(std::string_view bytes) {
    pos_ += bytes.size();
    return sink_.write(bytes);
  }
  [[nodiscard]] std::uint64_t pos() const { return pos_; }

 private:
  ByteSink& sink_;
  std::uint64_t pos_ = 0;
};

// A sink into memory, for tests.
class StringSink final : public ByteSink {
 public:
  [[nodiscard]] Status write(std::string_view bytes) override {
    data.append(bytes);
    return {};
  }
  std::string data;
};

}  // namespace ll::exports::columnar
