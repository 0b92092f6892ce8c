#include "desktop/entry/desktop_mode.hpp"

#include <malloc.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/endpoints.hpp"
#include "api/transport.hpp"
#include "desktop/app_icon.hpp"
#include "desktop/desktop_intent/desktop_intent.hpp"
#include "desktop/entry/desktop_entrypoint.hpp"
#include "desktop/entry/desktop_hooks.hpp"
#include "desktop/entry/log_output.hpp"
#include "desktop/recovery_review/review_session.hpp"
#include "desktop/shell/app.hpp"
#include "desktop/shell/system_browser.hpp"
#include "desktop/start_page.hpp"
#include "desktop/station_page/station_page_services.hpp"
#include "reactive/root.hpp"
#include "station/supervisor/station_supervisor.hpp"

namespace tarno::desktop::entry {
namespace {

// The service this run talks to: TARNO_SERVICE_ORIGIN when it is set (make run sets it to the
// local service it starts), otherwise the origin built in.
std::string chosen_service_origin() {
  if (const char* chosen = std::getenv("TARNO_SERVICE_ORIGIN"); chosen && *chosen) return chosen;
  return std::string(api::built_in_service_origin());
}

// Asks the service for its realtime address, a call that needs no session.
reactive::Future<ServiceReach> probe_service() {
  auto [promise, future] = reactive::make_promise<ServiceReach>();
  api::realtime_ws_url([promise](api::CallResult<std::string> answer) {
    promise.resolve(answer ? ServiceReach{true, {}}
                           : ServiceReach{false, answer.error().display_text()});
  });
  return std::move(future);
}

long long realtime_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

}  // namespace

std::vector<std::string> forwarded_links(std::span<const std::string_view> arguments) {
  std::vector<std::string> links;
  for (const std::string_view argument : arguments) {
    if (desktop_intent::is_startup_deep_link(argument)) links.emplace_back(argument);
  }
  return links;
}

platform::WindowConfig main_window_config(std::vector<std::string> forward_urls) {
  platform::WindowConfig config;
  config.title = "Tarno Chat";
  config.width = 1180;
  config.height = 820;
  config.min_width = 960;
  config.min_height = 640;
  config.icon = draw_app_icon();
  const auto enqueue = [](std::string_view url) { desktop_intent::enqueue_url(url); };
  config.navigation_hook = navigation_hook(enqueue);
  config.open_urls_hook = open_urls_hook(enqueue);
  config.application_id = std::string(application_id);
  config.forward_urls = std::move(forward_urls);
  return config;
}

int run_desktop_mode(int argc, char** argv) {
  desktop_intent::capture_startup_arguments(argc, argv);
  install_log_output();
  const auto arguments = arguments_after_program(argc, argv);
  // --print-first-paint: print the wall-clock time of the first paint (for the start-up
  // measurement script).
  bool print_first_paint = false;
  for (const std::string_view argument : arguments)
    if (argument == "--print-first-paint") print_first_paint = true;
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::fprintf(stderr,
                 "tarno-chat: no display: DISPLAY is not set. Run it inside a desktop session, "
                 "or under a virtual one: xvfb-run -a dbus-run-session -- %s\n",
                 argv[0]);
    return 1;
  }

  StartPageProps start;
  start.origin = chosen_service_origin();
  if (!start.origin.empty()) {
    if (auto configured = api::configure_transport({.origin = start.origin}); !configured)
      start.refused = configured.error();
  }
  start.probe = &probe_service;
  shell::set_service_origin(start.origin);
  // Before anything could make the Station supervisor, so that it asks the owner here.
  station::install_desktop_owner_reviews(recovery_review::desktop_owner_reviews());

  auto window = platform::Window::open(main_window_config(forwarded_links(arguments)));
  if (!window) {
    // The first instance has the links now.
    if (window.error().kind == platform::PlatformError::Kind::already_running) return 0;
    std::fprintf(stderr, "tarno-chat: %s\n", window.error().message.c_str());
    return 1;
  }
  station_page::install_folder_picker(
      [window = window->get()](std::string title,
                               std::function<void(std::optional<std::filesystem::path>)> done) {
        window->choose_folder(std::move(title),
                              [done = std::move(done)](std::optional<std::string> chosen) {
                                if (chosen) done(std::filesystem::path(*chosen));
                                else done(std::nullopt);
                              });
      });
  (*window)->on_first_paint([print_first_paint] {
    if (print_first_paint) {
      std::printf("first_paint_realtime_ns=%lld\n", realtime_ns());
      std::fflush(stdout);
    }
    // Starting up leaves free heap pages behind (GTK's and WebKit's set-up, the first page's
    // edits); the window then mostly idles, so give them back once.
    malloc_trim(0);
  });
  reactive::Root root((*window)->renderer(), (*window)->dispatcher(), (*window)->timers());
  if (start.origin.empty() || !start.refused.empty()) {
    root.render(reactive::component(start_page, start));
  } else {
    root.render(reactive::component(shell::app, shell::AppProps{start.origin}));
  }
  (*window)->run();
  return 0;
}

}  // namespace tarno::desktop::entry
