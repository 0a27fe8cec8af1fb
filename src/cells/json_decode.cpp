#include "cells/json_decode.hpp"

#include <limits>

#include <fmt/format.h>

#include "cells/text.hpp"

namespace ll::json_decode {
namespace {

// The value's text as it appears between the quotes of a message: quotes, backslashes and
// control characters escaped, so that a message stays one line.
std::string quoted_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += ch;
    }
  }
  return out;
}

// Describes a refused value the way the messages name it: its kind, and its value for
// scalars ("integer `5`", "string \"x\"").
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      // Clip user data so one huge value cannot make a huge error line, at a character
      // boundary so the text stays UTF-8.
      const std::string_view kept = cells::cut_at_character(s, 100);
      return "string \"" + quoted_text(kept) + (kept.size() < s.size() ? "…\"" : "\"");
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

template <class T>
Decoded<T> as_unsigned(const Json& v, std::string_view expected) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > std::numeric_limits<T>::max()) return std::unexpected(invalid_value(v, expected));
    return static_cast<T>(u);
  }
  // A value built in C++ may hold a non-negative integer in the signed kind.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    const auto u = static_cast<std::uint64_t>(v.get<std::int64_t>());
    if (u > std::numeric_limits<T>::max()) return std::unexpected(invalid_value(v, expected));
    return static_cast<T>(u);
  }
  if (v.is_number_integer() || v.is_number_float())
    return std::unexpected(invalid_value(v, expected));
  return std::unexpected(invalid_type(v, expected));
}

}  // namespace

std::string invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}
std::string invalid_value(const Json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(found), expected);
}
std::string invalid_length(std::size_t n, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", n, expected);
}
std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

Decoded<std::string> as_string(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}
Decoded<bool> as_bool(const Json& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}
Decoded<std::uint64_t> as_u64(const Json& v) { return as_unsigned<std::uint64_t>(v, "u64"); }
Decoded<std::uint32_t> as_u32(const Json& v) { return as_unsigned<std::uint32_t>(v, "u32"); }
Decoded<std::uint8_t> as_u8(const Json& v) { return as_unsigned<std::uint8_t>(v, "u8"); }

}  // namespace ll::json_decode
