// Windows made from the configuration, their web views, and the window operations.
#include <cstdio>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "webview/gtk/core.hpp"
#include "webview/gtk/raii.hpp"

namespace ll::webview {
namespace {

using gtk::GCharPtr;
using gtk::GObjectPtr;
using nlohmann::json;

// Serves both as the event name and as the key into a window's listeners.
constexpr std::string_view kCloseRequested = "ll://close-requested";

// Four draws, each padded to eight hex digits, so the length is fixed at 32: a draw of 0x1f
// becomes "0000001f".
std::string make_token() {
  std::random_device device;
  return fmt::format("{:08x}{:08x}{:08x}{:08x}", device(), device(), device(), device());
}

// Builds a call of the bridge script with its settings as the argument, so bridge_script() must be
// an expression that can be called. The window's token travels in it, hence it must be set
// beforehand. Dumping through JSON quotes labels and plugin names correctly.
std::string page_script(const Core& core, const WindowRecord& w) {
  json plugins = json::array();
  for (const auto& p : core.settings.plugins) plugins.push_back(p);
  const json config = {{"token", w.token}, {"label", w.config.label}, {"plugins", plugins}};
  return std::string(bridge_script()) + "(" + config.dump() + ");\n";
}

Core* core_of(gpointer data) { return static_cast<Core*>(data); }

// Signal data for one connection, made in connect and deleted by free_target. Like the drop target
// it carries a label, so a handler finds the window afresh or learns that it is gone.
struct MessageTarget {
  Core* core;
  std::string label;
};

void on_window_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* target = static_cast<MessageTarget*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  WindowRecord* w = target->core->find_window(target->label);
  // Messages for a window already removed, and values other than strings, are dropped without an
  // answer.
  if (w == nullptr || !jsc_value_is_string(value)) return;
  GCharPtr text(jsc_value_to_string(value));
  target->core->on_page_message(*w, text.get());
}

// Decides where navigations go. Our own pages load in the view; other navigations and requests for
// a new window are ignored there, and may go to the system opener. FALSE for the remaining
// decision types leaves them to WebKit's default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  Core* core = core_of(data);
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  // The type matters as well as the address: a link to one of our own pages that asks for a new
  // window is still not loaded.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && core->is_our_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // A link the user followed out of the app goes to the system instead.
  if (webkit_navigation_action_is_user_gesture(action) && core->has_plugin("opener") &&
      is_link_allowed(core->config.link_scope, uri)) {
    // The navigation has been refused by now, so a failed open is only logged.
    if (auto opened = core->opener().open_uri(uri); !opened)
      g_message("Cannot open %s: %s", uri.c_str(), opened.error().c_str());
  }
  return TRUE;
}

// Null tells WebKit that no new view was made, so a script's window.open gets no window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Remembers the press for a later "start_dragging" call, which comes as a page message without the
// GDK event. The coordinates are relative to the screen root, as gtk_window_begin_move_drag wants
// them. FALSE lets the view handle the click as usual.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* target = static_cast<MessageTarget*>(data);
  if (WindowRecord* w = target->core->find_window(target->label)) {
    w->press_button = event->button;
    w->press_x = event->x_root;
    w->press_y = event->y_root;
    w->press_time = event->time;
  }
  return FALSE;
}

// TRUE stops GTK from destroying the window, because the page has been told and decides for
// itself; FALSE lets the close go on.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* target = static_cast<MessageTarget*>(data);
  WindowRecord* w = target->core->find_window(target->label);
  if (w == nullptr) return FALSE;
  return target->core->page_takes_close(*w) ? TRUE : FALSE;
}

void on_destroy(GtkWidget* widget, gpointer data) {
  auto* target = static_cast<MessageTarget*>(data);
  target->core->on_destroyed(GTK_WINDOW(widget));
}

// Runs when the signal's closure is released, by a disconnect or at the end of the instance, so
// the target lives as long as its handler can be called.
void free_target(gpointer data, GClosure*) { delete static_cast<MessageTarget*>(data); }

template <class Callback>
void connect(gpointer instance, const char* signal, Callback callback, Core* core,
             const std::string& label) {
  g_signal_connect_data(instance, signal, G_CALLBACK(callback), new MessageTarget{core, label},
                        free_target, GConnectFlags(0));
}

void set_icon(GtkWindow* window, const Icon& icon) {
  // The pixbuf reads width * 4 bytes per row, so the buffer must match exactly: a 32 by 32 icon
  // needs 4096 bytes. With another length the window keeps its default icon.
  if (icon.width <= 0 || icon.rgba.size() != static_cast<std::size_t>(icon.width * icon.height * 4))
    return;
  // g_bytes_new copies the pixels, so the icon in use does not depend on the configuration's
  // buffer.
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                         icon.width, icon.height, icon.width * 4));
  g_bytes_unref(bytes);
  if (pixbuf) gtk_window_set_icon(window, pixbuf.get());
}

// Must run before the window is realized, since its visual is fixed from then on. Both layers need
// to be clear: the window, which is told not to paint its background, and the web view on top of
// it.
void make_transparent(GtkWindow* window, WebKitWebView* view) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
  // Without a compositor the corners would be black rather than see-through.
  if (visual == nullptr || !gdk_screen_is_composited(screen)) return;
  gtk_widget_set_visual(GTK_WIDGET(window), visual);
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
}

// The numbers of the configured "major.minor.patch" version.
void set_version(WebKitApplicationInfo* info, const std::string& version) {
  // sscanf stops at the first part that does not fit and leaves the rest at zero, so "1.4" is read
  // as 1, 4, 0.
  unsigned major = 0, minor = 0, patch = 0;
  std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &patch);
  webkit_application_info_set_version(info, major, minor, patch);
}

}  // namespace

// The order counts: the context comes first, then the scheme that serves the pages, then the
// windows, which start loading as they are made. An ephemeral context keeps its website data in
// memory.
void Core::create_windows() {
  web_context = webkit_web_context_new_ephemeral();
  register_asset_scheme(*this);
  if (settings.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(
        web_context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
          Core* core = core_of(data);
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, core->config.product_name.c_str());
          set_version(info, core->config.version);
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                             Core* c = core_of(d);
                             // An automation session is given the first existing window's view
                             // instead of a new one, or null when there are no windows.
                             return c->windows.empty() ? nullptr : c->windows.front()->view;
                           }),
                           core);
        }),
        this);
  }
  for (const WindowConfig& window : config.windows) create_window(window);
}

void Core::create_window(const WindowConfig& wc) {
  auto record = std::make_unique<WindowRecord>();
  WindowRecord& w = *record;
  w.config = wc;
  w.token = make_token();
  // The record is listed before any signal is connected, so that handlers can find it by label. It
  // is held by unique_ptr, so `w` stays valid when the list grows and moves its elements.
  windows.push_back(std::move(record));

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const std::string script = page_script(*this, w);
  // Only the top frame gets the script, so an embedded frame is not handed the token. Injection at
  // document start puts the bridge in place before the page's own scripts run.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, user_script);
  webkit_user_script_unref(user_script);
  // Connected before the handler name is registered, so that no message can arrive without a
  // receiver.
  connect(ucm, "script-message-received::ll", on_window_message, this, wc.label);
  webkit_user_content_manager_register_script_message_handler(ucm, "ll");

  // These three properties can only be set at construction, hence g_object_new rather than
  // setters.
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                        "user-content-manager", ucm, "is-controlled-by-automation",
                                        settings.automation ? TRUE : FALSE, nullptr));
  // The view holds its own reference to the manager.
  g_object_unref(ucm);
  WebKitSettings* view_settings = webkit_web_view_get_settings(w.view);
  webkit_settings_set_enable_developer_extras(view_settings, settings.automation);
  webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(w.view, "create", G_CALLBACK(on_create), this);
  connect(w.view, "button-press-event", on_button_press, this, wc.label);
  if (wc.drag_drop_enabled) connect_drag_and_drop(*this, w);

  w.window = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(w.window, wc.title.c_str());
  gtk_window_set_decorated(w.window, wc.decorations);
  gtk_window_set_resizable(w.window, wc.resizable);
  const int width = static_cast<int>(wc.width), height = static_cast<int>(wc.height);
  gtk_window_set_default_size(w.window, width, height);
  // A window that cannot be resized shrinks to its content, so the content holds the size.
  if (!wc.resizable) gtk_widget_set_size_request(GTK_WIDGET(w.view), width, height);
  if (wc.center) gtk_window_set_position(w.window, GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(w.window, wc.always_on_top);
  gtk_window_set_focus_on_map(w.window, wc.focus);
  set_icon(w.window, config.icon);
  // Done while the window is still unrealized, as make_transparent needs.
  if (wc.transparent) make_transparent(w.window, w.view);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  gtk_widget_show(GTK_WIDGET(w.view));
  connect(w.window, "delete-event", on_delete_event, this, wc.label);
  connect(w.window, "destroy", on_destroy, this, wc.label);

  // Loading starts after the handlers are connected, so the first navigation already passes
  // through on_decide_policy.
  webkit_web_view_load_uri(w.view, page_uri(wc.url).c_str());
  // The view was shown above in any case, so a window configured as hidden needs just the "show"
  // operation later.
  if (wc.visible) gtk_widget_show(GTK_WIDGET(w.window));
}

// Without a listener the close goes ahead. With one, the page gets the event and has to end with
// "destroy", because "close" would lead back here and only send the event again.
bool Core::page_takes_close(WindowRecord& w) {
  auto it = w.listeners.find(kCloseRequested);
  if (it == w.listeners.end() || it->second.empty()) return false;
  emit_to(w, kCloseRequested, "null");
  return true;
}

void Core::request_close(WindowRecord& w) {
  // A realized window goes the system's way (delete-event); one never shown has no GDK
  // window to send that event to.
  if (gtk_widget_get_realized(GTK_WIDGET(w.window))) return gtk_window_close(w.window);
  // No delete-event will come here, so the page is asked directly.
  if (!page_takes_close(w)) gtk_widget_destroy(GTK_WIDGET(w.window));
}

// Matches by pointer, as the widget is what the signal delivers. Erasing the record ends the loop
// at once, since the iterator is no longer valid.
void Core::on_destroyed(GtkWindow* window) {
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    if ((*it)->window != window) continue;
    // The waiting idle callback holds the view's DropTarget, which goes with the view, so it must
    // not stay queued.
    if ((*it)->drag.leave_source != 0) g_source_remove((*it)->drag.leave_source);
    windows.erase(it);
    return;
  }
}

// The outer optional is empty when `op` is not a window operation. Otherwise the result is an
// error text, a boolean for the two queries, or JSON null for an action carried out or queued.
std::optional<std::expected<json, std::string>> Core::window_call(std::string_view label,
                                                                  std::string_view op) {
  static constexpr std::string_view kOps[] = {
      "minimize", "toggle_maximize", "internal_toggle_maximize", "destroy",    "close",
      "show",     "set_focus",       "start_dragging",           "is_visible", "is_focused"};
  // Checked before the window is looked up, so an unknown operation gives nothing even when the
  // label is unknown too.
  if (std::find(std::begin(kOps), std::end(kOps), op) == std::end(kOps)) return std::nullopt;
  WindowRecord* w = find_window(label);
  if (w == nullptr) return std::unexpected("Window " + std::string(label) + " not found");
  GtkWindow* window = w->window;
  if (op == "is_visible") return json(gtk_widget_get_visible(GTK_WIDGET(window)) == TRUE);
  if (op == "is_focused") return json(gtk_window_is_active(window) == TRUE);
  if (op == "minimize")
    gtk_window_iconify(window);
  else if (op == "toggle_maximize" || op == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(window))
      gtk_window_unmaximize(window);
    else
      gtk_window_maximize(window);
  } else if (op == "show")
    gtk_widget_show(GTK_WIDGET(window));
  else if (op == "set_focus")
    gtk_window_present(window);
  else if (op == "start_dragging") {
    // Zero means that no press has been recorded for this window, and the window manager needs a
    // real button, position and time to start the move.
    if (w->press_button == 0) return std::unexpected("No pointer press to drag from");
    gtk_window_begin_move_drag(window, static_cast<gint>(w->press_button),
                               static_cast<gint>(w->press_x), static_cast<gint>(w->press_y),
                               w->press_time);
  } else {
    // Not while the page's message is being handled: the answer goes out first, then the
    // window goes, in queue order.
    const bool destroy = op == "destroy";
    // The label is copied because the view may not outlive this call. The window is looked up
    // again when the task runs: of two queued "destroy" calls, the second finds nothing and does
    // no harm.
    post([this, label = std::string(label), destroy] {
      WindowRecord* target = find_window(label);
      if (target == nullptr) return;
      if (destroy)
        gtk_widget_destroy(GTK_WIDGET(target->window));
      else
        request_close(*target);
    });
  }
  return json(nullptr);
}

}  // namespace ll::webview
