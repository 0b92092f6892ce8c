/*
 * Runs the Station as the installed background service, from start checks to the recorded end.
 * First authorise() gathers configuration, receipt, store, key and record without writing. Then
 * the record's state decides whether a start is allowed, the lease is taken, the runner
 * configuration is prepared, and Starting and Running are recorded. The supervisor runs until it
 * is cancelled or fails, after which the record becomes Stopped or Failed. RecordWriter carries
 * the latest stored record through all of this, and only a clean end releases the lease.
 */
#include "station/managed_service/headless_run.hpp"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "station/background_service/background_service.hpp"
#include "station/config/config_file.hpp"
#include "station/managed_service/managed_config.hpp"
#include "station/managed_service/managed_config_file.hpp"
#include "station/managed_service/private_files.hpp"
#include "station/managed_service/record_time.hpp"
#include "station/managed_service/secure_service_store.hpp"
#include "station/managed_service/service_record.hpp"
#include "station/platform_service/executor.hpp"
#include "station/runner/assemble_runner_config.hpp"

namespace tarno::station::managed_service {
namespace {

namespace fs = std::filesystem;
using Kind = ManagedServiceErrorKind;
using State = ServiceRecordState;
using Result = std::expected<void, ManagedServiceError>;

// Taking the full error type by value lets callers pass either a bare kind or an error moved out
// of another result.
std::unexpected<ManagedServiceError> run_failure(ManagedServiceError error) {
  return std::unexpected(std::move(error));
}

std::uint32_t this_process() {
  return static_cast<std::uint32_t>(::getpid());
}

// Moves the current record on and stores it; the stored one becomes the current one.
class RecordWriter {
 public:
  // Store, key and hooks are held by reference and must outlive the writer. In run_native_service
  // they live in the coroutine frame, which keeps them valid while the run is suspended.
  RecordWriter(const SecureServiceStore& store, const ServiceRecordKey& key,
               SignedServiceRecord record, const HeadlessRunHooks& hooks)
      : store_(store), key_(key), record_(std::move(record)), hooks_(hooks) {}

  const SignedServiceRecord& current() const { return record_; }

  Result move_to(State state, std::optional<std::uint32_t> pid = std::nullopt,
                 std::optional<std::string> error_code = std::nullopt) {
    // The time is derived from the current record and not passed in, so successive moves need no
    // clock handling by the caller.
    auto at = next_record_time(record_);
    if (!at) return run_failure(std::move(at.error()));
    return move_to_at(state, pid, std::move(error_code), *at);
  }
  // For a caller that has already worked out the time, as the end of the run does once for both of
  // its outcomes.
  Result move_to_at(State state, std::optional<std::uint32_t> pid,
                    std::optional<std::string> error_code, std::int64_t at) {
    auto next = record_.transition(key_, state, pid, std::move(error_code), at);
    if (!next) return run_failure(std::move(next.error()));
    // The controller writes the record without the lease (a removal or a new install while the
    // service runs): a transition is written only over the very record this run wrote last,
    // never over the controller's, and the store compares and writes under the lock the
    // controller's writes take too.
    if (auto written = store_.write_record_over(record_, *next, hooks_.record_compared); !written)
      return run_failure(std::move(written.error()));
    // Advanced only after the write has succeeded. After a failure record_ is still the one last
    // stored, which the next comparison relies on.
    record_ = std::move(*next);
    return {};
  }

 private:
  const SecureServiceStore& store_;
  const ServiceRecordKey& key_;
  SignedServiceRecord record_;
  const HeadlessRunHooks& hooks_;
};

// Steps up to the record's verification: nothing is written on any of them.
struct Authorised {
  fs::path config_folder;
  LocalConfig config;
  SecureServiceStore store;
  ServiceRecordKey key;
  SignedServiceRecord record;
};

std::expected<Authorised, ManagedServiceError> authorise(const core::StationId& station_id,
                                                         const HeadlessRunHooks& hooks) {
  const auto config_folder = hooks.config_folder();
  if (!config_folder) return run_failure(Kind::ConfigDirectoryUnavailable);
  auto config = read_managed_config(*config_folder);
  if (!config) return run_failure(std::move(config.error()));
  // Only validity matters here; the hashes that validation returns are not kept, as
  // verify_authorization receives the configuration itself.
  if (auto valid = validate_managed_config(*config, station_id); !valid)
    return run_failure(std::move(valid.error()));

  auto running = hooks.executable();
  if (!running) return run_failure(ManagedServiceError::from_io(running.error()));
  std::error_code error;
  // Symbolic links are resolved so that the definition and receipt are built from the real path of
  // the binary, however the service was launched.
  const auto executable = fs::canonical(*running, error);
  if (error) return run_failure(ManagedServiceError::from_io(error));
  // The platform this build serves, so that the receipt matches the one its install issued.
  auto spec = background_service::BackgroundServiceSpec::create(
      platform_service::kServedPlatform, executable, station_id, config_folder->parent_path());
  if (!spec) return run_failure(ManagedServiceError::from(std::move(spec.error())));
  auto receipt = spec->issue_receipt();
  if (!receipt) return run_failure(ManagedServiceError::from(std::move(receipt.error())));

  const auto state_folder = *config_folder / "managed-service";
  struct stat info {};
  // A folder that does not exist means nothing was installed, so it is reported as a missing
  // record. Any other stat failure goes on to open(), which reports its own error. errno is read
  // straight after the call, before anything can change it.
  if (::stat(state_folder.c_str(), &info) != 0 && errno == ENOENT)
    return run_failure(Kind::ServiceRecordMissing);
  auto store = SecureServiceStore::open(state_folder);
  if (!store) return run_failure(std::move(store.error()));

  auto key = hooks.keys->load(station_id);
  if (!key) return run_failure(std::move(key.error()));
  if (!*key) return run_failure(Kind::RecordKeyMissing);
  auto record = store->read_record(station_id);
  if (!record) return run_failure(std::move(record.error()));
  if (!*record) return run_failure(Kind::ServiceRecordMissing);
  // Last of the checks, since it needs everything gathered above. Past this line the record may be
  // acted on.
  if (auto authorised = (*record)->verify_authorization(**key, *config, *receipt); !authorised)
    return run_failure(std::move(authorised.error()));
  return Authorised{*config_folder, std::move(*config), std::move(*store), std::move(**key),
                    std::move(**record)};
}

}  // namespace

HeadlessRunHooks HeadlessRunHooks::production() {
  HeadlessRunHooks hooks;
  hooks.config_folder = [] { return config_dir(); };
  hooks.executable = []() -> std::expected<fs::path, std::error_code> {
    std::error_code error;
    // Linux keeps this link pointing at the running binary. If the file is deleted or replaced,
    // the link text gains " (deleted)", and resolving it in authorise() then fails.
    auto path = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected(error);
    return path;
  };
  hooks.keys = std::make_shared<NativeServiceRecordKeyStore>();
  hooks.prepare = [](const fs::path& folder, const LocalConfig& config,
                     const core::StationId& station) {
    return prepare_managed_runner_config(folder, config, station);
  };
  hooks.supervisor = [] { return StationSupervisor::for_managed_service(); };
  return hooks;
}

boost::asio::awaitable<std::expected<void, ManagedServiceError>> run_native_service(
    core::StationId station_id, runtime::CancellationToken shutdown) {
  return run_native_service(station_id, std::move(shutdown), HeadlessRunHooks::production());
}

// The hooks are taken by value so that they live in the coroutine frame; the record writer refers
// to them until the run ends.
boost::asio::awaitable<std::expected<void, ManagedServiceError>> run_native_service(
    core::StationId station_id, runtime::CancellationToken shutdown, HeadlessRunHooks hooks) {
  auto authorised = authorise(station_id, hooks);
  if (!authorised) co_return run_failure(std::move(authorised.error()));
  const auto& config_folder = authorised->config_folder;
  const auto& config = authorised->config;
  const auto& store = authorised->store;
  // The record is moved into the writer, so from here on it must be read through record.current()
  // and not through `authorised`.
  RecordWriter record(store, authorised->key, std::move(authorised->record), hooks);

  // Running is let through because it may be left over from a process that died; the lease below
  // settles that.
  switch (record.current().body.state) {
    case State::Installed:
    case State::Running:
    case State::Stopped:
      break;
    case State::Starting:
      // A start that never finished; no lease is taken on this path.
      if (auto moved = record.move_to(State::Failed, std::nullopt, "interrupted_start"); !moved)
        co_return run_failure(std::move(moved.error()));
      co_return run_failure(Kind::ServiceNotRunnable);
    default:
      // Failed lands here too, so a service whose run failed does not start again by itself. A
      // repair or a new install has to bring the record back to Installed first.
      co_return run_failure(Kind::ServiceNotRunnable);
  }

  const auto me = this_process();
  auto now = unix_time_ms();
  if (!now) co_return run_failure(std::move(now.error()));
  // Held, with its lock, until this run ends on any path.
  auto lease = store.acquire_lease(station_id, me, *now);
  if (!lease) co_return run_failure(std::move(lease.error()));

  if (record.current().body.state == State::Running) {
    // Running under a process that still held the lease without letting go: it died.
    if (!lease->previous_active_pid) co_return run_failure(Kind::ServiceNotRunnable);
    // The unclean end is recorded first, and then this run goes on: Running, Failed, Starting,
    // Running. The refusal of Failed records above applies only to the state found at the start.
    if (auto moved = record.move_to(State::Failed, std::nullopt, "unclean_shutdown"); !moved)
      co_return run_failure(std::move(moved.error()));
  }

  auto runner_config = hooks.prepare(config_folder, config, station_id);
  if (!runner_config) {
    // After an unclean shutdown the record is already Failed, and its "unclean_shutdown" code is
    // kept in place of this one.
    if (record.current().body.state != State::Failed) {
      if (auto moved = record.move_to(State::Failed, std::nullopt, "credential_validation_failed");
          !moved)
        co_return run_failure(std::move(moved.error()));
    }
    co_return run_failure(Kind::RunnerPreparationFailed);
  }

  // Starting is written only once the runner configuration is ready. If the process dies before
  // Running is stored, the next start finds Starting and records "interrupted_start".
  if (auto moved = record.move_to(State::Starting); !moved)
    co_return run_failure(std::move(moved.error()));
  // The record says running before the runtime thread exists.
  if (auto moved = record.move_to(State::Running, me); !moved)
    co_return run_failure(std::move(moved.error()));

  if (!config.owner_user_id) co_return run_failure(Kind::OwnerBindingMismatch);
  std::string owner = *config.owner_user_id;

  std::expected<void, chat_runner::RunnerError> ran;
  {
    // The inner block ends the supervisor's life before the outcome is recorded.
    const auto supervisor = hooks.supervisor();
    ran = co_await supervisor.run_headless_until_cancelled(std::move(owner),
                                                           std::move(*runner_config), shutdown);
  }

  // Based on the current record, which has been Running since before the supervisor started.
  auto ended_at = next_record_time(record.current());
  if (!ended_at) co_return run_failure(std::move(ended_at.error()));
  if (!ran) {
    // Why it ended stays out of the record; the lease keeps saying active.
    if (auto moved = record.move_to_at(State::Failed, std::nullopt, "runner_runtime_failed",
                                       *ended_at);
        !moved)
      co_return run_failure(std::move(moved.error()));
    co_return run_failure(Kind::RunnerRuntimeFailed);
  }
  // Stopped is written before the lease is released. If the process dies in between, the next
  // start accepts Stopped whatever the lease says. In the opposite order it could find Running
  // beside a released lease and refuse to start.
  if (auto moved = record.move_to_at(State::Stopped, std::nullopt, std::nullopt, *ended_at);
      !moved)
    co_return run_failure(std::move(moved.error()));
  auto released_at = unix_time_ms();
  if (!released_at) co_return run_failure(std::move(released_at.error()));
  // Written through the file the lease already holds, so the lock stays in place until this
  // function returns and no other run can slip in before the release is stored.
  if (auto released = write_locked_json(
          lease->file.get(), LeaseRecord{station_id, me, LeaseState::Released, *released_at});
      !released)
    co_return run_failure(std::move(released.error()));
  co_return std::expected<void, ManagedServiceError>{};
}

}  // namespace tarno::station::managed_service
