// What the web-view layer needs to know about an application before it opens a window.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "webview/assets.hpp"
#include "webview/permissions.hpp"

namespace ll::webview {

struct WindowConfig {
  std::string label;
  std::string url;  // a page path under the asset scheme ("index.html", "/splash.html")
  std::string title;
  double width = 800;  // inner size, logical pixels
  double height = 600;
  bool resizable = true;
  bool visible = true;  // shown at creation
  bool always_on_top = false;
  bool decorations = true;  // false: no system frame or title bar
  bool center = true;
  bool transparent = false;       // only where the screen composites
  bool focus = true;              // take the focus when shown at creation
  bool drag_drop_enabled = true;  // native file drops become ll://drag-* events
};

// RGBA pixels, row by row.
struct Icon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;  // created in this order
  std::vector<Asset> assets;          // sorted by path
  Icon icon;                          // every window's icon
  PermissionTable permissions;
  std::vector<std::string> file_scope;  // "$HOME", "$HOME/**", ...
  std::vector<std::string> link_scope;  // "https://*", ...
  std::string content_security_policy;  // sent with every served page; empty: none
  // Development build: pages come from this origin ("http://localhost:1420") instead.
  std::optional<std::string> dev_server;
};

}  // namespace ll::webview
