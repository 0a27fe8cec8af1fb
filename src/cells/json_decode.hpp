// Decoding of command arguments from parsed JSON, with one wording for every reason a value
// is refused (the reason is what follows "invalid args `key` for command `name`: ").
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ll::json_decode {

using Json = nlohmann::json;
template <class T>
using Decoded = std::expected<T, std::string>;

// "invalid type: <what was found>, expected <expected>", e.g.
// "invalid type: string \"x\", expected a boolean", "invalid type: null, expected a string".
[[nodiscard]] std::string invalid_type(const Json& found, std::string_view expected);
// "invalid value: <what was found>, expected <expected>" (a number out of range, a fraction).
[[nodiscard]] std::string invalid_value(const Json& found, std::string_view expected);
// "invalid length <n>, expected <expected>".
[[nodiscard]] std::string invalid_length(std::size_t n, std::string_view expected);
// "missing field `key`" / "duplicate field `key`".
[[nodiscard]] std::string missing_field(std::string_view key);
[[nodiscard]] std::string duplicate_field(std::string_view key);

// Scalars. Integers accept only JSON integers inside the type's range (no text, no
// fraction, no negative for unsigned).
[[nodiscard]] Decoded<std::string> as_string(const Json& v);
[[nodiscard]] Decoded<bool> as_bool(const Json& v);
[[nodiscard]] Decoded<std::uint64_t> as_u64(const Json& v);
[[nodiscard]] Decoded<std::uint32_t> as_u32(const Json& v);
[[nodiscard]] Decoded<std::uint8_t> as_u8(const Json& v);

// A JSON array whose every element decodes with `elem`; the first failure is the answer.
template <class F>
[[nodiscard]] auto as_list(const Json& v, F&& elem)
    -> Decoded<std::vector<typename std::invoke_result_t<F&, const Json&>::value_type>> {
  using T = typename std::invoke_result_t<F&, const Json&>::value_type;
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    auto d = elem(e);
    if (!d) return std::unexpected(std::move(d.error()));
    out.push_back(std::move(*d));
  }
  return out;
}

}  // namespace ll::json_decode
