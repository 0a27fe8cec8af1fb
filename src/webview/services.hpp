// The platform behind the framework services, as interfaces: the GTK implementations are
// the defaults, and tests or the automation build put their own in their place.
#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ll::webview {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct OpenDialogOptions {
  bool multiple = false;
  bool directory = false;  // pick folders instead of files
  std::vector<DialogFilter> filters;
  std::string title;
  std::string default_path;
};

struct SaveDialogOptions {
  std::vector<DialogFilter> filters;
  std::string title;
  std::string default_path;  // a proposed file name, or a path
};

enum class MessageKind { info, warning, error };

struct MessageOptions {
  std::string message;  // shown as plain text
  std::string title;
  MessageKind kind = MessageKind::info;
};

// Native dialogs. Every method is called on the main thread, returns at once, and calls
// its callback exactly once on the main thread when the user is done.
class DialogBackend {
 public:
  virtual ~DialogBackend() = default;
  // An empty list: cancelled.
  virtual void open(std::string_view window_label, const OpenDialogOptions& options,
                    std::function<void(std::vector<std::string>)> done) = 0;
  virtual void save(std::string_view window_label, const SaveDialogOptions& options,
                    std::function<void(std::optional<std::string>)> done) = 0;
  virtual void message(std::string_view window_label, const MessageOptions& options,
                       std::function<void()> done) = 0;
  virtual void confirm(std::string_view window_label, const MessageOptions& options,
                       std::function<void(bool)> done) = 0;
};

// Hands addresses and files to the desktop. Called on the main thread, after the scope
// checks; errors are the system's text.
class SystemOpener {
 public:
  virtual ~SystemOpener() = default;
  virtual std::expected<void, std::string> open_uri(const std::string& uri) = 0;
  // Shows the file selected in the file manager, else opens its folder.
  virtual std::expected<void, std::string> reveal(const std::string& path) = 0;
};

}  // namespace ll::webview
