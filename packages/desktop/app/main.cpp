// The desktop program. Until the process entry with its modes and deep links
// arrives, it opens the window and shows the demo page.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "desktop/app_icon.hpp"
#include "desktop/demo_page.hpp"
#include "desktop/platform/window.hpp"
#include "reactive/root.hpp"

namespace {

using namespace tarno::desktop;

platform::WindowConfig main_window_config() {
  platform::WindowConfig config;
  config.title = "Tarno Chat";
  config.width = 1180;
  config.height = 820;
  config.min_width = 960;
  config.min_height = 640;
  config.icon = draw_app_icon();
  config.navigation_hook = platform::deep_link_hook([](std::string url) {
    std::fprintf(stderr, "tarno-chat: deep link received (%zu bytes); handling arrives later\n",
                 url.size());
  });
  config.open_urls_hook = [](std::vector<std::string> urls) {
    std::fprintf(stderr, "tarno-chat: %zu URLs opened with the application\n", urls.size());
  };
  return config;
}

long long realtime_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  // --print-first-paint: print the wall-clock time of the first paint (for
  // the start-up measurement script).
  bool print_first_paint = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--print-first-paint") == 0) print_first_paint = true;
  }
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::fprintf(stderr,
                 "tarno-chat: no display: DISPLAY is not set. Run it inside a desktop session, "
                 "or under a virtual one: xvfb-run -a dbus-run-session -- %s\n",
                 argv[0]);
    return 1;
  }
  auto window = platform::Window::open(main_window_config());
  if (!window) {
    std::fprintf(stderr, "tarno-chat: %s\n", window.error().message.c_str());
    return 1;
  }
  if (print_first_paint) {
    (*window)->on_first_paint([] {
      std::printf("first_paint_realtime_ns=%lld\n", realtime_ns());
      std::fflush(stdout);
    });
  }
  tarno::reactive::Root root((*window)->renderer(), (*window)->dispatcher(), (*window)->timers());
  root.render(tarno::reactive::component(demo_page));
  (*window)->run();
  return 0;
}
