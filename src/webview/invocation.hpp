// A page's call of a named command, as the web-view layer hands it to the application.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ll::webview {

// Copyable handle to the running application. Thread-safe.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends an event with an already serialised JSON payload to every window, in order
  // (through the main-thread queue). A failed delivery is dropped.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

// The one-shot answer channel of a call. Either method may be called from any thread,
// exactly once; the answer travels through the main-thread queue behind earlier events.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(std::string value_json) = 0;  // serialised JSON value
  virtual void reject(std::string error_text) = 0;   // the page receives it as a plain string
};

struct Invocation {
  std::string name;                  // the command name, as sent
  nlohmann::json args;               // the JSON object of named arguments
  std::string window_label;          // the calling window
  std::shared_ptr<AppHandle> app;    // lets a body emit events
  std::unique_ptr<Responder> reply;  // answer exactly once
};

// The application's command handler: true when it took the call, false when it declines
// the name (it then leaves `reply` unanswered and the layer rejects the call with
// "Command <name> not found").
using CommandHandler = std::function<bool(Invocation&& call)>;

}  // namespace ll::webview
