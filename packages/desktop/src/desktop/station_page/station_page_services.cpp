/*
 * Supplies the live implementations behind the Station page's services. Flag and member requests
 * go through ui::fetch, while the capability and model checks run as coroutines on a separate
 * runtime and report through a future. Failures reach the page as error values with a message. The
 * folder picker is a process-wide slot behind a mutex, filled by install_folder_picker and looked
 * up at each use, so the services may be built before it is installed.
 */
#include "desktop/station_page/station_page_services.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <mutex>

#include "api/endpoints.hpp"
#include "api/session.hpp"
#include "runtime/runtime.hpp"
#include "station/config/config_file.hpp"
#include "station/runner/readiness_probes.hpp"
#include "ui/api_call.hpp"

namespace tarno::desktop::station_page {

namespace asio = boost::asio;

namespace {

// The probes' own runtime: they wait on processes and sockets, never on the UI thread.
runtime::Runtime& probe_runtime() {
  // Built on first use and shared by all later probes; the language makes this initialisation
  // thread-safe.
  static runtime::Runtime instance(1);
  return instance;
}

std::mutex& picker_mutex() {
  static std::mutex m;
  return m;
}
FolderPicker& installed_picker() {
  static FolderPicker picker;
  return picker;
}

// T must be an expected whose error can be built from std::unexpected<std::string>, because the
// catch below turns an exception into such a value.
template <class T>
reactive::Future<T> on_probe_runtime(std::function<asio::awaitable<T>()> work) {
  auto [promise, future] = reactive::make_promise<T>();
  // The spawned coroutine owns both the work and the promise, so they outlive this function. Being
  // detached, it has no other way to report than the promise.
  asio::co_spawn(
      probe_runtime().executor(),
      [work = std::move(work), promise = std::move(promise)]() mutable -> asio::awaitable<void> {
        try {
          promise.resolve(co_await work());
        } catch (const std::exception& e) {
          promise.resolve(T(std::unexpected(std::string(e.what()))));
        }
      },
      asio::detached);
  // A structured binding is not moved implicitly on return, so the move is spelled out.
  return std::move(future);
}

}  // namespace

chat_runner::providers::LocalCapabilityHealth without_window_helper(
    chat_runner::providers::LocalCapabilityHealth health) {
  for (auto* status : {&health.window_observation, &health.window_control}) {
    // A status that is already not ready keeps its own code and message, which name an earlier
    // obstacle.
    if (!status->ready) continue;
    status->ready = false;
    status->state_code = 1;  // needs setup
    status->message = "Install the signed accessibility helper to use window tools";
  }
  return health;
}

void install_folder_picker(FolderPicker picker) {
  std::lock_guard lock(picker_mutex());
  installed_picker() = std::move(picker);
}

StationPageServices StationPageServices::live() {
  StationPageServices services;
  services.rollout = [](const api::Session& session) {
    auto [promise, future] = reactive::make_promise<RolloutResult>();
    ui::fetch(api::chat_feature_flags, session.token())
        .then([promise = std::move(promise)](
                  api::CallResult<std::vector<api::FeatureFlagView>> answer) mutable {
          // The promise is resolved on this path too, or the page would wait forever for an
          // answer.
          if (!answer) {
            promise.resolve(
                std::unexpected("load Station rollout flags: " + answer.error().display_text()));
            return;
          }
          std::vector<station::RolloutFlag> flags;
          for (const auto& flag : *answer) flags.push_back({flag.key, flag.enabled});
          promise.resolve(station::advanced_rollout_from(flags));
        });
    return std::move(future);
  };
  services.members = [](const api::Session& session) {
    return ui::fetch(api::list_members, session.token());
  };
  services.local_config = [] { return station::local_config(); };
  services.capability_health = [](std::vector<std::string> origins) {
    return on_probe_runtime<CapabilityHealthResult>(
        [origins = std::move(origins)]() -> asio::awaitable<CapabilityHealthResult> {
          auto health = co_await station::local_capability_health(origins);
          if (!health) co_return std::unexpected(health.error().message);
#if defined(__linux__)
          // The desktop pins no accessibility helper yet.
          co_return without_window_helper(std::move(*health));
#else
          co_return *health;
#endif
        });
  };
  services.local_model_health = [](std::optional<station::LocalModelConfig> model) {
    // With no model configured there is nothing to probe, so the answer is ready at once and holds
    // no status.
    if (!model) return reactive::ready_future(ModelHealthResult(std::nullopt));
    return on_probe_runtime<ModelHealthResult>(
        [model = *model]() -> asio::awaitable<ModelHealthResult> {
          auto status = co_await station::local_model_health(model);
          if (!status) co_return std::unexpected(status.error().message);
          co_return std::optional(*status);
        });
  };
  services.pick_folder = [](std::string title,
                            std::function<void(std::optional<std::filesystem::path>)> done) {
    FolderPicker picker;
    {
      std::lock_guard lock(picker_mutex());
      // Copies the picker under the lock and calls it after release, so a picker or callback that
      // reaches install_folder_picker cannot deadlock.
      picker = installed_picker();
    }
    // Without a picker the callback runs at once, before this call returns, with the same answer
    // as a cancelled dialog.
    if (!picker) return done(std::nullopt);
    picker(std::move(title), std::move(done));
  };
  return services;
}

}  // namespace tarno::desktop::station_page
