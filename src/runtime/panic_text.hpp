// How the runtime describes a job that did not end with its result.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ll::runtime {

// "task <id> panicked with message \"<message>\"", or "task <id> panicked" when the thrown
// value carries no message. Line breaks in the message become blanks: the text is one line.
[[nodiscard]] std::string panic_text(std::uint64_t id, std::optional<std::string_view> message);
// "task <id> failed to start: no thread could be made for it".
[[nodiscard]] std::string failed_to_start_text(std::uint64_t id);

}  // namespace ll::runtime
