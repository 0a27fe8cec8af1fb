// The start-up hand-off from the splash window to the main window.
#pragma once
#include <expected>
#include <string>

#include "webview/application.hpp"

namespace ll::shell {

// Called once by the framework after the windows exist: starts splash_handoff_task on
// task_pool and returns at once. Never fails.
[[nodiscard]] std::expected<void, std::string> setup_hook(webview::Application& app);

// Four seconds after it starts: closes "splash", then shows "main" and gives it the focus.
// Missing windows are skipped; the window work happens on the main thread in that order.
void splash_handoff_task(webview::Application app);

}  // namespace ll::shell
