// The desktop application: windows made from the configuration, each hosting a web view on
// the asset scheme, the command bridge, events, and the GLib main loop.
#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "webview/config.hpp"
#include "webview/invocation.hpp"
#include "webview/services.hpp"

namespace ll::webview {

// A framework facility the page can call ("plugin:<name>|…"), with its page script.
enum class Plugin {
  opener,  // open_url, reveal_item_in_dir; the page script sends external links here
  dialog,  // open, save, message, confirm; the page script replaces alert and confirm
  fs,      // write_text_file within the file-access scope
};

// Window operations that any thread may ask for.
enum class WindowOp { close, show, set_focus };

struct Core;      // the running state, in the GTK implementation
struct Settings;  // what the builder collects

// Copyable handle to the application. `handle()`, `post_window_op` and `post` are
// thread-safe; `run` belongs to the main thread.
class Application {
 public:
  // Runs the main loop until the last window is gone; returns the process exit code (0, or
  // 101 when the windows could not be set up).
  [[nodiscard]] int run();

  // The handle that command bodies use to emit events.
  [[nodiscard]] std::shared_ptr<AppHandle> handle() const;

  // Carries out `op` on the window `label` on the main thread, after everything posted
  // before it. A window that is not found is skipped.
  void post_window_op(std::string label, WindowOp op) const;

  // Runs `work` on the main thread, in posting order.
  void post(std::function<void()> work) const;

  explicit Application(std::shared_ptr<Core> core) : core_(std::move(core)) {}

 private:
  std::shared_ptr<Core> core_;
};

// Called once on the main thread after the configured windows exist.
using SetupHook = std::function<std::expected<void, std::string>(Application&)>;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& plugin(Plugin plugin);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  // Stand-ins for the platform (tests, the automation build); GTK's by default.
  Builder& dialog_backend(std::shared_ptr<DialogBackend> dialogs);
  Builder& system_opener(std::shared_ptr<SystemOpener> opener);
  // Lets WebKit's WebDriver take control of the windows (never in the shipped program).
  Builder& automation(bool allowed);
  // Told of every accepted page call (window label, call name) before it runs; for
  // measurements. Main thread.
  Builder& call_observer(std::function<void(std::string_view, std::string_view)> observer);

  // Makes the application; GTK is initialised here. Fails with the reason.
  [[nodiscard]] std::expected<Application, std::string> build(AppConfig config) &&;

 private:
  std::unique_ptr<Settings> settings_;
};

}  // namespace ll::webview
