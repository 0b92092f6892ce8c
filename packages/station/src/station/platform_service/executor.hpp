#pragma once

// The only code that drives the operating system's service manager. The executor trusts nothing
// it is handed: it re-derives the expected plan from its own service definition and refuses any
// other, re-checks the executable and the definition against the receipt it issued when it was
// built, touches the definition file only through the confined file operations, runs the manager
// with a cleared environment, a deadline and bounded output, and undoes a failed install.
//
// A Linux build serves the systemd user unit through "/usr/bin/systemctl --user"; a macOS build
// the launchd agent through "/bin/launchctl". A definition for the other one is the wrong
// platform, and every Windows definition needs a signed helper this system does not have.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/domain/identifiers.hpp"
#include "station/background_service/background_service.hpp"
#include "station/platform_service/definition_files.hpp"
#include "station/platform_service/manager_run.hpp"
#include "station/platform_service/manager_state.hpp"
#include "station/platform_service/platform_service_error.hpp"

namespace tarno::station::platform_service {

enum class PlatformServiceOperation : std::uint8_t { Install, Remove, Repair };

enum class PlatformServiceState : std::uint8_t {
  NotInstalled,  // no definition file and the manager does not know the service
  Installed,     // the file matches; loaded, not running
  Running,       // the file matches; running
  Drifted,       // the file differs, or exactly one of file and registration exists
  Failed,        // the file matches; the manager reports it failed
};

// What the managed-service controller relies on. Both calls block for up to a few manager runs.
class PlatformServiceExecutor {
 public:
  virtual ~PlatformServiceExecutor() = default;
  virtual std::expected<void, PlatformServiceError> apply(
      PlatformServiceOperation operation, const background_service::BackgroundServicePlan& plan) = 0;
  virtual std::expected<PlatformServiceState, PlatformServiceError> status(
      background_service::ServicePlatform platform, const core::StationId& station_id) = 0;
};

// The effective user and the home folder of its account entry (never the environment's).
struct ServiceAccount {
  uid_t uid = 0;
  std::filesystem::path home;
};
// AccountUnavailable when the password database has no entry or no home folder for it.
std::expected<ServiceAccount, PlatformServiceError> current_account();

#ifdef __APPLE__
inline constexpr auto kServedPlatform = background_service::ServicePlatform::LaunchdUserAgent;
inline constexpr std::string_view kManagerPath = "/bin/launchctl";
#else
inline constexpr auto kServedPlatform = background_service::ServicePlatform::SystemdUserService;
inline constexpr std::string_view kManagerPath = "/usr/bin/systemctl";
#endif

// "HOME", "LANG" and "LC_ALL"; the systemd user manager is reached only through its runtime
// folder and session bus, so a Linux build adds "XDG_RUNTIME_DIR" and
// "DBUS_SESSION_BUS_ADDRESS", both derived from the uid.
std::vector<std::string> manager_environment(const ServiceAccount& account);

class NativePlatformServiceExecutor final : public PlatformServiceExecutor {
 public:
  // The served manager of this build, for the current account.
  static std::expected<NativePlatformServiceExecutor, PlatformServiceError> production(
      background_service::BackgroundServiceSpec spec);
  // The same checks with another manager program and account (tests run a fake manager).
  static std::expected<NativePlatformServiceExecutor, PlatformServiceError> create(
      background_service::BackgroundServiceSpec spec, const std::filesystem::path& manager,
      std::expected<ServiceAccount, PlatformServiceError> account);

  std::expected<void, PlatformServiceError> apply(
      PlatformServiceOperation operation,
      const background_service::BackgroundServicePlan& plan) override;
  std::expected<PlatformServiceState, PlatformServiceError> status(
      background_service::ServicePlatform platform, const core::StationId& station_id) override;

  const ManagerProgram& manager() const { return manager_; }
  const background_service::ServiceInstallReceipt& receipt() const { return receipt_; }

 private:
  NativePlatformServiceExecutor(background_service::BackgroundServiceSpec spec,
                                background_service::ServiceInstallReceipt receipt,
                                TrustedRoot root, ManagerProgram manager, uid_t uid)
      : spec_(std::move(spec)),
        receipt_(std::move(receipt)),
        root_(std::move(root)),
        manager_(std::move(manager)),
        uid_(uid) {}

  std::expected<void, PlatformServiceError> install(PlatformServiceOperation operation,
                                                    const background_service::BackgroundServicePlan& plan);
  std::expected<void, PlatformServiceError> remove(const background_service::BackgroundServicePlan& plan);
  std::expected<ManagerState, PlatformServiceError> manager_state() const;
  std::expected<void, PlatformServiceError> apply_manager_action(
      const background_service::ManagerAction& action) const;
  std::expected<void, PlatformServiceError> verify_bound_executable() const;
  std::expected<void, PlatformServiceError> verify_definition(
      const background_service::ServiceDefinition& definition) const;

  enum class Outcome : std::uint8_t { Created, Replaced, Unchanged };
  void rollback_install(const background_service::ServiceDefinition& definition, Outcome outcome,
                        const std::string& previous, ManagerState before,
                        bool first_action_succeeded) const;

  background_service::BackgroundServiceSpec spec_;
  background_service::ServiceInstallReceipt receipt_;
  TrustedRoot root_;
  ManagerProgram manager_;
  uid_t uid_;
};

}  // namespace tarno::station::platform_service
