// The application's command handler, as the web-view layer calls it for every name that is
// not one of its own services.
#pragma once
#include "webview/invocation.hpp"

namespace ll::shell {

// True when the call was taken (answered, or moved into a task that answers it exactly
// once); false when the name is not one of the application's commands, with the call left
// unanswered for the layer to reject. Runs on the main thread; save_pdf_file does its
// work there before returning.
[[nodiscard]] bool invoke_handler(webview::Invocation&& call);
// The entry the layer installs; forwards the call unchanged.
[[nodiscard]] bool invoke_handler_shim(webview::Invocation&& call);

}  // namespace ll::shell
