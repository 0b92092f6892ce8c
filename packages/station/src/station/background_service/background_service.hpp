#pragma once

// What the operating system's service manager is given for one Station: the bytes of the
// service definition, where it lives, the steps that install or remove it, and the receipt that
// binds the executable's content and the definition so that drift is noticed later.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/domain/content_hash.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"
#include "station/background_service/background_service_error.hpp"

namespace tarno::station::background_service {

enum class ServicePlatform : std::uint8_t {
  LaunchdUserAgent,      // "launchd_user_agent"
  SystemdUserService,    // "systemd_user_service"
  WindowsTaskScheduler,  // "windows_task_scheduler"
};
std::string_view json_name(ServicePlatform platform);
bool read_json(json::Reader& reader, ServicePlatform& value);
void write_json(json::Writer& writer, ServicePlatform value);

enum class DefinitionRoot : std::uint8_t { UserHome, UserLocalAppData };
std::string_view json_name(DefinitionRoot root);
void write_json(json::Writer& writer, DefinitionRoot value);

struct DefinitionLocation {
  DefinitionRoot root = DefinitionRoot::UserHome;
  std::string relative_path;  // "/" separators
  bool operator==(const DefinitionLocation&) const = default;
};
void write_json(json::Writer& writer, const DefinitionLocation& value);

// An executable given by its canonical absolute path.
struct CanonicalExecutable {
  std::filesystem::path path;
  std::string text;  // the same path as UTF-8

  // Still canonical, a regular file, with an execute bit.
  std::expected<void, BackgroundServiceError> validate_current() const;
  // SHA-256 of the file, read in 64 KiB pieces, validated before and after.
  std::expected<core::ContentHash, BackgroundServiceError> content_hash() const;

  bool operator==(const CanonicalExecutable&) const = default;
};

struct ServiceDefinition {
  ServicePlatform platform = ServicePlatform::SystemdUserService;
  DefinitionLocation location;
  std::string contents;  // exactly the bytes of the file

  // Unkeyed: a domain tag, then the platform, root, path and contents, each after its length.
  core::ContentHash commitment_hash() const;
  bool operator==(const ServiceDefinition&) const = default;
};

struct ServiceInstallReceipt {
  std::uint16_t schema_version = 1;
  ServicePlatform platform = ServicePlatform::SystemdUserService;
  core::StationId station_id;
  std::string executable_path;
  core::ContentHash executable_hash;
  DefinitionLocation definition_location;
  core::ContentHash definition_hash;
  bool operator==(const ServiceInstallReceipt&) const = default;
};
void write_json(json::Writer& writer, const ServiceInstallReceipt& value);

struct LaunchdBootstrap {
  std::string label;
  DefinitionLocation location;
  bool operator==(const LaunchdBootstrap&) const = default;
};
struct LaunchdEnable {
  std::string label;
  bool operator==(const LaunchdEnable&) const = default;
};
struct LaunchdKickstart {
  std::string label;
  bool operator==(const LaunchdKickstart&) const = default;
};
struct LaunchdBootout {
  std::string label;
  bool operator==(const LaunchdBootout&) const = default;
};
struct SystemdDaemonReload {
  bool operator==(const SystemdDaemonReload&) const = default;
};
struct SystemdEnableNow {
  std::string unit;
  bool operator==(const SystemdEnableNow&) const = default;
};
struct SystemdDisableNow {
  std::string unit;
  bool operator==(const SystemdDisableNow&) const = default;
};
struct WindowsRegisterTask {
  std::string task_path;
  DefinitionLocation location;
  bool operator==(const WindowsRegisterTask&) const = default;
};
struct WindowsRunTask {
  std::string task_path;
  bool operator==(const WindowsRunTask&) const = default;
};
struct WindowsDeleteTask {
  std::string task_path;
  bool operator==(const WindowsDeleteTask&) const = default;
};
using ManagerAction =
    std::variant<LaunchdBootstrap, LaunchdEnable, LaunchdKickstart, LaunchdBootout,
                 SystemdDaemonReload, SystemdEnableNow, SystemdDisableNow, WindowsRegisterTask,
                 WindowsRunTask, WindowsDeleteTask>;

struct WriteDefinition {
  ServiceDefinition definition;
  bool operator==(const WriteDefinition&) const = default;
};
struct Manager {
  ManagerAction action;
  bool operator==(const Manager&) const = default;
};
struct RemoveDefinition {
  DefinitionLocation location;
  bool operator==(const RemoveDefinition&) const = default;
};
using PlanStep = std::variant<WriteDefinition, Manager, RemoveDefinition>;

struct BackgroundServicePlan {
  std::vector<PlanStep> steps;
  core::StationId station_id;
  ServicePlatform platform = ServicePlatform::SystemdUserService;
  bool operator==(const BackgroundServicePlan&) const = default;
};

// "tarno.station.{id}", "tarno-station-{id}.service", "\Tarno\Station\{id}".
std::string launchd_label(const core::StationId& id);
std::string systemd_unit_name(const core::StationId& id);
std::string windows_task_path(const core::StationId& id);

// The five XML entities; every other character unchanged.
std::string xml_escape(std::string_view text);
// A systemd ExecStart word: in double quotes, with "%", "$", "\" doubled and '"' escaped.
std::string systemd_quote(std::string_view text);
// A systemd Environment= assignment, quoted as an ExecStart word except that "$" stays as it
// is: systemd expands specifiers there but no variables.
std::string systemd_environment_quote(std::string_view assignment);

class BackgroundServiceSpec {
 public:
  // The Station id must not be nil; the path must be absolute, already canonical, UTF-8
  // without control characters, and name an executable regular file. `config_home` is the
  // per-user configuration folder the desktop reads its "tarno-chat" folder from; the systemd
  // unit hands it to the service as XDG_CONFIG_HOME, so both read the same configuration
  // whatever the service manager's own environment says. It must be absolute, UTF-8 and free
  // of control characters.
  static std::expected<BackgroundServiceSpec, BackgroundServiceError> create(
      ServicePlatform platform, const std::filesystem::path& executable,
      const core::StationId& station_id,
      std::optional<std::filesystem::path> config_home = std::nullopt);

  ServiceDefinition definition() const;
  BackgroundServicePlan install_plan() const;
  BackgroundServicePlan remove_plan() const;
  std::expected<ServiceInstallReceipt, BackgroundServiceError> issue_receipt() const;
  // First failure wins: version, platform, Station, path, location, executable content,
  // definition bytes, commitment.
  std::expected<void, BackgroundServiceError> verify_receipt(
      const ServiceInstallReceipt& receipt, std::string_view definition_bytes) const;

  const CanonicalExecutable& executable() const { return executable_; }
  const core::StationId& station_id() const { return station_id_; }
  ServicePlatform platform() const { return platform_; }

 private:
  BackgroundServiceSpec(CanonicalExecutable executable, core::StationId station_id,
                        ServicePlatform platform, std::optional<std::string> config_home)
      : executable_(std::move(executable)),
        station_id_(station_id),
        platform_(platform),
        config_home_(std::move(config_home)) {}

  CanonicalExecutable executable_;
  core::StationId station_id_;
  ServicePlatform platform_;
  std::optional<std::string> config_home_;
};

}  // namespace tarno::station::background_service
