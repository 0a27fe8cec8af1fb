// Native file drops, turned into the page's ll://drag-* events with the dropped paths (the
// page's own drop event carries none).
#include "webview/gtk/core.hpp"
#include "webview/gtk/raii.hpp"

namespace ll::webview {
namespace {

using gtk::GCharPtr;
using gtk::GStrvPtr;
using nlohmann::json;

// The handlers get a label rather than a WindowRecord pointer, so each one looks the window up
// again and can stop when the record is gone.
struct DropTarget {
  Core* core;
  std::string label;
};

WindowRecord* record_of(gpointer data) {
  auto* target = static_cast<DropTarget*>(data);
  return target->core->find_window(target->label);
}

json position(gint x, gint y) { return {{"x", x}, {"y", y}}; }

std::vector<std::string> paths_of(GtkSelectionData* data) {
  std::vector<std::string> paths;
  GStrvPtr uris(gtk_selection_data_get_uris(data));
  if (!uris) return paths;
  for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

// The idle source has to go first: the assignment wipes its id, and the callback would then still
// run against the fresh state.
void reset(DragState& drag) {
  if (drag.leave_source != 0) g_source_remove(drag.leave_source);
  drag = DragState{};
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                   gpointer data) {
  auto* target = static_cast<DropTarget*>(data);
  WindowRecord* w = record_of(data);
  if (w == nullptr) return FALSE;
  // Motion after a leave means that the pointer is over the view again, so the leave still waiting
  // in the idle queue is called off.
  if (w->drag.leave_source != 0) {
    g_source_remove(w->drag.leave_source);
    w->drag.leave_source = 0;
  }
  // The paths are requested once per drag. They arrive later in on_data_received, and the flag
  // keeps the motions in between from asking again.
  if (!w->drag.active) {
    w->drag.active = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  }
  // Motions before the paths have arrived send nothing, so the page sees drag-enter before the
  // first drag-over.
  if (w->drag.entered)
    target->core->emit_to(*w, "ll://drag-over", json{{"position", position(x, y)}}.dump());
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                      GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* target = static_cast<DropTarget*>(data);
  // This handler runs ahead of the widget's default one, and stopping the emission here keeps the
  // default from handling the same data.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  WindowRecord* w = record_of(data);
  if (w == nullptr) return;
  std::vector<std::string> paths = paths_of(selection);
  // Both on_motion and on_drop request data, and this flag tells their answers apart. A drop
  // without usable paths is finished as failed, but the page still gets its event, with an empty
  // list.
  if (w->drag.dropping) {
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    target->core->emit_to(*w, "ll://drop",
                          json{{"paths", paths}, {"position", position(x, y)}}.dump());
    reset(w->drag);
    return;
  }
  w->drag.paths = std::move(paths);
  if (w->drag.entered) return;
  w->drag.entered = true;
  target->core->emit_to(*w, "ll://drag-enter",
                        json{{"paths", w->drag.paths}, {"position", position(x, y)}}.dump());
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  g_signal_stop_emission_by_name(widget, "drag-leave");
  WindowRecord* w = record_of(data);
  // Once a drop is under way its state must survive until the data arrives, because
  // on_data_received reads the flag and does the reset itself.
  if (w == nullptr || w->drag.dropping) return;
  // GTK sends "drag-leave" just before "drag-drop": wait a turn to see which it was.
  if (w->drag.leave_source != 0) g_source_remove(w->drag.leave_source);
  w->drag.leave_source = g_idle_add(
      [](gpointer d) -> gboolean {
        WindowRecord* rec = record_of(d);
        if (rec == nullptr) return G_SOURCE_REMOVE;
        // Returning G_SOURCE_REMOVE already ends this source, so its id is cleared before reset
        // could remove it a second time.
        rec->drag.leave_source = 0;
        if (rec->drag.dropping) return G_SOURCE_REMOVE;
        // Read before reset clears it: a page that was never told of the enter is not told of the
        // leave.
        const bool entered = rec->drag.entered;
        reset(rec->drag);
        if (entered) static_cast<DropTarget*>(d)->core->emit_to(*rec, "ll://drag-leave", "null");
        return G_SOURCE_REMOVE;
      },
      data);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                 gpointer data) {
  WindowRecord* w = record_of(data);
  if (w == nullptr) return FALSE;
  if (w->drag.leave_source != 0) {
    g_source_remove(w->drag.leave_source);
    w->drag.leave_source = 0;
  }
  // Set before the request, so that the answer is taken as the drop and not as another hover.
  w->drag.dropping = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

}  // namespace

void connect_drag_and_drop(Core& core, WindowRecord& w) {
  // One target per window lives as long as the view; the view dies with its window.
  auto* target = new DropTarget{&core, w.config.label};
  g_object_set_data_full(G_OBJECT(w.view), "ll-drop-target", target,
                         [](gpointer d) { delete static_cast<DropTarget*>(d); });
  g_signal_connect(w.view, "drag-motion", G_CALLBACK(on_motion), target);
  g_signal_connect(w.view, "drag-data-received", G_CALLBACK(on_data_received), target);
  g_signal_connect(w.view, "drag-leave", G_CALLBACK(on_leave), target);
  g_signal_connect(w.view, "drag-drop", G_CALLBACK(on_drop), target);
}

}  // namespace ll::webview
