#include "station/background_service/background_service.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "files/unique_fd.hpp"
#include "json/format.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::station::background_service {
namespace {

namespace fs = std::filesystem;
using Kind = BackgroundServiceErrorKind;

constexpr std::string_view kServiceFlag = "--station-service";
constexpr std::string_view kStationIdFlag = "--station-id";

std::unexpected<BackgroundServiceError> fail(Kind kind) {
  return std::unexpected(BackgroundServiceError{kind});
}

// The path's names: repeated separators and "." components are not components.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> names;
  for (const auto& part : path) {
    const auto name = part.string();
    if (name.empty() || name == ".") continue;
    names.push_back(name);
  }
  return names;
}

std::expected<fs::path, BackgroundServiceError> canonical_of(const fs::path& path) {
  std::error_code error;
  auto canonical = fs::canonical(path, error);
  if (error) return std::unexpected(BackgroundServiceError::io("canonicalize executable", error));
  return canonical;
}

// C0 controls, DEL and the C1 controls (U+0080..U+009F, "\xC2\x80".."\xC2\x9F" in UTF-8).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

const json::EnumSpec kPlatform = json::enum_spec<ServicePlatform>(
    "ServicePlatform",
    json::EnumName<ServicePlatform>{ServicePlatform::LaunchdUserAgent, "launchd_user_agent"},
    json::EnumName<ServicePlatform>{ServicePlatform::SystemdUserService, "systemd_user_service"},
    json::EnumName<ServicePlatform>{ServicePlatform::WindowsTaskScheduler,
                                    "windows_task_scheduler"});

constexpr auto kLocation = json::record<DefinitionLocation>(
    "DefinitionLocation", json::field("root", &DefinitionLocation::root),
    json::field("relative_path", &DefinitionLocation::relative_path));

constexpr auto kReceipt = json::record<ServiceInstallReceipt>(
    "ServiceInstallReceipt", json::field("schema_version", &ServiceInstallReceipt::schema_version),
    json::field("platform", &ServiceInstallReceipt::platform),
    json::field("station_id", &ServiceInstallReceipt::station_id),
    json::field("executable_path", &ServiceInstallReceipt::executable_path),
    json::field("executable_hash", &ServiceInstallReceipt::executable_hash),
    json::field("definition_location", &ServiceInstallReceipt::definition_location),
    json::field("definition_hash", &ServiceInstallReceipt::definition_hash));

std::string launchd_plist(std::string_view label, std::string_view executable,
                          std::string_view id) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key>\n"
      "  <string>{}</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array>\n"
      "    <string>{}</string>\n"
      "    <string>{}</string>\n"
      "    <string>{}</string>\n"
      "    <string>{}</string>\n"
      "  </array>\n"
      "  <key>RunAtLoad</key>\n"
      "  <true/>\n"
      "  <key>KeepAlive</key>\n"
      "  <true/>\n"
      "  <key>ProcessType</key>\n"
      "  <string>Background</string>\n"
      "  <key>ThrottleInterval</key>\n"
      "  <integer>10</integer>\n"
      "</dict>\n"
      "</plist>\n",
      label, xml_escape(executable), kServiceFlag, kStationIdFlag, id);
}

std::string systemd_unit(std::string_view executable, std::string_view id,
                         const std::optional<std::string>& config_home) {
  const std::string environment =
      config_home ? fmt::format("Environment={}\n",
                                systemd_environment_quote("XDG_CONFIG_HOME=" + *config_home))
                  : std::string();
  return fmt::format(
      "[Unit]\n"
      "Description=Tarno Station {}\n"
      "After=network-online.target\n"
      "Wants=network-online.target\n"
      "\n"
      "[Service]\n"
      "Type=simple\n"
      "{}"
      "ExecStart={} {} {} {}\n"
      "Restart=always\n"
      "RestartSec=10\n"
      "NoNewPrivileges=true\n"
      "PrivateTmp=true\n"
      "\n"
      "[Install]\n"
      "WantedBy=default.target\n",
      id, environment, systemd_quote(executable), kServiceFlag, kStationIdFlag, id);
}

std::string windows_task(std::string_view executable, std::string_view id) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Task version=\"1.4\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
      "  <RegistrationInfo>\n"
      "    <Description>Tarno Station {}</Description>\n"
      "  </RegistrationInfo>\n"
      "  <Triggers>\n"
      "    <LogonTrigger>\n"
      "      <Enabled>true</Enabled>\n"
      "    </LogonTrigger>\n"
      "  </Triggers>\n"
      "  <Principals>\n"
      "    <Principal id=\"Author\">\n"
      "      <LogonType>InteractiveToken</LogonType>\n"
      "      <RunLevel>LeastPrivilege</RunLevel>\n"
      "    </Principal>\n"
      "  </Principals>\n"
      "  <Settings>\n"
      "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
      "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
      "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
      "    <StartWhenAvailable>true</StartWhenAvailable>\n"
      "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
      "    <Enabled>true</Enabled>\n"
      "  </Settings>\n"
      "  <Actions Context=\"Author\">\n"
      "    <Exec>\n"
      "      <Command>{}</Command>\n"
      "      <Arguments>{} {} {}</Arguments>\n"
      "    </Exec>\n"
      "  </Actions>\n"
      "</Task>\n",
      id, xml_escape(executable), kServiceFlag, kStationIdFlag, id);
}

void append_length_prefixed(std::string& out, std::string_view bytes) {
  const auto size = static_cast<std::uint64_t>(bytes.size());
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(size >> shift));
  out.append(bytes);
}

}  // namespace

std::string_view json_name(ServicePlatform platform) {
  return kPlatform.name_of(platform);
}
bool read_json(json::Reader& reader, ServicePlatform& value) {
  return json::read_enum(reader, value, kPlatform);
}
void write_json(json::Writer& writer, ServicePlatform value) {
  json::write_enum(writer, value, kPlatform);
}

std::string_view json_name(DefinitionRoot root) {
  return root == DefinitionRoot::UserHome ? "user_home" : "user_local_app_data";
}
void write_json(json::Writer& writer, DefinitionRoot value) {
  writer.string(json_name(value));
}
void write_json(json::Writer& writer, const DefinitionLocation& value) {
  json::write_record(writer, value, kLocation);
}
void write_json(json::Writer& writer, const ServiceInstallReceipt& value) {
  json::write_record(writer, value, kReceipt);
}

std::string launchd_label(const core::StationId& id) {
  return fmt::format("tarno.station.{}", id.to_string());
}
std::string systemd_unit_name(const core::StationId& id) {
  return fmt::format("tarno-station-{}.service", id.to_string());
}
std::string windows_task_path(const core::StationId& id) {
  return fmt::format("\\Tarno\\Station\\{}", id.to_string());
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

namespace {

std::string quoted_for_systemd(std::string_view text, bool variables) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '%': out += "%%"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '$': out += variables ? "$$" : "$"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string systemd_quote(std::string_view text) {
  return quoted_for_systemd(text, true);
}

std::string systemd_environment_quote(std::string_view assignment) {
  return quoted_for_systemd(assignment, false);
}

std::expected<void, BackgroundServiceError> CanonicalExecutable::validate_current() const {
  auto canonical = canonical_of(path);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  if (components(*canonical) != components(path)) return fail(Kind::ExecutablePathNotCanonical);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::unexpected(BackgroundServiceError::io(
        "read executable metadata", std::error_code(errno, std::generic_category())));
  if (!S_ISREG(info.st_mode)) return fail(Kind::ExecutableIsNotAFile);
  if ((info.st_mode & 0111) == 0) return fail(Kind::ExecutablePermissionMissing);
  return {};
}

std::expected<core::ContentHash, BackgroundServiceError> CanonicalExecutable::content_hash()
    const {
  if (auto valid = validate_current(); !valid) return std::unexpected(std::move(valid.error()));
  const files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid())
    return std::unexpected(BackgroundServiceError::io(
        "open executable", std::error_code(errno, std::generic_category())));
  // Never loaded whole: libsodium's streaming SHA-256 over 64 KiB reads.
  crypto_hash_sha256_state digest;
  crypto_hash_sha256_init(&digest);
  std::array<char, 65536> buffer{};
  for (;;) {
    const auto got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      const auto error = std::error_code(errno, std::generic_category());
      return std::unexpected(BackgroundServiceError::io("hash executable", error));
    }
    if (got == 0) break;
    crypto_hash_sha256_update(&digest, reinterpret_cast<const unsigned char*>(buffer.data()),
                              static_cast<unsigned long long>(got));
  }
  if (auto valid = validate_current(); !valid) return std::unexpected(std::move(valid.error()));
  core::ContentHash::Bytes bytes{};
  crypto_hash_sha256_final(&digest, bytes.data());
  return core::ContentHash(bytes);
}

core::ContentHash ServiceDefinition::commitment_hash() const {
  std::string bytes("tarno.background-service-definition.v1");
  bytes.push_back('\0');
  append_length_prefixed(bytes, json_name(platform));
  append_length_prefixed(bytes, json_name(location.root));
  append_length_prefixed(bytes, location.relative_path);
  append_length_prefixed(bytes, contents);
  return core::ContentHash::digest(bytes);
}

std::expected<BackgroundServiceSpec, BackgroundServiceError> BackgroundServiceSpec::create(
    ServicePlatform platform, const fs::path& executable, const core::StationId& station_id,
    std::optional<fs::path> config_home) {
  if (station_id.is_nil()) return fail(Kind::NilStationId);
  std::optional<std::string> home;
  if (config_home) {
    // Written into the unit: a line break there would be a line of the unit's own.
    home = config_home->string();
    if (!config_home->is_absolute() || !json::is_valid_utf8(*home) ||
        has_control_character(*home))
      return fail(Kind::UnsafeConfigFolder);
  }
  if (!executable.is_absolute()) return fail(Kind::ExecutablePathNotAbsolute);
  auto canonical = canonical_of(executable);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  if (components(*canonical) != components(executable))
    return fail(Kind::ExecutablePathNotCanonical);
  auto text = canonical->string();
  if (!json::is_valid_utf8(text)) return fail(Kind::ExecutablePathNotUtf8);
  if (has_control_character(text)) return fail(Kind::UnsafeExecutablePath);
  CanonicalExecutable checked{*canonical, std::move(text)};
  if (auto valid = checked.validate_current(); !valid)
    return std::unexpected(std::move(valid.error()));
  return BackgroundServiceSpec(std::move(checked), station_id, platform, std::move(home));
}

ServiceDefinition BackgroundServiceSpec::definition() const {
  const auto id = station_id_.to_string();
  switch (platform_) {
    case ServicePlatform::LaunchdUserAgent: {
      const auto label = launchd_label(station_id_);
      return {platform_,
              {DefinitionRoot::UserHome, fmt::format("Library/LaunchAgents/{}.plist", label)},
              launchd_plist(label, executable_.text, id)};
    }
    case ServicePlatform::SystemdUserService:
      return {platform_,
              {DefinitionRoot::UserHome,
               fmt::format(".config/systemd/user/{}", systemd_unit_name(station_id_))},
              systemd_unit(executable_.text, id, config_home_)};
    case ServicePlatform::WindowsTaskScheduler:
      break;
  }
  return {platform_,
          {DefinitionRoot::UserLocalAppData,
           fmt::format("Tarno/ServiceDefinitions/station-{}.xml", id)},
          windows_task(executable_.text, id)};
}

BackgroundServicePlan BackgroundServiceSpec::install_plan() const {
  auto written = definition();
  const auto location = written.location;
  std::vector<PlanStep> steps{WriteDefinition{std::move(written)}};
  switch (platform_) {
    case ServicePlatform::LaunchdUserAgent: {
      const auto label = launchd_label(station_id_);
      steps.push_back(Manager{LaunchdBootstrap{label, location}});
      steps.push_back(Manager{LaunchdEnable{label}});
      steps.push_back(Manager{LaunchdKickstart{label}});
      break;
    }
    case ServicePlatform::SystemdUserService:
      steps.push_back(Manager{SystemdDaemonReload{}});
      steps.push_back(Manager{SystemdEnableNow{systemd_unit_name(station_id_)}});
      break;
    case ServicePlatform::WindowsTaskScheduler: {
      const auto task = windows_task_path(station_id_);
      steps.push_back(Manager{WindowsRegisterTask{task, location}});
      steps.push_back(Manager{WindowsRunTask{task}});
      break;
    }
  }
  return {std::move(steps), station_id_, platform_};
}

BackgroundServicePlan BackgroundServiceSpec::remove_plan() const {
  const auto location = definition().location;
  std::vector<PlanStep> steps;
  switch (platform_) {
    case ServicePlatform::LaunchdUserAgent:
      steps.push_back(Manager{LaunchdBootout{launchd_label(station_id_)}});
      steps.push_back(RemoveDefinition{location});
      break;
    case ServicePlatform::SystemdUserService:
      steps.push_back(Manager{SystemdDisableNow{systemd_unit_name(station_id_)}});
      steps.push_back(RemoveDefinition{location});
      steps.push_back(Manager{SystemdDaemonReload{}});
      break;
    case ServicePlatform::WindowsTaskScheduler:
      steps.push_back(Manager{WindowsDeleteTask{windows_task_path(station_id_)}});
      steps.push_back(RemoveDefinition{location});
      break;
  }
  return {std::move(steps), station_id_, platform_};
}

std::expected<ServiceInstallReceipt, BackgroundServiceError> BackgroundServiceSpec::issue_receipt()
    const {
  const auto rendered = definition();
  auto hash = executable_.content_hash();
  if (!hash) return std::unexpected(std::move(hash.error()));
  return ServiceInstallReceipt{1,          platform_, station_id_, executable_.text, *hash,
                               rendered.location, rendered.commitment_hash()};
}

std::expected<void, BackgroundServiceError> BackgroundServiceSpec::verify_receipt(
    const ServiceInstallReceipt& receipt, std::string_view definition_bytes) const {
  if (receipt.schema_version != 1)
    return std::unexpected(
        BackgroundServiceError{Kind::UnsupportedReceiptVersion, receipt.schema_version});
  if (receipt.platform != platform_) return fail(Kind::ReceiptPlatformMismatch);
  if (receipt.station_id != station_id_) return fail(Kind::ReceiptStationMismatch);
  if (receipt.executable_path != executable_.text)
    return fail(Kind::ReceiptExecutablePathMismatch);
  const auto rendered = definition();
  if (receipt.definition_location != rendered.location) return fail(Kind::DefinitionDrift);
  auto hash = executable_.content_hash();
  if (!hash) return std::unexpected(std::move(hash.error()));
  if (*hash != receipt.executable_hash) return fail(Kind::ExecutableDrift);
  if (definition_bytes != rendered.contents) return fail(Kind::DefinitionDrift);
  if (rendered.commitment_hash() != receipt.definition_hash) return fail(Kind::DefinitionDrift);
  return {};
}

}  // namespace tarno::station::background_service
