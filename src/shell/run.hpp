// Process start-up: the framework's application with its facilities, the context built on
// its own thread, and the event loop until the last window is gone.
#pragma once
#include <functional>
#include <memory>
#include <string_view>

#include "webview/services.hpp"

namespace ll::shell {

// What a test build changes; the shipped program runs with the defaults.
struct RunOptions {
  bool automation = false;                          // WebKit automation (WebDriver) allowed
  std::shared_ptr<webview::DialogBackend> dialogs;  // null: the native dialogs
  std::shared_ptr<webview::SystemOpener> opener;    // null: the desktop's handlers
  // Told of every page call (window label, call name); for measurements.
  std::function<void(std::string_view, std::string_view)> on_page_call;
};

// Runs the application and ends the process: exit code 0 when the last window is gone, 101
// when the context or the application cannot be built or the windows cannot be set up.
[[noreturn]] void run(const RunOptions& options = {});

}  // namespace ll::shell
