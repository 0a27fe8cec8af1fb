// The default window icon (drawn by icons/make_icons.py).
#pragma once
#include <cstdint>
#include <span>

namespace ll::context {

// 16 x 16 RGBA pixels, row by row (1,024 bytes). Lives as long as the process.
[[nodiscard]] std::span<const std::uint8_t> window_icon_rgba();

}  // namespace ll::context
