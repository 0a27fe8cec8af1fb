// Success-or-error for every fallible call: the error is the one-line text the page shows.
#pragma once
#include <expected>
#include <string>

namespace ll {

using Status = std::expected<void, std::string>;

[[nodiscard]] inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

}  // namespace ll
