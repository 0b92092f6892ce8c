/*
 * Installs, repairs, removes and reports on one background service, combining a definition file
 * below the home folder with calls to the operating system's service manager. create issues a
 * receipt and checks the home folder and the manager program; apply and status then work from the
 * stored spec, receipt, folder handle and uid. apply passes a plan on to install or remove only
 * when it equals the one derived from the spec. Both check the executable first and read the
 * manager's state before they change anything. A manager step that fails during install triggers a
 * rollback, while a failed remove stops where it is.
 */
#include "station/platform_service/executor.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <type_traits>
#include <variant>

namespace tarno::station::platform_service {
namespace fs = std::filesystem;
namespace bs = background_service;

namespace {

using bs::BackgroundServiceErrorKind;
using bs::ServicePlatform;

// std::unexpected converts to a std::expected of whatever value type, so functions with different
// results can all return this.
std::unexpected<PlatformServiceError> fail(PlatformServiceError error) {
  return std::unexpected(error);
}

// Reduces receipt failures to three errors. An I/O failure counts as executable drift, because an
// executable that cannot be checked is treated like one that changed.
PlatformServiceError from_receipt_error(const bs::BackgroundServiceError& error) {
  switch (error.kind) {
    case BackgroundServiceErrorKind::ExecutableIsNotAFile:
    case BackgroundServiceErrorKind::ExecutablePermissionMissing:
    case BackgroundServiceErrorKind::ExecutableDrift:
    case BackgroundServiceErrorKind::Io:
      return PlatformServiceError::ExecutableDrift;
    case BackgroundServiceErrorKind::DefinitionDrift:
      return PlatformServiceError::DefinitionDrift;
    // Because of this default the compiler does not point out a newly added kind; one that means
    // drift needs its own case above.
    default:
      return PlatformServiceError::InvalidPlan;
  }
}

// Splits a path for comparison by name. "/home/user/" and "/home/./user" both give "/", "home",
// "user", since the empty part after a trailing slash and "." are dropped; ".." is kept.
std::vector<std::string> path_names(const fs::path& path) {
  std::vector<std::string> names;
  for (const auto& part : path) {
    auto name = part.string();
    if (name.empty() || name == ".") continue;
    names.push_back(std::move(name));
  }
  return names;
}

// Absolute, already canonical, and a folder of the user that nobody else may write.
std::expected<TrustedRoot, PlatformServiceError> open_home(const fs::path& home, uid_t uid) {
  const auto unsafe = fail(PlatformServiceError::UnsafeDefinition);
  const auto text = home.native();
  // A system call would stop reading at an embedded NUL and so act on a shorter path than the one
  // compared here.
  if (!home.is_absolute() || text.find('\0') != std::string::npos) return unsafe;
  std::error_code error;
  const auto canonical = fs::canonical(home, error);
  // canonical resolves links and "..", so differing names mean the home path goes through one of
  // them. Comparing names instead of text still lets a trailing slash pass.
  if (error || path_names(canonical) != path_names(home)) return unsafe;
  auto root = TrustedRoot::open(home);
  if (!root) return unsafe;
  // Owner and mode come from the open handle, not the path, so they describe the very folder that
  // later file operations start from. 022 covers write access for group and others: mode 0755
  // passes, 0775 does not.
  struct stat info {};
  if (::fstat(root->handle->get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid ||
      (info.st_mode & 022) != 0)
    return unsafe;
  return root;
}

// The actions that take a service out of the manager; remove skips them when the manager does not
// know the service.
bool is_unloading(const bs::ManagerAction& action) {
  return std::holds_alternative<bs::LaunchdBootout>(action) ||
         std::holds_alternative<bs::SystemdDisableNow>(action) ||
         std::holds_alternative<bs::WindowsDeleteTask>(action);
}

}  // namespace

std::expected<ServiceAccount, PlatformServiceError> current_account() {
  const uid_t uid = ::geteuid();
  struct passwd entry {};
  struct passwd* found = nullptr;
  // The strings of the entry point into this buffer, so the home folder is copied into a path
  // before returning. An entry that does not fit makes getpwuid_r fail and ends as
  // AccountUnavailable.
  std::array<char, 16384> buffer{};
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0')
    return fail(PlatformServiceError::AccountUnavailable);
  return ServiceAccount{uid, fs::path(found->pw_dir)};
}

std::vector<std::string> manager_environment(const ServiceAccount& account) {
  // The C locale keeps the manager's output untranslated, which matters because manager_state
  // derives the state from that output.
  std::vector<std::string> environment{"HOME=" + account.home.string(), "LANG=C", "LC_ALL=C"};
#ifndef __APPLE__
  // For uid 1000 this gives /run/user/1000, with the session bus at /run/user/1000/bus.
  const auto runtime_dir = fmt::format("/run/user/{}", account.uid);
  environment.push_back("XDG_RUNTIME_DIR=" + runtime_dir);
  environment.push_back(fmt::format("DBUS_SESSION_BUS_ADDRESS=unix:path={}/bus", runtime_dir));
#endif
  return environment;
}

std::expected<NativePlatformServiceExecutor, PlatformServiceError>
NativePlatformServiceExecutor::production(bs::BackgroundServiceSpec spec) {
  // A failed account lookup is handed on as it is; create reports it after the receipt has been
  // issued.
  return create(std::move(spec), fs::path(kManagerPath), current_account());
}

// The order of the checks decides which error is seen when several apply: executable, account,
// home folder, platform, manager program. A Windows spec with an unsuitable home folder therefore
// yields UnsafeDefinition, not SignedHelperRequired.
std::expected<NativePlatformServiceExecutor, PlatformServiceError>
NativePlatformServiceExecutor::create(bs::BackgroundServiceSpec spec, const fs::path& manager,
                                      std::expected<ServiceAccount, PlatformServiceError> account) {
  // This receipt is the baseline for all later drift checks, so an executable replaced after this
  // point is compared with its state at creation.
  auto receipt = spec.issue_receipt();
  if (!receipt) return fail(PlatformServiceError::ExecutableDrift);
  if (!account) return fail(PlatformServiceError::AccountUnavailable);
  auto root = open_home(account->home, account->uid);
  if (!root) return std::unexpected(root.error());
  // Must come before the general platform comparison, which would otherwise report WrongPlatform
  // for Windows.
  if (spec.platform() == ServicePlatform::WindowsTaskScheduler)
    return fail(PlatformServiceError::SignedHelperRequired);
  if (spec.platform() != kServedPlatform) return fail(PlatformServiceError::WrongPlatform);
  if (auto trusted = verify_manager_program(manager); !trusted)
    return std::unexpected(trusted.error());
  return NativePlatformServiceExecutor(std::move(spec), std::move(*receipt), std::move(*root),
                                       ManagerProgram{manager, manager_environment(*account)},
                                       account->uid);
}

// Gives the receipt check the spec's own contents instead of the file on disk, so a changed
// definition file does not fail here. Callers look at the file separately.
std::expected<void, PlatformServiceError> NativePlatformServiceExecutor::verify_bound_executable()
    const {
  if (auto checked = spec_.verify_receipt(receipt_, spec_.definition().contents); !checked)
    return fail(from_receipt_error(checked.error()));
  return {};
}

// Reads the file back from disk and checks those bytes against the receipt, which also covers the
// executable once more.
std::expected<void, PlatformServiceError> NativePlatformServiceExecutor::verify_definition(
    const bs::ServiceDefinition& definition) const {
  auto bytes = read_definition(root_, uid_, definition);
  if (!bytes) return std::unexpected(bytes.error());
  // An empty optional means the file or a folder on its way is missing. install calls this when
  // the file should exist, so absence is drift.
  if (!*bytes) return fail(PlatformServiceError::DefinitionDrift);
  if (auto checked = spec_.verify_receipt(receipt_, **bytes); !checked)
    return fail(from_receipt_error(checked.error()));
  return {};
}

// Asks the manager anew on each call. It uses run_manager rather than run_checked, so a non-zero
// exit reaches the state parser together with the output instead of becoming an error here.
std::expected<ManagerState, PlatformServiceError> NativePlatformServiceExecutor::manager_state()
    const {
  const auto id = spec_.station_id();
  switch (spec_.platform()) {
    case ServicePlatform::LaunchdUserAgent: {
      const std::array<std::string, 2> arguments{
          "print", fmt::format("gui/{}/tarno.station.{}", uid_, id.to_string())};
      auto run = run_manager(manager_, arguments);
      if (!run) return std::unexpected(run.error());
      return launchd_print_state(*run);
    }
    case ServicePlatform::SystemdUserService: {
      // systemctl show reports an unknown unit as LoadState=not-found, so a missing unit is
      // recognised from the printed properties.
      const std::array<std::string, 5> arguments{"--user", "show", "--property=LoadState",
                                                 "--property=ActiveState",
                                                 bs::systemd_unit_name(id)};
      auto run = run_manager(manager_, arguments);
      if (!run) return std::unexpected(run.error());
      return systemd_show_state(*run);
    }
    case ServicePlatform::WindowsTaskScheduler:
      break;
  }
  return fail(PlatformServiceError::SignedHelperRequired);
}

// Turns one action into a fixed argument list. An action for another platform or service ends as
// InvalidPlan before the manager is started, and the label and unit passed on are the ones derived
// here from the station id.
std::expected<void, PlatformServiceError> NativePlatformServiceExecutor::apply_manager_action(
    const bs::ManagerAction& action) const {
  const auto id = spec_.station_id();
  const auto platform = spec_.platform();
  const auto label = bs::launchd_label(id);
  const auto unit = bs::systemd_unit_name(id);
  const auto invalid = fail(PlatformServiceError::InvalidPlan);
  const auto launchd = [&](const std::string& target) {
    return platform == ServicePlatform::LaunchdUserAgent && target == label;
  };
  // A null target stands for an action that names no unit, such as daemon-reload; then only the
  // platform is checked.
  const auto systemd = [&](const std::string* target) {
    return platform == ServicePlatform::SystemdUserService && (target == nullptr || *target == unit);
  };
  // With uid 501 the domain is "gui/501" and the service "gui/501/" followed by the label.
  // bootstrap takes the domain and a file, the other launchd commands take the service.
  const auto domain = fmt::format("gui/{}", uid_);
  const auto service = fmt::format("gui/{}/{}", uid_, label);
  return std::visit(
      [&](const auto& step) -> std::expected<void, PlatformServiceError> {
        using Step = std::decay_t<decltype(step)>;
        if constexpr (std::is_same_v<Step, bs::LaunchdBootstrap>) {
          // bootstrap loads a file, so a matching label is not enough: the location must also be
          // that of this spec's definition.
          if (!launchd(step.label) || step.location != spec_.definition().location) return invalid;
          auto path = absolute_definition_path(root_, step.location);
          if (!path) return std::unexpected(path.error());
          return run_checked(manager_, std::array<std::string, 3>{"bootstrap", domain, path->string()});
        } else if constexpr (std::is_same_v<Step, bs::LaunchdEnable>) {
          if (!launchd(step.label)) return invalid;
          return run_checked(manager_, std::array<std::string, 2>{"enable", service});
        } else if constexpr (std::is_same_v<Step, bs::LaunchdKickstart>) {
          if (!launchd(step.label)) return invalid;
          // With -k launchd kills an instance that is already running before it starts the service
          // again.
          return run_checked(manager_, std::array<std::string, 3>{"kickstart", "-k", service});
        } else if constexpr (std::is_same_v<Step, bs::LaunchdBootout>) {
          if (!launchd(step.label)) return invalid;
          return run_checked(manager_, std::array<std::string, 2>{"bootout", service});
        } else if constexpr (std::is_same_v<Step, bs::SystemdDaemonReload>) {
          if (!systemd(nullptr)) return invalid;
          // Makes the systemd user manager read its unit files again, so that it sees a file just
          // written or removed.
          return run_checked(manager_, std::array<std::string, 2>{"--user", "daemon-reload"});
        } else if constexpr (std::is_same_v<Step, bs::SystemdEnableNow>) {
          if (!systemd(&step.unit)) return invalid;
          // --now also starts the unit; enable alone would only arrange for later starts.
          return run_checked(manager_, std::array<std::string, 4>{"--user", "enable", "--now", unit});
        } else if constexpr (std::is_same_v<Step, bs::SystemdDisableNow>) {
          if (!systemd(&step.unit)) return invalid;
          return run_checked(manager_,
                             std::array<std::string, 4>{"--user", "disable", "--now", unit});
        } else {
          // Takes every action type without a branch above. A new type would compile and land
          // here, so it needs its own branch.
          if (platform != ServicePlatform::WindowsTaskScheduler) return invalid;
          return fail(PlatformServiceError::SignedHelperRequired);
        }
      },
      action);
}

std::expected<void, PlatformServiceError> NativePlatformServiceExecutor::apply(
    PlatformServiceOperation operation, const bs::BackgroundServicePlan& plan) {
  // Repair shares the install plan; the two differ only in how install treats a file with other
  // contents.
  const auto expected = operation == PlatformServiceOperation::Remove ? spec_.remove_plan()
                                                                      : spec_.install_plan();
  // After this comparison install and remove can rely on the steps and order that the spec itself
  // produces.
  if (plan != expected || plan.platform != spec_.platform() ||
      plan.station_id != spec_.station_id())
    return fail(PlatformServiceError::InvalidPlan);
  if (operation == PlatformServiceOperation::Remove) return remove(plan);
  return install(operation, plan);
}

// Writes the definition if needed, verifies it and then runs the manager steps. A file with other
// contents stops Install with DefinitionDrift, while Repair replaces it.
std::expected<void, PlatformServiceError> NativePlatformServiceExecutor::install(
    PlatformServiceOperation operation, const bs::BackgroundServicePlan& plan) {
  if (auto bound = verify_bound_executable(); !bound) return bound;
  // Read before the file is touched, because rollback may unload the service only if it was not
  // loaded before this call.
  const auto before = manager_state();
  if (!before) return std::unexpected(before.error());

  const auto definition = spec_.definition();
  // Reads the bytes instead of only comparing them, since a replaced file's old contents are
  // needed for rollback.
  auto present = read_definition(root_, uid_, definition);
  if (!present) return std::unexpected(present.error());
  Outcome outcome = Outcome::Unchanged;
  std::string previous;
  if (!*present || **present != definition.contents) {
    if (*present && operation == PlatformServiceOperation::Install)
      return fail(PlatformServiceError::DefinitionDrift);
    // Tells rollback what to undo: Created removes the file, Replaced writes the previous bytes
    // back, Unchanged leaves it alone.
    outcome = *present ? Outcome::Replaced : Outcome::Created;
    if (*present) previous = std::move(**present);
    if (auto written = write_definition_bytes(root_, uid_, definition, definition.contents);
        !written)
      return written;
  }
  // A definition that does not verify after its own write stays as written.
  if (auto verified = verify_definition(definition); !verified) return verified;
  // Nothing is left to do here, and a running service is not disturbed. A loaded or failed one
  // still goes through the manager steps.
  if (outcome == Outcome::Unchanged && *before == ManagerState::Running) return {};

  bool first_succeeded = false;
  // Starts at 1 because the definition file, handled above, is not driven by step 0. Each later
  // step must be a manager action.
  for (std::size_t i = 1; i < plan.steps.size(); ++i) {
    const auto* step = std::get_if<bs::Manager>(&plan.steps[i]);
    if (step == nullptr) {
      rollback_install(definition, outcome, previous, *before, first_succeeded);
      return fail(PlatformServiceError::InvalidPlan);
    }
    if (auto ran = apply_manager_action(step->action); !ran) {
      rollback_install(definition, outcome, previous, *before, first_succeeded);
      return ran;
    }
    // If step 1 fails, rollback leaves the manager alone; if step 2 fails, this flag is already
    // set and rollback may unload the service.
    if (i == 1) first_succeeded = true;
  }
  return {};
}

// Undoes a failed install as far as possible: first the service leaves the manager, then the file
// is restored, then systemd reloads. Results are dropped so that the caller gets the error that
// caused the rollback.
void NativePlatformServiceExecutor::rollback_install(const bs::ServiceDefinition& definition,
                                                     Outcome outcome, const std::string& previous,
                                                     ManagerState before,
                                                     bool first_action_succeeded) const {
  // Evaluated afresh at each use, so a file that someone changed in the meantime is not
  // overwritten and its service not unloaded.
  const auto matches = [&] {
    auto state = definition_state(root_, uid_, definition);
    return state && *state == DefinitionState::Matches;
  };
  // The systemd manager forgets a unit only on a reload after its file is gone, so that reload
  // waits until the file has been restored.
  bool reload = false;
  // A service that was already loaded before the install stays loaded, even if a later step
  // failed.
  if (first_action_succeeded && before == ManagerState::NotLoaded && matches()) {
    const auto id = spec_.station_id();
    switch (spec_.platform()) {
      case ServicePlatform::LaunchdUserAgent:
        (void)run_manager(manager_, std::array<std::string, 2>{
                                        "bootout", fmt::format("gui/{}/{}", uid_, bs::launchd_label(id))});
        break;
      case ServicePlatform::SystemdUserService: {
        const auto disabled = run_manager(
            manager_, std::array<std::string, 4>{"--user", "disable", "--now",
                                                 bs::systemd_unit_name(id)});
        // Only a disable that ran and exited with 0 is followed by a reload.
        reload = disabled && disabled->wait_status == 0;
        break;
      }
      case ServicePlatform::WindowsTaskScheduler:
        break;
    }
  }
  switch (outcome) {
    case Outcome::Created:
      (void)remove_exact_definition(root_, uid_, definition);
      break;
    case Outcome::Replaced:
      // Puts the old bytes back only while the file still holds what install wrote. The Created
      // case needs no such test, as remove_exact_definition compares the contents itself.
      if (matches()) (void)write_definition_bytes(root_, uid_, definition, previous);
      break;
    case Outcome::Unchanged:
      break;
  }
  if (reload) (void)run_manager(manager_, std::array<std::string, 2>{"--user", "daemon-reload"});
}

// Can be repeated after a partial failure: if the file is gone but the service is still loaded,
// the steps run again, and removing the missing file counts as success.
std::expected<void, PlatformServiceError> NativePlatformServiceExecutor::remove(
    const bs::BackgroundServicePlan& plan) {
  if (auto bound = verify_bound_executable(); !bound) return bound;
  const auto definition = spec_.definition();
  const auto file = definition_state(root_, uid_, definition);
  if (!file) return std::unexpected(file.error());
  const auto manager = manager_state();
  if (!manager) return std::unexpected(manager.error());
  // Stops before any step, so a service whose file was edited stays both loaded and on disk.
  if (*file == DefinitionState::Differs) return fail(PlatformServiceError::DefinitionDrift);
  if ((*file == DefinitionState::Absent && *manager == ManagerState::NotLoaded) ||
      plan.steps.empty())
    return {};

  for (const auto& step : plan.steps) {
    if (const auto* action = std::get_if<bs::Manager>(&step)) {
      // Unloading an unknown service could fail and end the removal early. Other actions still
      // run. The state is the one read before the loop, not refreshed between steps.
      if (*manager == ManagerState::NotLoaded && is_unloading(action->action)) continue;
      if (auto ran = apply_manager_action(action->action); !ran) return ran;
    } else if (const auto* removal = std::get_if<bs::RemoveDefinition>(&step)) {
      if (removal->location != definition.location) return fail(PlatformServiceError::InvalidPlan);
      if (auto removed = remove_exact_definition(root_, uid_, definition); !removed) return removed;
    } else {
      return fail(PlatformServiceError::InvalidPlan);
    }
  }
  return {};
}

// Combines file and manager state without changing either. The executable is checked first, so its
// drift is returned as an error and not as the Drifted state.
std::expected<PlatformServiceState, PlatformServiceError> NativePlatformServiceExecutor::status(
    ServicePlatform platform, const core::StationId& station_id) {
  if (platform != spec_.platform() || station_id != spec_.station_id())
    return fail(PlatformServiceError::InvalidPlan);
  if (auto bound = verify_bound_executable(); !bound) return std::unexpected(bound.error());
  const auto file = definition_state(root_, uid_, spec_.definition());
  if (!file) return std::unexpected(file.error());
  // A differing file settles the answer, so the manager is not asked.
  if (*file == DefinitionState::Differs) return PlatformServiceState::Drifted;
  const auto manager = manager_state();
  if (!manager) return std::unexpected(manager.error());
  // No file but a known service means that only half of the installation exists.
  if (*file == DefinitionState::Absent)
    return *manager == ManagerState::NotLoaded ? PlatformServiceState::NotInstalled
                                               : PlatformServiceState::Drifted;
  switch (*manager) {
    case ManagerState::NotLoaded: return PlatformServiceState::Drifted;
    case ManagerState::Loaded: return PlatformServiceState::Installed;
    case ManagerState::Running: return PlatformServiceState::Running;
    case ManagerState::Failed: return PlatformServiceState::Failed;
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return PlatformServiceState::Drifted;
}

}  // namespace tarno::station::platform_service
