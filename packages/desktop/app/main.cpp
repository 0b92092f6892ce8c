// The desktop program. Until the process entry with its modes and deep links
// arrives, it opens the window on the sign-in page; signed in, it shows the
// workbench frame. Without a usable service it shows the start page, which
// says why.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "api/endpoints.hpp"
#include "api/transport.hpp"
#include "desktop/app_icon.hpp"
#include "desktop/platform/window.hpp"
#include "desktop/shell/app.hpp"
#include "desktop/start_page.hpp"
#include "reactive/root.hpp"
#include "ui/console/auth.hpp"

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

// The service this run talks to: TARNO_SERVICE_ORIGIN when it is set (make run
// sets it to the local service it starts), otherwise the origin built in.
std::string service_origin() {
  if (const char* chosen = std::getenv("TARNO_SERVICE_ORIGIN"); chosen && *chosen) return chosen;
  return std::string(tarno::api::built_in_service_origin());
}

// Asks the service for its realtime address, a call that needs no session.
tarno::reactive::Future<ServiceReach> probe_service() {
  auto [promise, future] = tarno::reactive::make_promise<ServiceReach>();
  tarno::api::realtime_ws_url([promise](tarno::api::CallResult<std::string> answer) {
    promise.resolve(answer ? ServiceReach{true, {}}
                           : ServiceReach{false, answer.error().display_text()});
  });
  return std::move(future);
}

StartPageProps start_page_props() {
  StartPageProps props;
  props.origin = service_origin();
  if (!props.origin.empty()) {
    if (auto configured = tarno::api::configure_transport({.origin = props.origin}); !configured)
      props.refused = configured.error();
  }
  props.probe = &probe_service;
  return props;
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
  const auto props = start_page_props();
  if (props.origin.empty() || !props.refused.empty()) {
    root.render(tarno::reactive::component(start_page, props));
  } else {
    root.render(tarno::reactive::component(shell::app, shell::AppProps{props.origin}));
  }
  (*window)->run();
  return 0;
}
