// Owning handles for GLib, GObject and WebKit values, so every path releases what it took.
#pragma once
#include <memory>

#include <gio/gio.h>
#include <glib.h>

namespace ll::webview::gtk {

// unique_ptr skips its deleter for a null pointer, so none of these deleters tests for null.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
struct GStrvFree {
  void operator()(gchar** strv) const { g_strfreev(strv); }
};
struct GVariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
// Frees the nodes and the strings they hold, so it fits only lists whose elements were allocated
// by GLib.
struct GSListFree {
  void operator()(GSList* list) const { g_slist_free_full(list, g_free); }
};

// Wrapping a pointer adopts a reference the caller already owns. A borrowed pointer needs its own
// reference first, or the release is one too many.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using GFilenameList = std::unique_ptr<GSList, GSListFree>;

}  // namespace ll::webview::gtk
