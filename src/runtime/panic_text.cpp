/*
 * Words the one-line failure texts of a job that threw or got no thread, naming it by id.
 */
#include "runtime/panic_text.hpp"

#include <fmt/format.h>

namespace ll::runtime {

std::string panic_text(std::uint64_t id, std::optional<std::string_view> message) {
  if (!message) return fmt::format("task {} panicked", id);
  std::string one_line(*message);
  for (char& c : one_line) {
    // Replaced byte by byte, so "\r\n" becomes two blanks.
    if (c == '\n' || c == '\r') c = ' ';
  }
  return fmt::format("task {} panicked with message \"{}\"", id, one_line);
}

std::string failed_to_start_text(std::uint64_t id) {
  return fmt::format("task {} failed to start: no thread could be made for it", id);
}

}  // namespace ll::runtime
