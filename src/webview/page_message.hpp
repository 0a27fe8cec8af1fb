// How the layer reads one call message of the page script, without GTK.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ll::webview {

struct PageCall {
  std::int64_t id = 0;
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
  std::string error;  // not empty: the call cannot be made, and is answered with this text
};

// Reads a message of the page script ({"token":…,"id":…,"cmd":…,"args":…}). Nothing when it
// does not carry `token` or an integer id: no page script of ours sent it, or it cannot be
// answered. A message that is not JSON, or has no command name, is a call with an error
// ("Invalid call: …"), so that the page's promise still settles. A lone surrogate escape
// (\ud83d without its pair), which the JSON parser refuses, reads as U+FFFD. Thread-safe.
[[nodiscard]] std::optional<PageCall> read_page_message(std::string_view message,
                                                        std::string_view token);

// The message with every lone surrogate escape inside its strings replaced by \ufffd;
// paired escapes and everything else unchanged.
[[nodiscard]] std::string replace_lone_surrogates(std::string_view message);

}  // namespace ll::webview
