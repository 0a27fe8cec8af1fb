/*
 * Splits a framework call's name into service and operation, and tests the pair against the
 * permission table. Refusal is the default: a call passes when the page is local, its window is
 * listed and a grant names the operation.
 */
#include "webview/permissions.hpp"

#include <algorithm>

namespace ll::webview {

std::optional<PluginCall> parse_plugin_call(std::string_view name) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const auto bar = name.find('|');
  // Both parts must be non-empty, so "plugin:|open" and "plugin:opener|" are refused. The parts
  // returned are views into the caller's text, which must outlive them.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
  const std::string_view operation = name.substr(bar + 1);
  if (operation.find('|') != std::string_view::npos) return std::nullopt;
  return PluginCall{name.substr(0, bar), operation};
}

std::expected<void, std::string> check_permission(const PermissionTable& table, PluginCall call,
                                                  std::string_view window_label, bool local_page) {
  auto refused = [&] {
    return std::unexpected(std::string(call.service) + "." + std::string(call.operation) +
                           " not allowed");
  };
  if (!local_page) return refused();
  if (std::find(table.windows.begin(), table.windows.end(), window_label) == table.windows.end())
    return refused();
  for (const Grant& grant : table.grants) {
    // Several grants may name the same service, so the search goes on after one that lacks the
    // operation.
    if (grant.service != call.service) continue;
    if (std::find(grant.operations.begin(), grant.operations.end(), call.operation) !=
        grant.operations.end())
      return {};
  }
  return refused();
}

}  // namespace ll::webview
