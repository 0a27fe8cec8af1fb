// The framework services that a page calls ("plugin:<service>|<operation>"), written against
// the host's interfaces so that they run without GTK.
#pragma once
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview/permissions.hpp"
#include "webview/scope.hpp"
#include "webview/services.hpp"

namespace ll::webview {

using Answer = std::function<void(std::expected<nlohmann::json, std::string>)>;

// What the services need of the running application. Called on the main thread.
class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  [[nodiscard]] virtual bool has_plugin(std::string_view service) const = 0;
  virtual DialogBackend& dialogs() = 0;
  virtual SystemOpener& opener() = 0;
  virtual FileScope& file_scope() = 0;
  [[nodiscard]] virtual const std::vector<std::string>& link_scope() const = 0;
  [[nodiscard]] virtual const ScopeDirectories& directories() const = 0;
  // A window operation by its operation name ("minimize", "is_visible", …); the answer is
  // null or a boolean. Fails with "Window <label> not found"; unknown operations give none.
  [[nodiscard]] virtual std::optional<std::expected<nlohmann::json, std::string>> window_call(
      std::string_view label, std::string_view operation) = 0;
  virtual int listen(std::string_view window_label, const std::string& event) = 0;
  virtual void unlisten(std::string_view window_label, const std::string& event, int id) = 0;
};

// Runs one permitted call and answers it exactly once through `answer` (maybe later, for
// dialogs). Returns false, without answering, when no service has this operation.
[[nodiscard]] bool run_plugin_call(ServiceHost& host, PluginCall call, const nlohmann::json& args,
                                   std::string_view window_label, Answer answer);

// The folder of a kind: "Desktop", "Document", "Download" or "Home".
[[nodiscard]] std::expected<std::string, std::string> resolve_directory(
    const ScopeDirectories& dirs, std::string_view kind);

}  // namespace ll::webview
