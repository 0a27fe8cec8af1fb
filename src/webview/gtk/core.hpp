// The running application's state, shared by the gtk_*.cpp files. Main thread only, except
// the queue (post).
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "webview/application.hpp"
#include "webview/plugin_calls.hpp"

namespace ll::webview {

// The page script that defines window.__LL (bridge.js, embedded at build time).
[[nodiscard]] std::string_view bridge_script();

struct Settings {
  std::set<std::string, std::less<>> plugins;
  CommandHandler handler;
  SetupHook setup;
  std::shared_ptr<DialogBackend> dialogs;
  std::shared_ptr<SystemOpener> opener;
  bool automation = false;
  std::function<void(std::string_view, std::string_view)> observer;
};

// Native drags in progress over one window.
struct DragState {
  bool active = false;    // data asked for during this drag
  bool entered = false;   // drag-enter sent
  bool dropping = false;  // the drop is waiting for its data
  std::vector<std::string> paths;
  guint leave_source = 0;
};

struct WindowRecord {
  WindowConfig config;
  GtkWindow* window = nullptr;  // owned by the GtkApplication
  WebKitWebView* view = nullptr;
  std::string token;  // only our top-frame script knows it
  std::map<std::string, std::multiset<int>, std::less<>> listeners;
  // The latest press on the page, for start_dragging.
  guint press_button = 0;
  double press_x = 0, press_y = 0;
  guint32 press_time = 0;
  DragState drag;
};

struct Core final : ServiceHost, std::enable_shared_from_this<Core> {
  AppConfig config;
  Settings settings;
  GtkApplication* app = nullptr;
  WebKitWebContext* web_context = nullptr;
  std::vector<std::unique_ptr<WindowRecord>> windows;
  ScopeDirectories dirs;
  std::optional<FileScope> scope;
  std::shared_ptr<AppHandle> handle;
  int next_listener_id = 1;
  int exit_code = 0;

  // Main-thread queue: one idle source drains it, in posting order.
  std::mutex queue_mutex;
  std::deque<std::function<void()>> queue;
  bool drain_scheduled = false;
  void post(std::function<void()> work);

  WindowRecord* find_window(std::string_view label);
  WindowRecord* find_window(WebKitWebView* view);
  void create_windows();
  void create_window(const WindowConfig& wc);
  void on_destroyed(GtkWindow* window);
  // A close request: a page that listens to ll://close-requested is told and decides
  // itself (true); otherwise the window goes.
  bool page_takes_close(WindowRecord& w);
  void request_close(WindowRecord& w);

  void evaluate(WindowRecord& w, const std::string& script);
  void emit_to(WindowRecord& w, std::string_view event, const std::string& payload_json);
  void emit_all(std::string_view event, const std::string& payload_json);
  void send_reply(const std::string& label, std::int64_t id, const std::string& envelope);
  void on_page_message(WindowRecord& w, const std::string& message);
  [[nodiscard]] bool is_local_page(WindowRecord& w) const;
  [[nodiscard]] bool is_our_uri(std::string_view uri) const;
  [[nodiscard]] std::string page_uri(const std::string& url) const;

  // ServiceHost
  bool has_plugin(std::string_view service) const override;
  DialogBackend& dialogs() override { return *settings.dialogs; }
  SystemOpener& opener() override { return *settings.opener; }
  FileScope& file_scope() override { return *scope; }
  const std::vector<std::string>& link_scope() const override { return config.link_scope; }
  const ScopeDirectories& directories() const override { return dirs; }
  std::optional<std::expected<nlohmann::json, std::string>> window_call(
      std::string_view label, std::string_view operation) override;
  int listen(std::string_view window_label, const std::string& event) override;
  void unlisten(std::string_view window_label, const std::string& event, int id) override;
};

// gtk_scheme.cpp
void register_asset_scheme(Core& core);
// gtk_window.cpp
void connect_drag_and_drop(Core& core, WindowRecord& w);
// gtk_dialogs.cpp, gtk_opener.cpp
[[nodiscard]] std::shared_ptr<DialogBackend> make_gtk_dialogs(Core& core);
[[nodiscard]] std::shared_ptr<SystemOpener> make_gio_opener();

}  // namespace ll::webview
