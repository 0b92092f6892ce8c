/*
 * Carries a blocking service-manager call from a coroutine to a worker and folds its two ways of
 * failing, a thrown exception and a returned error value, into one RunnerError. The revision
 * helper beside it touches no shared state and refuses an increase that would wrap.
 */
#include "station/supervisor/managed_service_work.hpp"

#include <exception>
#include <limits>
#include <string>

#include "runtime/blocking.hpp"
#include "station/error_chain.hpp"

namespace tarno::station {

Outcome<managed_service::ManagedServiceSnapshot> run_service_work(const SupervisorHooks& hooks,
                                                                  NativeServiceCall call,
                                                                  LocalConfig config,
                                                                  std::string_view join_context) {
  // Copied because the view does not own its text, and the catch block reads it after the
  // suspension.
  const std::string context(join_context);
  // Named apart from the co_await: g++ 12 destroys a temporary inside it twice.
  auto work = [call, environment = hooks.service_environment, config = std::move(config)] {
    return call(config, environment());
  };
  std::expected<managed_service::ManagedServiceSnapshot, managed_service::ManagedServiceError>
      done;
  try {
    done = co_await runtime::spawn_blocking(std::move(work));
  } catch (const std::exception& error) {
    co_return std::unexpected(with_cause(context, error.what()));
  }
  if (!done) co_return std::unexpected(RunnerError{done.error().text()});
  co_return *done;
}

std::expected<std::uint64_t, RunnerError> raised_revision(std::uint64_t revision,
                                                          std::uint64_t by) {
  // Compared by subtraction because the sum itself could wrap. With `by` = 1, a revision of max -
  // 1 passes and becomes max, while max is refused.
  if (revision > std::numeric_limits<std::uint64_t>::max() - by)
    return std::unexpected(RunnerError{"Station availability revision is exhausted"});
  return revision + by;
}

}  // namespace tarno::station
