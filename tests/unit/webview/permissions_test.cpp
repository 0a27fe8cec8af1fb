/*
 * Checks the two steps that decide whether a page may make a plugin call: splitting the call name
 * into service and operation, then looking that pair up in a permission table together with the
 * window and the origin of the page. Each step has its own table of cases, and refusals are
 * expected as ordinary results, not exceptions.
 */
#include "webview/permissions.hpp"

#include <gtest/gtest.h>

namespace ll::webview {
namespace {

TEST(PluginCallName, Splits) {
  struct Case {
    std::string_view name;
    bool is_plugin;
    std::string_view service, operation;
  };
  // A name splits just when the lower-case prefix is followed by two non-empty parts with a single
  // bar between them, so "plugin:a|b|c" is refused rather than cut at the first or last bar.
  const Case cases[] = {
      {"plugin:dialog|open", true, "dialog", "open"},
      {"plugin:window|internal_toggle_maximize", true, "window", "internal_toggle_maximize"},
      {"read_excel", false, "", ""},
      {"plugin:dialog", false, "", ""},
      {"plugin:|open", false, "", ""},
      {"plugin:dialog|", false, "", ""},
      {"plugin:a|b|c", false, "", ""},
      {"Plugin:dialog|open", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    auto call = parse_plugin_call(c.name);
    ASSERT_EQ(call.has_value(), c.is_plugin) << c.name;
    if (!call) continue;
    EXPECT_EQ(call->service, c.service);
    EXPECT_EQ(call->operation, c.operation);
  }
}

TEST(PermissionCheck, GrantsWindowsAndOrigin) {
  // The grants apply to both listed windows alike, which is why "splash" may use dialog "message"
  // too.
  const PermissionTable table{{"main", "splash"},
                              {{"dialog", {"open", "save", "message"}}, {"window", {"minimize"}}}};
  struct Case {
    std::string_view service, operation, window;
    bool local;
    bool allowed;
  };
  // An operation counts just within its own service: "open" is granted for "dialog", yet "window"
  // with "open" is refused.
  const Case cases[] = {
      {"dialog", "open", "main", true, true},
      {"dialog", "message", "splash", true, true},
      {"window", "minimize", "main", true, true},
      {"dialog", "ask", "main", true, false},     // operation not granted
      {"window", "open", "main", true, false},    // granted elsewhere, not here
      {"shell", "execute", "main", true, false},  // service not in the table
      {"dialog", "open", "other", true, false},   // window without grants
      {"dialog", "open", "main", false, false},   // page not ours
      {"Dialog", "open", "main", true, false},    // exact names only
  };
  for (const Case& c : cases) {
    auto got = check_permission(table, {c.service, c.operation}, c.window, c.local);
    EXPECT_EQ(got.has_value(), c.allowed) << c.service << "." << c.operation << " in " << c.window;
    // The error text is the same whatever the reason, so it does not tell a wrong window from a
    // missing grant.
    if (!got) {
      EXPECT_EQ(got.error(),
                std::string(c.service) + "." + std::string(c.operation) + " not allowed");
    }
  }
}

}  // namespace
}  // namespace ll::webview
