/*
 * Configures the web-view builder, creates the application context on a thread with an 8 MiB
 * stack, then runs the event loop and exits with its code. build_context blocks until that thread
 * ends, so the context is complete before build takes its config.
 */
#include "shell/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "context/app_context.hpp"
#include "shell/dispatch.hpp"
#include "shell/handoff.hpp"
#include "webview/application.hpp"

namespace ll::shell {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;  // more than the main thread gets

struct ContextSlot {
  std::optional<context::AppContext> context;
  bool failed = false;
};

void* context_thread_main(void* data) {
  auto* slot = static_cast<ContextSlot*>(data);
  // An exception leaving a thread's start function would end the process through std::terminate,
  // so it becomes a flag for build_context.
  try {
    context::create_app_context_entry(slot->context, context::embedded_assets());
  } catch (...) {
    slot->failed = true;
  }
  return nullptr;
}

[[noreturn]] void die(const char* text, const char* detail) {
  std::fprintf(stderr, "%s%s\n", text, detail);
  std::fflush(stderr);
  std::_Exit(101);
}

ContextSlot build_context() {
  ContextSlot slot;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t context_thread;
  // pthread calls return their error number rather than setting errno, so rc carries the first
  // failure to strerror.
  if (rc == 0) rc = pthread_create(&context_thread, &attr, context_thread_main, &slot);
  pthread_attr_destroy(&attr);
  if (rc != 0) die("unable to create thread with 8MiB stack: ", std::strerror(rc));
  // The thread writes to the local `slot` through a pointer, so it must end before `slot` is read
  // or returned.
  pthread_join(context_thread, nullptr);
  if (slot.failed || !slot.context)
    die("The generated application context failed during its creation", "");
  return slot;
}

}  // namespace

void run(const RunOptions& options) {
  webview::Builder builder;
  builder.plugin(webview::Plugin::opener)
      .plugin(webview::Plugin::dialog)
      .plugin(webview::Plugin::fs)
      .invoke_handler(invoke_handler_shim)
      .setup(setup_hook);
  if (options.dialogs) builder.dialog_backend(options.dialogs);
  if (options.opener) builder.system_opener(options.opener);
  builder.automation(options.automation);
  if (options.on_page_call) builder.call_observer(options.on_page_call);

  ContextSlot slot = build_context();
  auto app = std::move(builder).build(std::move(slot.context->config));
  if (!app) die("error while running the Ledgerloom application: ", app.error().c_str());
  const int code = app->run();
  // Never join the task pools: a running command must not hold the exit.
  std::fflush(nullptr);
  // _Exit runs no destructors or atexit handlers and need not flush streams, hence the fflush
  // before it.
  std::_Exit(code);
}

}  // namespace ll::shell
