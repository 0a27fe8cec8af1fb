// The application context: everything fixed at build time that the web-view layer needs
// before it opens a window (identity, windows, security policy, permissions, assets, icon).
#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "context/asset_table.hpp"
#include "webview/config.hpp"

namespace ll::context {

struct SemanticVersion {
  int major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
};

struct AppContext {
  webview::AppConfig config;  // what the layer runs from
  PackageInfo package;
  std::vector<std::string> bundle_icons;  // paths under icons/, in bundle order
};

// Fills `place` with the whole record; `assets` is the embedded page. No failure result:
// running out of memory throws, which ends the start-up thread.
void create_app_context(std::optional<AppContext>& place, std::span<const EmbeddedAsset> assets);

// The start-up thread's body: builds into `place` and returns it.
std::optional<AppContext>& create_app_context_entry(std::optional<AppContext>& place,
                                                    std::span<const EmbeddedAsset> assets);

}  // namespace ll::context
