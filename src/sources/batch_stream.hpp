// Private to sources/: the delimited side of stream_source_batches.
#pragma once
#include <filesystem>
#include <string_view>

#include "cells/status.hpp"
#include "sources/sources.hpp"

namespace ll::sources {

// Paths arrive as UTF-8; a plain std::string would go through the local code page on
// some systems.
[[nodiscard]] inline std::filesystem::path path_of(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

[[nodiscard]] Status stream_delimited_batches(std::string_view path, char delimiter,
                                              BatchConsumer& consumer, bool text_cells,
                                              const StreamTuning& tuning);

}  // namespace ll::sources
