/*
 * Builds the two argument error texts and does the key lookup that ArgReader's decoding templates
 * share.
 */
#include "shell/args.hpp"

#include <fmt/format.h>

namespace ll::shell {

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

const nlohmann::json* ArgReader::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(std::string(key));
  // The returned pointer aims into args_, so it lasts only while that object stays unchanged.
  return it == args_.end() ? nullptr : &*it;
}

}  // namespace ll::shell
