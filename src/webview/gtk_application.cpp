// The application, its main-thread queue, the bridge's call routing and event delivery.
#include <atomic>
#include <cstdio>
#include <utility>

#include "webview/gtk/core.hpp"
#include "webview/gtk/raii.hpp"
#include "webview/page_message.hpp"

namespace ll::webview {
namespace {

using nlohmann::json;

// Also serves to quote plain strings, such as event names and error texts, before they are pasted
// into a script.
std::string dump(const json& value) {
  // Page text may hold broken UTF-8; replacing it beats throwing on the main thread.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The batch is swapped out under the lock and run without it, because work may call post, which
// takes the same mutex. Whatever is posted meanwhile lands in the emptied queue and waits for the
// next pass.
gboolean drain_queue(gpointer data) {
  auto* core = static_cast<Core*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(core->queue_mutex);
    batch.swap(core->queue);
  }
  for (auto& work : batch) work();
  std::lock_guard lock(core->queue_mutex);
  // The flag stays true during the batch, so post adds no second source. Testing for emptiness and
  // clearing the flag under one lock leaves no gap in which new work could be queued with nobody
  // to drain it.
  if (!core->queue.empty()) return G_SOURCE_CONTINUE;
  core->drain_scheduled = false;
  return G_SOURCE_REMOVE;
}

class Handle final : public AppHandle {
 public:
  explicit Handle(Core* core) : core_(core) {}
  void emit(std::string_view event, std::string payload_json) override {
    // The event name is copied because the caller's view may be gone when the work runs. The
    // receiving windows are those that exist at that moment, not at the time of the call.
    core_->post([core = core_, event = std::string(event), payload = std::move(payload_json)] {
      core->emit_all(event, payload);
    });
  }

 private:
  Core* core_;  // lives as long as the process
};

// One call's answer: the first one wins, and it goes through the queue behind earlier events.
class PageResponder final : public Responder {
 public:
  // Keeps the window's label instead of its record, since the window may be destroyed before the
  // answer arrives.
  PageResponder(Core* core, std::string label, std::int64_t id)
      : core_(core), label_(std::move(label)), id_(id) {}
  // The value goes into the envelope unchanged, so it must already be JSON. An empty string gives
  // {"ok":null}.
  void resolve(std::string value_json) override {
    send("{\"ok\":" + (value_json.empty() ? std::string("null") : value_json) + "}");
  }
  void reject(std::string error_text) override { send("{\"err\":" + dump(json(error_text)) + "}"); }

 private:
  void send(std::string envelope) {
    // The atomic exchange lets one caller through even when two threads answer at the same time.
    if (answered_.exchange(true)) return;
    core_->post([core = core_, label = label_, id = id_, envelope = std::move(envelope)] {
      core->send_reply(label, id, envelope);
    });
  }
  Core* core_;
  std::string label_;
  std::int64_t id_;
  std::atomic<bool> answered_{false};
};

// Windows are created before the hook runs, so the hook can address them by label. On failure the
// exit code is set before quitting, for run to return.
void on_activate(GtkApplication*, gpointer data) {
  auto* core = static_cast<Core*>(data);
  core->create_windows();
  if (core->settings.setup) {
    Application app(core->shared_from_this());
    if (auto ready = core->settings.setup(app); !ready) {
      std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().c_str());
      core->exit_code = 101;
      g_application_quit(G_APPLICATION(core->app));
    }
  }
}

}  // namespace

// Never runs the work inline, even when called on the main thread. Only the first post after an
// idle spell adds a source; later ones join the queue it will drain.
void Core::post(std::function<void()> work) {
  std::lock_guard lock(queue_mutex);
  queue.push_back(std::move(work));
  if (drain_scheduled) return;
  drain_scheduled = true;
  // The default priority, higher than the usual idle one, keeps steady redrawing from holding up
  // replies and events.
  g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, this, nullptr);
}

// The records sit behind unique_ptrs, so a returned pointer survives growth of the vector but not
// removal of its window.
WindowRecord* Core::find_window(std::string_view label) {
  for (auto& w : windows)
    if (w->config.label == label) return w.get();
  return nullptr;
}

WindowRecord* Core::find_window(WebKitWebView* view) {
  for (auto& w : windows)
    if (w->view == view) return w.get();
  return nullptr;
}

// No callback is passed, so the script's result and any exception it throws are dropped.
void Core::evaluate(WindowRecord& w, const std::string& script) {
  webkit_web_view_evaluate_javascript(w.view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// With the event "tick" and no payload the script is window.__LL&&window.__LL.__emit("tick",null).
// The guard makes it do nothing on a page where the bridge is not defined. A payload must already
// be JSON.
void Core::emit_to(WindowRecord& w, std::string_view event, const std::string& payload_json) {
  evaluate(w, "window.__LL&&window.__LL.__emit(" + dump(json(event)) + "," +
                  (payload_json.empty() ? std::string("null") : payload_json) + ")");
}

void Core::emit_all(std::string_view event, const std::string& payload_json) {
  for (auto& w : windows) emit_to(*w, event, payload_json);
}

void Core::send_reply(const std::string& label, std::int64_t id, const std::string& envelope) {
  // A window that is gone takes its pending calls with it.
  if (WindowRecord* w = find_window(label))
    evaluate(*w, "window.__LL&&window.__LL.__reply(" + std::to_string(id) + "," + envelope + ")");
}

bool Core::is_our_uri(std::string_view uri) const {
  if (config.dev_server) return uri.starts_with(*config.dev_server + "/");
  return uri.starts_with("ledgerloom://localhost/");
}

bool Core::is_local_page(WindowRecord& w) const {
  const char* uri = webkit_web_view_get_uri(w.view);
  return uri != nullptr && is_our_uri(uri);
}

std::string Core::page_uri(const std::string& url) const {
  std::string_view path = url;
  while (path.starts_with('/')) path.remove_prefix(1);
  const std::string origin = config.dev_server ? *config.dev_server : "ledgerloom://localhost";
  return origin + "/" + std::string(path);
}

// Routes one page call: plugin calls are checked against the permission table and run here, and
// the rest go to the application's handler. Replies travel back through the queue.
void Core::on_page_message(WindowRecord& w, const std::string& message) {
  // Only our own top-frame script knows the token; anything else is not answered at all.
  auto call = read_page_message(message, w.token);
  // The page is checked as well as the token, because the view may have moved to another address
  // since the script was loaded.
  if (!call || !is_local_page(w)) return;
  auto reply = std::make_unique<PageResponder>(this, w.config.label, call->id);
  // A message that carries the token but is malformed still has an id, so the page gets a
  // rejection.
  if (!call->error.empty()) return reply->reject(std::move(call->error));
  // Copied now because the responder is moved away below and the "not found" answer still needs
  // the id.
  const std::int64_t id = call->id;
  const std::string cmd = std::move(call->cmd);
  if (settings.observer) settings.observer(w.config.label, cmd);
  json args = std::move(call->args);

  if (auto plugin = parse_plugin_call(cmd)) {
    if (auto allowed = check_permission(config.permissions, *plugin, w.config.label, true);
        !allowed)
      return reply->reject(allowed.error());
    // Answer is a std::function, which must be copyable, so the responder becomes shared. It also
    // has to outlive this method, since a dialog answers only when the user closes it.
    std::shared_ptr<Responder> shared = std::move(reply);
    Answer answer = [shared](std::expected<json, std::string> result) {
      if (result)
        shared->resolve(dump(*result));
      else
        shared->reject(result.error());
    };
    if (!run_plugin_call(*this, *plugin, args, w.config.label, answer))
      shared->reject("Command " + cmd + " not found");
    return;
  }
  Invocation invocation{cmd, std::move(args), w.config.label, handle, std::move(reply)};
  const bool taken = settings.handler && settings.handler(std::move(invocation));
  // The first responder left with the invocation, so a new one is built from the saved id. It has
  // its own answered flag, so a handler that returns false must not have answered.
  if (!taken) PageResponder(this, w.config.label, id).reject("Command " + cmd + " not found");
}

bool Core::has_plugin(std::string_view service) const {
  return settings.plugins.find(service) != settings.plugins.end();
}

// One counter serves all windows and events, so an id is never reused. An id is returned even if
// the window is gone.
int Core::listen(std::string_view window_label, const std::string& event) {
  const int id = next_listener_id++;
  if (WindowRecord* w = find_window(window_label)) w->listeners[event].insert(id);
  return id;
}

// Unknown windows, events and ids are ignored. An event whose last listener leaves is erased, so a
// key in the map means that somebody listens.
void Core::unlisten(std::string_view window_label, const std::string& event, int id) {
  WindowRecord* w = find_window(window_label);
  if (w == nullptr) return;
  auto it = w->listeners.find(event);
  if (it == w->listeners.end()) return;
  if (auto one = it->second.find(id); one != it->second.end()) it->second.erase(one);
  if (it->second.empty()) w->listeners.erase(it);
}

std::shared_ptr<AppHandle> Application::handle() const { return core_->handle; }

void Application::post(std::function<void()> work) const { core_->post(std::move(work)); }

// The label is resolved when the work runs, so a window closed in the meantime is skipped. Closing
// goes through request_close, which lets a listening page decide for itself.
void Application::post_window_op(std::string label, WindowOp op) const {
  core_->post([core = core_.get(), label = std::move(label), op] {
    WindowRecord* w = core->find_window(label);
    if (w == nullptr) return;
    switch (op) {
      case WindowOp::close:
        core->request_close(*w);
        break;
      case WindowOp::show:
        gtk_widget_show(GTK_WIDGET(w->window));
        break;
      case WindowOp::set_focus:
        gtk_window_present(w->window);
        break;
    }
  });
}

// GTK gets a made-up argument list, so the process's real arguments are not parsed here. A code
// set by a failed setup takes precedence over GLib's status.
int Application::run() {
  char name[] = "ledgerloom";
  char* argv[] = {name, nullptr};
  const int status = g_application_run(G_APPLICATION(core_->app), 1, argv);
  return core_->exit_code != 0 ? core_->exit_code : status;
}

Builder::Builder() : settings_(std::make_unique<Settings>()) {}
// Defined here because Settings is an incomplete type in the header, and unique_ptr needs the full
// type to delete it.
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

// The names must match the service names has_plugin is asked about. Adding a plugin twice has no
// further effect.
Builder& Builder::plugin(Plugin plugin) {
  switch (plugin) {
    case Plugin::opener:
      settings_->plugins.insert("opener");
      break;
    case Plugin::dialog:
      settings_->plugins.insert("dialog");
      break;
    case Plugin::fs:
      settings_->plugins.insert("fs");
      break;
  }
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  settings_->handler = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  settings_->setup = std::move(hook);
  return *this;
}
Builder& Builder::dialog_backend(std::shared_ptr<DialogBackend> dialogs) {
  settings_->dialogs = std::move(dialogs);
  return *this;
}
Builder& Builder::system_opener(std::shared_ptr<SystemOpener> opener) {
  settings_->opener = std::move(opener);
  return *this;
}
Builder& Builder::automation(bool allowed) {
  settings_->automation = allowed;
  return *this;
}
Builder& Builder::call_observer(std::function<void(std::string_view, std::string_view)> observer) {
  settings_->observer = std::move(observer);
  return *this;
}

// Consumes the builder: its settings are moved into the Core. GTK is initialised first, and
// gtk_init_check reports a missing display where gtk_init would end the process.
std::expected<Application, std::string> Builder::build(AppConfig config) && {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("Cannot open the display");
  auto core = std::make_shared<Core>();
  core->config = std::move(config);
  core->settings = std::move(*settings_);
  // Non-unique, so a second launch runs as its own instance and does not activate the first.
  core->app = gtk_application_new(core->config.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  if (core->app == nullptr) return std::unexpected("Cannot create the application");
  // The handle points back with a raw pointer, so it and the Core do not keep each other alive.
  core->handle = std::make_shared<Handle>(core.get());
  if (!core->settings.dialogs) core->settings.dialogs = make_gtk_dialogs(*core);
  if (!core->settings.opener) core->settings.opener = make_gio_opener();

  const char* home = g_get_home_dir();
  core->dirs.home = home != nullptr ? home : "";
  // GLib returns null for a folder the user's settings do not define. Desktop then falls back to a
  // path such as "/home/user/Desktop", while the document and download folders stay empty.
  const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  core->dirs.desktop =
      desktop != nullptr ? std::filesystem::path(desktop) : core->dirs.home / "Desktop";
  if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) core->dirs.document = d;
  if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) core->dirs.download = d;
  // Must follow the lines above, since the scope is built from these directories.
  core->scope.emplace(core->config.file_scope, core->dirs);

  g_signal_connect(core->app, "activate", G_CALLBACK(on_activate), core.get());
  return Application(std::move(core));
}

}  // namespace ll::webview
