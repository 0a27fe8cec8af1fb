// Start-up cost, run by hand under a display (see run.sh): the time from process start to the
// main page's first bridge call, and the memory of the idle application (the process and its
// web processes) once the hand-off is done.
//   bench_startup          Ledgerloom itself
//   bench_startup --bare   a bare WebKitGTK window whose page posts one message: the floor
// Prints one line "first_call_ms=… idle_rss_kib=… (own=…)" and ends.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "shell/run.hpp"

namespace {

// Milliseconds since this process was started by the kernel.
double ms_since_process_start() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) rest >> field;  // field 22: start time in clock ticks
  const double start_s = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - start_s) *
         1000;
}

long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

pid_t parent_of(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string state;
  pid_t ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

// This process plus its direct children (WebKit's web and network processes).
long tree_rss_kib() {
  long total = rss_kib(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (parent_of(name) == getpid()) total += rss_kib(std::stoi(name));
  }
  return total;
}

double g_first_call_ms = -1;

// Reports once the app has been idle for a while, then ends the process.
void report_later(int seconds) {
  std::thread([seconds] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::printf("first_call_ms=%.1f idle_rss_kib=%ld (own=%ld)\n", g_first_call_ms, tree_rss_kib(),
                rss_kib(getpid()));
    std::fflush(stdout);
    std::_Exit(g_first_call_ms < 0 ? 1 : 0);
  }).detach();
}

int run_bare() {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::ll",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                     if (g_first_call_ms < 0) g_first_call_ms = ms_since_process_start();
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, "ll");
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
  webkit_web_view_load_html(
      WEBKIT_WEB_VIEW(view),
      "<div id=root></div><script>webkit.messageHandlers.ll.postMessage('x')</script>",
      "about:blank");
  gtk_widget_show_all(window);
  report_later(7);
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return run_bare();
  ll::shell::RunOptions options;
  options.on_page_call = [](std::string_view window, std::string_view) {
    if (window == "main" && g_first_call_ms < 0) g_first_call_ms = ms_since_process_start();
  };
  report_later(7);  // the hand-off is at 4 s; measure the settled application after it
  ll::shell::run(options);
}
