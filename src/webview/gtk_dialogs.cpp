// Native dialogs, all asynchronous: the main loop keeps running while they are open.
#include <filesystem>
#include <utility>

#include "webview/gtk/core.hpp"
#include "webview/gtk/raii.hpp"

namespace ll::webview {
namespace {

using gtk::GCharPtr;
using gtk::GFilenameList;

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const DialogFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) {
      // Handled apart because the general form would give "*.*", which misses names without a dot.
      if (ext == "*") {
        gtk_file_filter_add_pattern(filter, "*");
        continue;
      }
      // Match the extension in any letter case.
      std::string pattern = "*.";
      // "mp3" becomes "*.[mM][pP]3": letters turn into a two-case set, and characters without case
      // are added as they are.
      for (char c : ext) {
        const auto lower = static_cast<char>(g_ascii_tolower(c));
        const auto upper = static_cast<char>(g_ascii_toupper(c));
        if (lower == upper)
          pattern += c;
        else
          pattern += std::string("[") + lower + upper + "]";
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating ref
  }
}

// The caller owns both the list and its strings, so they are copied out before the holder frees
// them. No selection gives an empty vector.
std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GFilenameList names(gtk_file_chooser_get_filenames(chooser));
  for (GSList* it = names.get(); it != nullptr; it = it->next)
    out.emplace_back(static_cast<const char*>(it->data));
  return out;
}

// Each method only builds and shows its dialog, then returns; the callback runs later from the
// "response" signal on the main thread. The options are read before returning, and just the
// callback is kept.
class GtkDialogs final : public DialogBackend {
 public:
  explicit GtkDialogs(Core& core) : core_(core) {}

  // Cancelling reports an empty vector, so the caller needs no separate cancel signal.
  void open(std::string_view label, const OpenDialogOptions& o,
            std::function<void(std::vector<std::string>)> done) override {
    const auto action =
        o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    // The new object's reference belongs to this code, unlike a widget's floating one, and show's
    // handler drops it. A null title or button label selects GTK's default.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        o.title.empty() ? nullptr : o.title.c_str(), parent(label), action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, o.multiple);
    add_filters(chooser, o.filters);
    if (!o.default_path.empty())
      gtk_file_chooser_set_current_folder(chooser, o.default_path.c_str());
    show(dialog, [done = std::move(done)](GtkNativeDialog* d, gint response) {
      done(response == GTK_RESPONSE_ACCEPT ? chosen_files(GTK_FILE_CHOOSER(d))
                                           : std::vector<std::string>{});
    });
  }

  void save(std::string_view label, const SaveDialogOptions& o,
            std::function<void(std::optional<std::string>)> done) override {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(o.title.empty() ? nullptr : o.title.c_str(), parent(label),
                                    GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    // GTK asks about an existing file itself, so an accepted name has already been confirmed.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, o.filters);
    if (!o.default_path.empty()) {
      // "/home/user/report.csv" opens in /home/user with report.csv filled in. A relative
      // "out/report.csv" supplies only the name, as its folder has no fixed meaning here.
      const std::filesystem::path proposed(o.default_path);
      if (proposed.has_parent_path() && proposed.is_absolute())
        gtk_file_chooser_set_current_folder(chooser, proposed.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, proposed.filename().c_str());
    }
    show(dialog, [done = std::move(done)](GtkNativeDialog* d, gint response) {
      if (response != GTK_RESPONSE_ACCEPT) return done(std::nullopt);
      // The name is null when the choice has no local path, which is then reported like a cancel.
      GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
      done(name ? std::optional<std::string>(name.get()) : std::nullopt);
    });
  }

  void message(std::string_view label, const MessageOptions& o,
               std::function<void()> done) override {
    ask(label, o, GTK_BUTTONS_OK, [done = std::move(done)](gint) { done(); });
  }

  // Only OK counts as yes; Cancel, Escape and closing the box all give false.
  void confirm(std::string_view label, const MessageOptions& o,
               std::function<void(bool)> done) override {
    ask(label, o, GTK_BUTTONS_OK_CANCEL,
        [done = std::move(done)](gint response) { done(response == GTK_RESPONSE_OK); });
  }

 private:
  // A null parent is valid for GTK, so a dialog asked for by a window that is gone still opens,
  // just unattached.
  GtkWindow* parent(std::string_view label) {
    WindowRecord* w = core_.find_window(label);
    return w != nullptr ? w->window : nullptr;
  }

  using Finish = std::function<void(GtkNativeDialog*, gint)>;
  // The signal takes a plain function and one pointer, so the callback lives on the heap and is
  // deleted by the closure's destroy notify when the handler is disconnected.
  static void show(GtkFileChooserNative* dialog, Finish finish) {
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
          (*static_cast<Finish*>(data))(d, response);
          // Has to come after the callback, which still reads the chosen names from the dialog.
          g_object_unref(d);  // the reference taken at creation
        }),
        new Finish(std::move(finish)),
        [](gpointer data, GClosure*) { delete static_cast<Finish*>(data); }, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  using Reply = std::function<void(gint)>;
  void ask(std::string_view label, const MessageOptions& o, GtkButtonsType buttons, Reply reply) {
    GtkMessageType type = GTK_MESSAGE_INFO;
    if (o.kind == MessageKind::warning) type = GTK_MESSAGE_WARNING;
    if (o.kind == MessageKind::error) type = GTK_MESSAGE_ERROR;
    // Comes last so that it overrides the kind: a confirmation marked as an error is still shown
    // as a question.
    if (buttons == GTK_BUTTONS_OK_CANCEL) type = GTK_MESSAGE_QUESTION;
    // "%s": the text is shown as it stands, never read as a format or as markup.
    GtkWidget* box = gtk_message_dialog_new(parent(label), GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                            buttons, "%s", o.message.c_str());
    gtk_window_set_title(GTK_WINDOW(box),
                         o.title.empty() ? core_.config.product_name.c_str() : o.title.c_str());
    g_signal_connect_data(
        box, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
          auto* r = static_cast<Reply*>(data);
          // Moved to a local so the callback no longer depends on the box, which is destroyed
          // before it runs. The emptied slot makes a repeated response do nothing.
          Reply run = std::move(*r);
          *r = nullptr;
          gtk_widget_destroy(GTK_WIDGET(d));
          if (run) run(response);
        }),
        new Reply(std::move(reply)),
        [](gpointer data, GClosure*) { delete static_cast<Reply*>(data); }, GConnectFlags(0));
    gtk_widget_show(box);
  }

  Core& core_;
};

}  // namespace

// The backend keeps a plain reference to the Core, which owns it through its settings, so there is
// no ownership cycle. The Core must outlive it.
std::shared_ptr<DialogBackend> make_gtk_dialogs(Core& core) {
  return std::make_shared<GtkDialogs>(core);
}

}  // namespace ll::webview
