// bridge.js, embedded at build time. The assembler finds it through the -I of src/ that
// every module compiles with.
#include <cstdint>
#include <string_view>

#include "webview/gtk/core.hpp"

asm(R"(
  .section .rodata
  .balign 16
  .global ll_bridge_js
  .hidden ll_bridge_js
ll_bridge_js:
  .incbin "webview/bridge.js"
ll_bridge_js_end:
  .byte 0
  .balign 8
  .global ll_bridge_js_size
  .hidden ll_bridge_js_size
ll_bridge_js_size:
  .quad ll_bridge_js_end - ll_bridge_js
  .previous
)");

extern "C" const char ll_bridge_js[];
extern "C" const std::uint64_t ll_bridge_js_size;

namespace ll::webview {

std::string_view bridge_script() {
  return {ll_bridge_js, static_cast<std::size_t>(ll_bridge_js_size)};
}

}  // namespace ll::webview
