// Apache Parquet file of one table: uncompressed, PLAIN values, RLE/bit-packed definition
// levels, one row group, data pages of about 1 MiB.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "cells/status.hpp"
#include "export/writers/columnar/columnar_table.hpp"

namespace ll::exports::parquet {

struct ParquetOptions {
  std::size_t page_bytes = std::size_t{1} << 20;  // a page closes before it would pass this
};

// Refuses a text value that no page could hold (page sizes are 32-bit).
[[nodiscard]] Status check_parquet_limits(const columnar::Table& table);

// Writes the whole file: magic, one row group, footer. Errors come from the sink.
[[nodiscard]] Status write_parquet(const columnar::Table& table, columnar::ByteSink& sink,
                                   const ParquetOptions& options = {});

// The RLE/bit-packed hybrid encoding, bit width 1, of `valid` bits [begin, end), without the
// length prefix. Exposed for tests.
void append_levels(std::string& out, const columnar::Column& column, std::uint64_t begin,
                   std::uint64_t end);

}  // namespace ll::exports::parquet
