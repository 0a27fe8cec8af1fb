// Reading the named arguments of one call, with the texts the page receives when one is
// missing or cannot be decoded.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace ll::shell {

// "invalid args `KEY` for command `NAME`: REASON".
[[nodiscard]] std::string invalid_args_text(std::string_view key, std::string_view command,
                                            std::string_view reason);
// "command NAME missing required key KEY".
[[nodiscard]] std::string missing_key_text(std::string_view command, std::string_view key);

// Looks keys up byte for byte in the call's JSON object; a value that is not an object
// holds no key. `decode` is a json_decode-style function: const json& -> expected<T, reason>.
// The reader refers to `args`, which must outlive it.
class ArgReader {
 public:
  ArgReader(const nlohmann::json& args, std::string_view command)
      : args_(args), command_(command) {}

  template <class Decode>
  using ValueOf = typename std::invoke_result_t<Decode&, const nlohmann::json&>::value_type;

  // The decoded value, or the full argument error text.
  template <class Decode>
  [[nodiscard]] std::expected<ValueOf<Decode>, std::string> required(std::string_view key,
                                                                     Decode&& decode) const {
    const nlohmann::json* v = find(key);
    if (v == nullptr)
      return std::unexpected(invalid_args_text(key, command_, missing_key_text(command_, key)));
    auto d = decode(*v);
    if (!d) return std::unexpected(invalid_args_text(key, command_, d.error()));
    return std::move(*d);
  }

  // As `required`, but an absent key or a null value gives none.
  template <class Decode>
  [[nodiscard]] std::expected<std::optional<ValueOf<Decode>>, std::string> optional(
      std::string_view key, Decode&& decode) const {
    const nlohmann::json* v = find(key);
    if (v == nullptr || v->is_null()) return std::optional<ValueOf<Decode>>();
    auto d = decode(*v);
    if (!d) return std::unexpected(invalid_args_text(key, command_, d.error()));
    return std::optional<ValueOf<Decode>>(std::move(*d));
  }

 private:
  [[nodiscard]] const nlohmann::json* find(std::string_view key) const;

  const nlohmann::json& args_;
  std::string_view command_;
};

}  // namespace ll::shell
