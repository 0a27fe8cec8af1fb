/*
 * Turns a colour text into three bytes: parse_hex_color drops the leading '#' characters, insists
 * on six remaining bytes and gives them pair by pair to hex_pair, which refuses the pair when
 * hex_digit answers -1 for either byte.
 */
#include "export/writers/color.hpp"

namespace ll::exports {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A pair of ASCII hex digits; a byte of a multi-byte character is never one.
std::optional<std::uint8_t> hex_pair(char high, char low) {
  const int h = hex_digit(high);
  const int l = hex_digit(low);
  if (h < 0 || l < 0) return std::nullopt;
  // At most 15 * 16 + 15 = 255, so the cast loses nothing; "fa" gives 15 * 16 + 10 = 250.
  return static_cast<std::uint8_t>(h * 16 + l);
}

}  // namespace

std::optional<Rgb> parse_hex_color(std::string_view text) {
  const std::size_t start = text.find_first_not_of('#');
  if (start == std::string_view::npos) return std::nullopt;
  const std::string_view hex = text.substr(start);
  if (hex.size() != 6) return std::nullopt;
  const auto r = hex_pair(hex[0], hex[1]);
  const auto g = hex_pair(hex[2], hex[3]);
  const auto b = hex_pair(hex[4], hex[5]);
  if (!r || !g || !b) return std::nullopt;
  return Rgb{*r, *g, *b};
}

}  // namespace ll::exports
