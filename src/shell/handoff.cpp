/*
 * Queues the start-up window switch as a pool task, which arms a timer whose callback posts the
 * window operations.
 */
#include "shell/handoff.hpp"

#include <chrono>

#include "runtime/runtime.hpp"

namespace ll::shell {

std::expected<void, std::string> setup_hook(webview::Application& app) {
  // The copy of `app` lets the task outlive this reference.
  runtime::spawn([app] { splash_handoff_task(app); });
  return {};
}

void splash_handoff_task(webview::Application app) {
  // The timer frees the worker while it waits.
  runtime::after(std::chrono::seconds(4), [app] {
    app.post_window_op("splash", webview::WindowOp::close);
    app.post_window_op("main", webview::WindowOp::show);
    app.post_window_op("main", webview::WindowOp::set_focus);
  });
}

}  // namespace ll::shell
