/*
 * Builds the one record that the web-view layer is started from, out of build-time constants,
 * version macros and the embedded page files. Small helpers each make one part (the two windows,
 * the permission table, the file patterns), and create_app_context puts them together in a local
 * record before moving it into the caller's optional. The window labels tie the parts together:
 * the permission table names the same "main" and "splash" that the window list defines.
 */
#include "context/app_context.hpp"

#include <algorithm>
#include <utility>

#include "context/window_icon.hpp"

namespace ll::context {
namespace {

constexpr const char* kProductName = "Ledgerloom";

// Both windows start as copies of `shared`, so a setting meant for both must be assigned before
// the first copy is taken; a later change to `shared` would miss the window already copied.
std::vector<webview::WindowConfig> windows() {
  webview::WindowConfig shared;
  shared.title = kProductName;
  // With no native frame the page has to supply its own title bar; the "window" grants below, such
  // as start_dragging, minimize, toggle_maximize and close, let it act on the window.
  shared.decorations = false;
  shared.center = true;
  shared.transparent = true;
  shared.focus = true;
  shared.drag_drop_enabled = true;

  webview::WindowConfig main = shared;
  main.label = "main";
  main.url = "index.html";
  main.width = 900;
  main.height = 600;
  main.resizable = true;
  main.visible = false;  // shown by the hand-off once its page has loaded behind the splash
  main.always_on_top = false;

  webview::WindowConfig splash = shared;
  splash.label = "splash";
  splash.url = "/splash.html";
  splash.width = 480;
  splash.height = 260;
  splash.resizable = false;
  splash.visible = true;
  splash.always_on_top = true;
  return {main, splash};
}

// The grants bind as listed, but the web-view layer implements only the operations the page
// calls; a granted operation it lacks answers "Command plugin:<service>|<operation> not found".
webview::PermissionTable permissions() {
  webview::PermissionTable table;
  // These must match the labels set in windows(); a renamed window needs the same change here.
  // Both windows share the one grant list, so whatever is added for the main page is granted to
  // the splash page too.
  table.windows = {"main", "splash"};
  // Each entry pairs a service with its operations: {"dialog", {"open", ...}} covers the command
  // "plugin:dialog|open".
  table.grants = {
      {"app",
       {"name", "version", "identifier", "bundle_type", "framework_version",
        "supports_multiple_windows", "register_listener", "remove_listener"}},
      // "confirm" is granted so that the page's confirm replacement works.
      {"dialog", {"open", "save", "message", "confirm"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"fs",
       {"copy_file",
        "create",
        "exists",
        "fstat",
        "ftruncate",
        "lstat",
        "mkdir",
        "open",
        "read",
        "read_dir",
        "read_file",
        "read_text_file",
        "read_text_file_lines",
        "read_text_file_lines_next",
        "remove",
        "rename",
        "seek",
        "size",
        "stat",
        "truncate",
        "unwatch",
        "watch",
        "write",
        "write_file",
        "write_text_file"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "maximize",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "set_title",
        "start_dragging",
        "theme",
        "title",
        "toggle_maximize"}},
  };
  return table;
}

std::vector<std::string> file_scope() {
  const std::vector<std::string> once = {"$DESKTOP",  "$DESKTOP/**",  "$DOCUMENT", "$DOCUMENT/**",
                                         "$DOWNLOAD", "$DOWNLOAD/**", "$HOME",     "$HOME/**"};
  std::vector<std::string> all;
  for (int grant = 0; grant < 3; ++grant)
    all.insert(all.end(), once.begin(), once.end());  // read, write, metadata
  return all;
}

}  // namespace

// `place` is touched only by the last statement, so an exception while the record is being built
// leaves it as it was.
void create_app_context(std::optional<AppContext>& place, std::span<const EmbeddedAsset> assets) {
  AppContext context;
  // An alias into `context`: all writes through `c` must come before the move at the end.
  webview::AppConfig& c = context.config;
  c.product_name = kProductName;
  c.version = LL_VERSION;
  c.identifier = "com.tarnwheel.sheetporter";
  c.windows = windows();
  c.assets.reserve(assets.size());
  for (const EmbeddedAsset& a : assets) c.assets.push_back({a.path, a.brotli});
  // Puts the assets in path order whatever order the caller's span has, so "/assets/a.js" comes
  // before "/index.html".
  std::sort(c.assets.begin(), c.assets.end(),
            [](const webview::Asset& x, const webview::Asset& y) { return x.path < y.path; });
  // The size must agree with the pixel data: 16 x 16 pixels of 4 bytes are the 1,024 bytes the
  // icon function returns.
  c.icon = {16, 16, window_icon_rgba()};
  c.permissions = permissions();
  c.file_scope = file_scope();
  c.link_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  // Scripts have no directive of their own and fall back to default-src, so inline scripts are
  // blocked while inline styles are allowed. Images may also come from data: URLs.
  c.content_security_policy =
      "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; object-src "
      "'none'";
#ifdef LL_DEV_SERVER
  c.dev_server = "http://localhost:1420";
#endif

  // The version is held twice, as text in the config and as three numbers here, from separate
  // macros; a version change has to reach both.
  context.package = {kProductName,
                     {LL_VERSION_MAJOR, LL_VERSION_MINOR, LL_VERSION_PATCH},
                     "Tarnwheel",
                     "Best Software to Convert Excel (XLSX/XLS) File to Various File Formats"};
  context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                          "icons/icon.icns", "icons/icon.ico"};
  place.emplace(std::move(context));
}

// The returned reference is to the caller's own optional, which must therefore outlive its use.
std::optional<AppContext>& create_app_context_entry(std::optional<AppContext>& place,
                                                    std::span<const EmbeddedAsset> assets) {
  create_app_context(place, assets);
  return place;
}

}  // namespace ll::context
