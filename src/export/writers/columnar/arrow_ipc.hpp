// Arrow IPC file ("ARROW1" at both ends) of one table: metadata V5, the schema, one record
// batch without compression, buffers aligned to 64 bytes, and the footer.
#pragma once
#include <cstdint>
#include <limits>

#include "cells/status.hpp"
#include "export/writers/columnar/columnar_table.hpp"

namespace ll::exports::arrow_ipc {

// UTF-8 columns use 32-bit offsets, so one column's text is limited to this many bytes.
inline constexpr std::uint64_t kMaxTextBytes = std::numeric_limits<std::int32_t>::max();

// Refuses a text column past `max_text_bytes` (a lower limit is for tests).
[[nodiscard]] Status check_arrow_limits(const columnar::Table& table,
                                        std::uint64_t max_text_bytes = kMaxTextBytes);

// Writes the whole file. The table must pass check_arrow_limits. Errors come from the sink.
[[nodiscard]] Status write_arrow_ipc(const columnar::Table& table, columnar::ByteSink& sink);

}  // namespace ll::exports::arrow_ipc
