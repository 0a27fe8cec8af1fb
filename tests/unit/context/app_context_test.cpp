/*
 * Checks the application context that create_app_context_entry builds from a list of assets: its
 * windows, identity, content policy, asset lookup and permission table. Most tests get a fresh
 * context from make(), which passes two tiny stand-alone assets. One test looks at the real
 * embedded assets instead, to see that the pages the windows open are there.
 */
#include "context/app_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "webview/assets.hpp"
#include "webview/permissions.hpp"

namespace ll::context {
namespace {

// The context is built inside the optional that the callee fills. The assets are passed with
// /splash.html first, against path order, so that sorting them has a visible effect.
AppContext make() {
  std::optional<AppContext> place;
  const std::uint8_t bytes[] = {0};
  const EmbeddedAsset assets[] = {{"/splash.html", bytes}, {"/index.html", bytes}};
  create_app_context_entry(place, assets);
  EXPECT_TRUE(place);
  // `*place` is a reference into the optional, so without std::move the return would copy the
  // context.
  return std::move(*place);
}

// The index is part of what is checked: main comes first although it starts hidden, and splash
// second although it is the one visible and on top. The urls are compared as written, main's
// without a leading slash and splash's with one.
TEST(AppContext, WindowsInCreationOrder) {
  const AppContext c = make();
  ASSERT_EQ(c.config.windows.size(), 2u);
  const webview::WindowConfig& main = c.config.windows[0];
  const webview::WindowConfig& splash = c.config.windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.width, 900);
  EXPECT_EQ(main.height, 600);
  EXPECT_TRUE(main.resizable);
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.always_on_top);
  EXPECT_EQ(splash.label, "splash");
  EXPECT_EQ(splash.url, "/splash.html");
  EXPECT_EQ(splash.width, 480);
  EXPECT_EQ(splash.height, 260);
  EXPECT_FALSE(splash.resizable);
  EXPECT_TRUE(splash.visible);
  EXPECT_TRUE(splash.always_on_top);
  // Settings that both windows share.
  for (const auto& w : c.config.windows) {
    EXPECT_EQ(w.title, "Ledgerloom");
    EXPECT_FALSE(w.decorations);
    EXPECT_TRUE(w.center && w.transparent && w.focus && w.drag_drop_enabled);
  }
}

TEST(AppContext, IdentityIconAndPolicy) {
  const AppContext c = make();
  EXPECT_EQ(c.config.product_name, "Ledgerloom");
  EXPECT_EQ(c.config.version, "1.0.0");
  EXPECT_EQ(c.config.identifier, "com.tarnwheel.sheetporter");
  EXPECT_EQ(c.package.authors, "Tarnwheel");
  EXPECT_EQ(c.package.version.major, 1);
  EXPECT_EQ(c.config.icon.width, 16);
  // 1024 bytes are 16 * 16 pixels of 4 bytes each, so with a width of 16 the icon is square.
  EXPECT_EQ(c.config.icon.rgba.size(), 1024u);
  // The two literals join into one string, and the policy must match it character for character,
  // the space after the last semicolon of the first literal included.
  EXPECT_EQ(c.config.content_security_policy,
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "object-src 'none'");
  EXPECT_EQ(c.config.link_scope,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  // The total and two sample positions are pinned, so adding, removing or moving a scope entry can
  // fail here even if the scopes themselves are right.
  EXPECT_EQ(c.config.file_scope.size(), 24u);
  EXPECT_EQ(c.config.file_scope[0], "$DESKTOP");
  EXPECT_EQ(c.config.file_scope[7], "$HOME/**");
  EXPECT_FALSE(c.config.dev_server);
}

// make() passes /splash.html first; here /index.html must lead. find_asset is then asked for the
// entry that had to move.
TEST(AppContext, AssetsSortedForLookup) {
  const AppContext c = make();
  ASSERT_EQ(c.config.assets.size(), 2u);
  EXPECT_EQ(c.config.assets[0].path, "/index.html");
  const webview::Asset* hit = webview::find_asset(c.config.assets, "/splash.html");
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->path, "/splash.html");
}

// Uses the assets built into the program and not those of make(), so it fails if either page is
// left out of them.
TEST(AppContext, EmbeddedPageHasBothWindowPages) {
  const auto assets = embedded_assets();
  for (std::string_view page : {"/index.html", "/splash.html"}) {
    EXPECT_TRUE(std::any_of(assets.begin(), assets.end(), [&](const EmbeddedAsset& a) {
      return a.path == page;
    })) << page;
  }
}

// The page's own calls are all granted in both windows; what it never needs is not.
TEST(AppContext, PermissionTableCoversThePagesCalls) {
  const AppContext c = make();
  const std::string_view granted[] = {
      "plugin:dialog|open",
      "plugin:dialog|save",
      "plugin:dialog|message",
      "plugin:dialog|confirm",
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:path|resolve_directory",
      "plugin:path|join",
      "plugin:fs|write_text_file",
      "plugin:opener|open_url",
      "plugin:opener|reveal_item_in_dir",
      "plugin:window|minimize",
      "plugin:window|toggle_maximize",
      "plugin:window|destroy",
      "plugin:window|close",
      "plugin:window|start_dragging",
      "plugin:window|internal_toggle_maximize",
      "plugin:window|is_visible",
      "plugin:window|is_focused",
  };
  // Grants go by single command, not by plugin: dialog|ask and window|show are refused although
  // other commands of the same plugins are granted.
  const std::string_view refused[] = {
      "plugin:window|set_fullscreen", "plugin:window|show", "plugin:window|set_focus",
      "plugin:shell|execute",         "plugin:dialog|ask",  "plugin:http|fetch",
  };
  for (std::string_view window : {"main", "splash"}) {
    for (std::string_view name : granted) {
      auto call = webview::parse_plugin_call(name);
      ASSERT_TRUE(call);
      EXPECT_TRUE(webview::check_permission(c.config.permissions, *call, window, true)) << name;
      // The same call with the last argument false is refused, so being in the table is not enough
      // by itself.
      EXPECT_FALSE(webview::check_permission(c.config.permissions, *call, window, false)) << name;
    }
    for (std::string_view name : refused) {
      auto call = webview::parse_plugin_call(name);
      // A refused name must still parse. Otherwise the refusal would come from the name and say
      // nothing about the table, and `*call` would have no value to read.
      ASSERT_TRUE(call);
      EXPECT_FALSE(webview::check_permission(c.config.permissions, *call, window, true)) << name;
    }
  }
  // dialog|open is granted in both windows above, so the unknown label "other" is what gets it
  // refused here.
  auto open = webview::parse_plugin_call("plugin:dialog|open");
  EXPECT_FALSE(webview::check_permission(c.config.permissions, *open, "other", true));
}

}  // namespace
}  // namespace ll::context
