// Colour texts of cell styles ("#" and six hexadecimal digits) as red, green and blue.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace ll::exports {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(Rgb, Rgb) = default;
};

// Every leading '#' removed, the rest must be exactly six bytes: three pairs of hexadecimal
// digits (either case) for red, green and blue. Anything else (#FFF, #FF00001, a pair that
// would split a multi-byte character) gives nothing. Never fails; does not allocate.
[[nodiscard]] std::optional<Rgb> parse_hex_color(std::string_view text);

}  // namespace ll::exports
