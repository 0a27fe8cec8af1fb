// Which framework services a page may call: the permission table and its check.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ll::webview {

// A framework call is named "plugin:<service>|<operation>".
struct PluginCall {
  std::string_view service;
  std::string_view operation;
};

// Splits a call name into service and operation; none for an application command or a
// malformed name.
[[nodiscard]] std::optional<PluginCall> parse_plugin_call(std::string_view name);

struct Grant {
  std::string service;
  std::vector<std::string> operations;
};

struct PermissionTable {
  std::vector<std::string> windows;  // labels the grants hold for
  std::vector<Grant> grants;
};

// Passes when `call` is granted for `window_label` and the calling page is one of ours
// (`local_page`). Fails with "<service>.<operation> not allowed". Pure; thread-safe.
[[nodiscard]] std::expected<void, std::string> check_permission(const PermissionTable& table,
                                                                PluginCall call,
                                                                std::string_view window_label,
                                                                bool local_page);

}  // namespace ll::webview
