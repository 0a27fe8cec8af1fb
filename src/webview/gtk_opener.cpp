// Links and files handed to the desktop: the default handler, and the file manager's
// ShowItems over D-Bus with the parent folder as the fallback.
#include <filesystem>

#include "webview/gtk/core.hpp"
#include "webview/gtk/raii.hpp"

namespace ll::webview {
namespace {

using gtk::GCharPtr;
using gtk::GErrorPtr;
using gtk::GObjectPtr;
using gtk::GVariantPtr;

std::expected<void, std::string> launch(const char* uri) {
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &raw)) return {};
  GErrorPtr error(raw);
  return std::unexpected(error ? std::string(error->message) : std::string("Cannot open ") + uri);
}

bool show_items(const char* uri) {
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  const gchar* uris[] = {uri, nullptr};
  // Bounded wait: a file manager that does not answer must not hold the windows for long.
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  return reply != nullptr;
}

class GioOpener final : public SystemOpener {
 public:
  std::expected<void, std::string> open_uri(const std::string& uri) override {
    return launch(uri.c_str());
  }
  std::expected<void, std::string> reveal(const std::string& path) override {
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri) return std::unexpected("Not a file path: " + path);
    if (show_items(uri.get())) return {};
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    GCharPtr folder_uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
    if (!folder_uri) return std::unexpected("Not a file path: " + path);
    return launch(folder_uri.get());
  }
};

}  // namespace

std::shared_ptr<SystemOpener> make_gio_opener() { return std::make_shared<GioOpener>(); }

}  // namespace ll::webview
