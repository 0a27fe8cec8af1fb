// The delimited reader on arbitrary bytes: the first byte picks the delimiter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cells/cells.hpp"
#include "sources/delimited.hpp"
#include "sources/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr char kDelimiters[] = {',', '\t', ';', '|'};
  ll::sources::DelimitedOptions options;
  options.delimiter = kDelimiters[data[0] % 4];
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t input_size = bytes.size();
  auto reader = ll::sources::DelimitedReader::from_bytes(std::move(bytes), options);

  ll::sources::DelimitedRecord record;
  ll::cells::JsonCell cell;
  std::size_t calls = 0;
  std::size_t first_width = 0;
  bool have_width = false;
  for (;;) {
    // Every record or error consumes at least one byte: more calls than bytes is a loop.
    if (++calls > input_size + 2) std::abort();
    auto r = reader.next(record);
    if (!r) {
      if (r.error().empty() || r.error().find('\n') != std::string::npos) std::abort();
      // An oversized record ends the reading by contract; the others let it go on.
      if (r.error().find("longer than") != std::string::npos ||
          r.error().find("more than") != std::string::npos)
        break;
      continue;
    }
    if (!*r) break;
    if (!have_width) {
      first_width = record.size();
      have_width = true;
    } else if (record.size() != first_width) {
      std::abort();  // a record of another width must have been refused
    }
    std::size_t total = 0;
    for (std::size_t i = 0; i < record.size(); ++i) {
      const std::string_view field = record[i];
      total += field.size();
      if (ll::sources::detail::utf8_valid_up_to(field) != field.size()) std::abort();
      ll::cells::csv_field_to_json_value(field, cell);
    }
    if (total > input_size) std::abort();
  }
  // The end repeats.
  auto again = reader.next(record);
  if (again && *again) std::abort();
  return 0;
}
