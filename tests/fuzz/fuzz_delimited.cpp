// The delimited reader on arbitrary bytes: the first byte picks the delimiter. The same
// bytes read from a file through stream_source_rows give the same rows and the same error.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cells/cells.hpp"
#include "cells/text.hpp"
#include "sources/delimited.hpp"
#include "sources/sources.hpp"

namespace {

struct Rows {
  std::vector<std::vector<std::string>> rows;
  std::string error;
  bool operator==(const Rows&) const = default;
};

// Records up to the first error, read from memory.
Rows from_memory(const std::string& bytes, char delimiter) {
  Rows out;
  auto reader = ll::sources::DelimitedReader::from_bytes(bytes, {delimiter});
  ll::sources::DelimitedRecord record;
  for (;;) {
    auto r = reader.next(record);
    if (!r) {
      out.error = r.error();
      return out;
    }
    if (!*r) return out;
    auto& row = out.rows.emplace_back();
    for (std::size_t i = 0; i < record.size(); ++i) row.emplace_back(record[i]);
  }
}

// The same through a file, as the commands read it.
Rows from_file(const std::string& bytes, const std::string& path) {
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
  Rows out;
  const ll::Status st = ll::sources::stream_source_rows(
      path,
      [&](std::string_view, std::span<const ll::cells::JsonCell> cells) -> ll::Status {
        auto& row = out.rows.emplace_back();
        for (const auto& c : cells) row.push_back(std::get<std::string>(c));
        return {};
      },
      /*text_cells=*/true);
  if (!st) out.error = st.error();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr char kDelimiters[] = {',', '\t', ';', '|'};
  ll::sources::DelimitedOptions options;
  options.delimiter = kDelimiters[data[0] % 4];
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t input_size = bytes.size();
  // One input in eight also goes through a file: that path costs a file write per run.
  if (data[0] % 16 < 2) {
    static const std::string base =
        (std::filesystem::temp_directory_path() / ("ll-fuzz-" + std::to_string(getpid()))).string();
    const std::string path = base + (options.delimiter == ',' ? ".csv" : ".tsv");
    if (from_memory(bytes, options.delimiter) != from_file(bytes, path)) std::abort();
  }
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
      if (ll::cells::utf8_valid_up_to(field) != field.size()) std::abort();
      ll::cells::csv_field_to_json_value(field, cell);
    }
    if (total > input_size) std::abort();
  }
  // The end repeats.
  auto again = reader.next(record);
  if (again && *again) std::abort();
  return 0;
}
