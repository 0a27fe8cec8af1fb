/*
 * Runs one service call of a page. The service name picks a handler, which reads its arguments
 * through Args, works through the ServiceHost interfaces and yields JSON or an error text. Dialog
 * operations take the answer callback along, because the user finishes later; the other handlers
 * return a result that run_plugin_call sends. Paths picked in an open or save dialog enter the
 * host's file scope, the same scope that write_text_file consults, so a page can write to a file
 * the user has just picked.
 */
#include "webview/plugin_calls.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>

namespace ll::webview {
namespace {

using nlohmann::json;
using Result = std::expected<json, std::string>;

// Reads the call's named arguments; the first bad one becomes the call's error text.
class Args {
 public:
  Args(const json& args, PluginCall call) : args_(args), call_(call) {}

  // Null counts as absent, and arguments that are not an object have no keys at all. The pointer
  // aims into the caller's JSON, so it is valid only as long as that is.
  const json* find(std::string_view key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() || it->is_null() ? nullptr : &*it;
  }
  std::expected<std::string, std::string> text(std::string_view key) const {
    const json* v = find(key);
    if (v == nullptr) return std::unexpected(bad(key, "missing required key " + std::string(key)));
    if (!v->is_string()) return std::unexpected(bad(key, "expected a string"));
    return v->get<std::string>();
  }
  // The fallback covers a missing or null key only; a value of the wrong type, such as 5 for a
  // title, is still an error.
  std::expected<std::string, std::string> text_or(std::string_view key,
                                                  std::string fallback) const {
    if (find(key) == nullptr) return fallback;
    return text(key);
  }
  std::expected<bool, std::string> flag(std::string_view key) const {
    const json* v = find(key);
    if (v == nullptr) return false;
    if (!v->is_boolean()) return std::unexpected(bad(key, "expected a boolean"));
    return v->get<bool>();
  }
  // One item that is not a string refuses the whole list, while an empty list is accepted and
  // gives an empty vector.
  std::expected<std::vector<std::string>, std::string> texts(std::string_view key) const {
    const json* v = find(key);
    if (v == nullptr) return std::unexpected(bad(key, "missing required key " + std::string(key)));
    if (!v->is_array()) return std::unexpected(bad(key, "expected a list of strings"));
    std::vector<std::string> out;
    for (const json& item : *v) {
      if (!item.is_string()) return std::unexpected(bad(key, "expected a list of strings"));
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  std::expected<std::vector<DialogFilter>, std::string> filters() const {
    std::vector<DialogFilter> out;
    const json* v = find("filters");
    if (v == nullptr) return out;
    // Every malformed shape gets the same text, so the checks below need not say which part was
    // wrong.
    auto wrong = [&] {
      return std::unexpected(bad("filters", "expected a list of {name, extensions}"));
    };
    if (!v->is_array()) return wrong();
    for (const json& f : *v) {
      // contains() must come before the lookup: operator[] on a const json object requires the key
      // to exist.
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string()) return wrong();
      DialogFilter filter{f["name"].get<std::string>(), {}};
      // Without "extensions" the filter keeps an empty list. A null here is refused, since
      // contains() sees the key, unlike find().
      if (f.contains("extensions")) {
        if (!f["extensions"].is_array()) return wrong();
        for (const json& e : f["extensions"]) {
          if (!e.is_string()) return wrong();
          filter.extensions.push_back(e.get<std::string>());
        }
      }
      out.push_back(std::move(filter));
    }
    return out;
  }
  std::expected<MessageOptions, std::string> message() const {
    MessageOptions options;
    auto message = text("message");
    if (!message) return std::unexpected(message.error());
    options.message = std::move(*message);
    auto title = text_or("title", "");
    if (!title) return std::unexpected(title.error());
    options.title = std::move(*title);
    auto kind = text_or("kind", "info");
    if (!kind) return std::unexpected(kind.error());
    // Exact, lower-case names only: "Warning" is refused rather than shown as info.
    if (*kind == "warning")
      options.kind = MessageKind::warning;
    else if (*kind == "error")
      options.kind = MessageKind::error;
    else if (*kind == "info")
      options.kind = MessageKind::info;
    else
      return std::unexpected(bad("kind", "expected \"info\", \"warning\" or \"error\""));
    return options;
  }

 private:
  // For example, write_text_file without a path gives: invalid args `path` for command
  // `write_text_file`: missing required key path.
  std::string bad(std::string_view key, const std::string& reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(call_.operation) +
           "`: " + reason;
  }
  // A reference, so the JSON must outlive this object. The dialog callbacks therefore capture
  // options or flags, never the Args.
  const json& args_;
  PluginCall call_;
};

// The scope check comes before the stream is opened, because opening with trunc already empties an
// existing file.
Result write_text_file(FileScope& scope, const std::string& path, const std::string& contents) {
  if (!scope.is_allowed(path)) return std::unexpected("Access to " + path + " is not allowed");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the buffer, so a failure that shows only then, such as a full disk, still
  // reaches the check below instead of being lost in the destructor.
  if (out) out.close();
  if (!out) return std::unexpected("Cannot write " + path + ": " + std::strerror(errno));
  return json(nullptr);
}

// The fields that the open and save dialogs share.
std::expected<SaveDialogOptions, std::string> save_options(const Args& args) {
  auto filters = args.filters();
  if (!filters) return std::unexpected(filters.error());
  auto title = args.text_or("title", "");
  if (!title) return std::unexpected(title.error());
  auto default_path = args.text_or("defaultPath", "");
  if (!default_path) return std::unexpected(default_path.error());
  // Filled by position, so the order must follow the struct's fields. Title and default path are
  // both strings: swapping them would still compile.
  return SaveDialogOptions{std::move(*filters), std::move(*title), std::move(*default_path)};
}

// Reads its two flags and leaves the rest to save_options; the first failure in that order is the
// one reported.
std::expected<OpenDialogOptions, std::string> open_options(const Args& args) {
  auto multiple = args.flag("multiple");
  if (!multiple) return std::unexpected(multiple.error());
  auto directory = args.flag("directory");
  if (!directory) return std::unexpected(directory.error());
  auto common = save_options(args);
  if (!common) return std::unexpected(common.error());
  return OpenDialogOptions{*multiple, *directory, std::move(common->filters),
                           std::move(common->title), std::move(common->default_path)};
}

// Starts a dialog; its answer comes when the user is done.
bool run_dialog(ServiceHost& host, std::string_view op, const Args& args, std::string_view label,
                const Answer& answer) {
  if (op == "open") {
    auto options = open_options(args);
    // A bad argument is answered here and returns true: the operation exists, so false would
    // wrongly tell the caller that nobody has answered.
    if (!options) return answer(std::unexpected(options.error())), true;
    // Copied out because options is a local that may be gone when the callback runs. The host is
    // captured by reference and must outlive the dialog.
    const bool multiple = options->multiple;
    host.dialogs().open(label, *options,
                        [&host, multiple, answer](std::vector<std::string> picked) {
                          // Cancelling gives null even when several files were asked for, and this
                          // return keeps front() below from running on an empty list.
                          if (picked.empty()) return answer(json(nullptr));
                          // The paths are admitted before the answer goes out, so a write that the
                          // page sends on receiving it already finds them in the scope.
                          for (const std::string& p : picked) host.file_scope().allow_path(p);
                          answer(multiple ? json(picked) : json(picked.front()));
                        });
    return true;
  }
  if (op == "save") {
    auto options = save_options(args);
    if (!options) return answer(std::unexpected(options.error())), true;
    host.dialogs().save(label, *options, [&host, answer](std::optional<std::string> picked) {
      if (!picked) return answer(json(nullptr));
      host.file_scope().allow_path(*picked);
      answer(json(*picked));
    });
    return true;
  }
  // Unknown operations leave before the arguments are read, so they give false and not an error
  // about a missing message.
  if (op != "message" && op != "confirm") return false;
  auto options = args.message();
  if (!options) return answer(std::unexpected(options.error())), true;
  if (op == "message")
    host.dialogs().message(label, *options, [answer] { answer(json(nullptr)); });
  else
    host.dialogs().confirm(label, *options, [answer](bool yes) { answer(json(yes)); });
  return true;
}

// The result has two levels: nullopt means that there is no such operation, while an error inside
// the Result means that the operation exists but failed.
std::optional<Result> run_opener(ServiceHost& host, std::string_view op, const Args& args) {
  auto to_result = [](std::expected<void, std::string> done) -> Result {
    if (!done) return std::unexpected(done.error());
    return json(nullptr);
  };
  if (op == "open_url") {
    auto url = args.text("url");
    if (!url) return std::unexpected(url.error());
    // The link patterns see the text exactly as the page sent it, and the same text goes to the
    // opener.
    if (!is_link_allowed(host.link_scope(), *url))
      return std::unexpected("Not allowed to open url " + *url);
    return to_result(host.opener().open_uri(*url));
  }
  if (op == "reveal_item_in_dir") {
    auto path = args.text("path");
    if (!path) return std::unexpected(path.error());
    if (!std::filesystem::path(*path).is_absolute())
      return std::unexpected("Not an absolute path: " + *path);
    return to_result(host.opener().reveal(*path));
  }
  return std::nullopt;
}

std::optional<Result> run_path(ServiceHost& host, std::string_view op, const Args& args) {
  if (op == "resolve_directory") {
    auto kind = args.text("directory");
    if (!kind) return std::unexpected(kind.error());
    auto dir = resolve_directory(host.directories(), *kind);
    if (!dir) return std::unexpected(dir.error());
    return json(*dir);
  }
  if (op == "join") {
    auto parts = args.texts("paths");
    if (!parts) return std::unexpected(parts.error());
    std::filesystem::path joined;
    // The /= operator adds separators but does not fold "..": "a" and "b" give "a/b". An absolute
    // part replaces what came before, so "a" and "/b" give "/b". No parts give an empty string.
    for (const std::string& part : *parts) joined /= part;
    return json(joined.string());
  }
  return std::nullopt;
}

std::optional<Result> run_event(ServiceHost& host, std::string_view op, const Args& args,
                                std::string_view label) {
  // Checked first, so that an unknown operation gives nullopt rather than a complaint about a
  // missing event.
  if (op != "listen" && op != "unlisten") return std::nullopt;
  auto event = args.text("event");
  if (!event) return std::unexpected(event.error());
  if (op == "listen") return json(host.listen(label, *event));
  const json* id = args.find("id");
  // Args has no integer reader, so the type is checked here; get<int> below would throw on a
  // string.
  if (id == nullptr || !id->is_number_integer())
    return std::unexpected("invalid args `id` for command `unlisten`: expected an integer");
  host.unlisten(label, *event, id->get<int>());
  return json(nullptr);
}

std::optional<Result> run_fs(ServiceHost& host, std::string_view op, const Args& args) {
  if (op != "write_text_file") return std::nullopt;
  auto path = args.text("path");
  if (!path) return std::unexpected(path.error());
  auto contents = args.text("contents");
  if (!contents) return std::unexpected(contents.error());
  return write_text_file(host.file_scope(), *path, *contents);
}

}  // namespace

std::expected<std::string, std::string> resolve_directory(const ScopeDirectories& dirs,
                                                          std::string_view kind) {
  const std::filesystem::path* dir = nullptr;
  if (kind == "Desktop")
    dir = &dirs.desktop;
  else if (kind == "Document")
    dir = &dirs.document;
  else if (kind == "Download")
    dir = &dirs.download;
  else if (kind == "Home")
    dir = &dirs.home;
  // Kinds are case-sensitive, so "home" is unknown. A known kind whose path is empty gets the
  // other error, "No Home directory" for example.
  if (dir == nullptr) return std::unexpected("Unknown directory " + std::string(kind));
  if (dir->empty()) return std::unexpected("No " + std::string(kind) + " directory");
  return dir->string();
}

bool run_plugin_call(ServiceHost& host, PluginCall call, const json& raw_args,
                     std::string_view window_label, Answer answer) {
  const Args args(raw_args, call);
  const std::string_view op = call.operation;
  const std::string_view service = call.service;
  const bool is_plugin = service == "dialog" || service == "opener" || service == "fs";
  // Only these three services depend on has_plugin; path, event and window are served without
  // asking it.
  if (is_plugin && !host.has_plugin(service)) return false;
  // Dialogs leave here because they answer by themselves, possibly after this function has
  // returned.
  if (service == "dialog") return run_dialog(host, op, args, window_label, answer);

  std::optional<Result> result;
  if (service == "opener")
    result = run_opener(host, op, args);
  else if (service == "fs")
    result = run_fs(host, op, args);
  else if (service == "path")
    result = run_path(host, op, args);
  else if (service == "event")
    result = run_event(host, op, args, window_label);
  else if (service == "window") {
    // Without a label the call acts on the window it came from.
    auto label = args.text_or("label", std::string(window_label));
    if (!label)
      result = std::unexpected(label.error());
    else
      result = host.window_call(*label, op);
  }
  // Still empty when the service or its operation is unknown. Returning before the dereference
  // leaves answer uncalled, as the caller expects with false.
  if (!result) return false;
  answer(std::move(*result));
  return true;
}

}  // namespace ll::webview
