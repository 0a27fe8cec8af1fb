// The shared strings table: one text arena and the offsets into it.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "sources/xlsx/zip_package.hpp"

namespace ll::sources::xlsx {

// Caps of the table held in memory.
inline constexpr std::size_t kSharedTextCap = std::size_t{1} << 30;
inline constexpr std::size_t kSharedCountCap = std::size_t{1} << 26;

class SharedStrings {
 public:
  [[nodiscard]] std::size_t size() const { return offsets_.empty() ? 0 : offsets_.size() - 1; }
  // Text of entry `index` (valid while the table lives); nullopt-like: check index < size().
  [[nodiscard]] std::string_view at(std::size_t index) const {
    return std::string_view(arena_).substr(offsets_[index], offsets_[index + 1] - offsets_[index]);
  }

  // Streams the part: each <si> is its <t> texts joined (plain or rich runs), phonetic
  // runs left out, escapes decoded, whitespace kept.
  [[nodiscard]] static std::expected<SharedStrings, std::string> read(const ZipPackage& zip,
                                                                      std::string_view part);

 private:
  std::string arena_;
  std::vector<std::uint32_t> offsets_;
};

}  // namespace ll::sources::xlsx
