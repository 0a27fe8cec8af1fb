// The one way a command reports to the page while it runs: named events with a JSON payload.
#pragma once
#include <string>
#include <string_view>

namespace ll {

class Emitter {
 public:
  virtual ~Emitter() = default;
  // Sends `payload_json` (already serialised JSON text) to every window as event `event`.
  // Thread-safe; never blocks on the page; a failed emission is dropped silently.
  // Events from one thread arrive in the order they were emitted.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace ll
