#pragma once

// Everything the desktop knows about this computer as a Station apart from its secrets: the
// record of "config.json" in the per-user configuration folder "tarno-chat".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chat_runner/runner_error.hpp"
#include "core/availability/availability_policy.hpp"
#include "core/domain/data_egress.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::station {

using chat_runner::RunnerError;

inline constexpr std::uint32_t kConfigVersion = 8;

// The governed local model of one Chamber; every member is required in the file.
struct LocalModelConfig {
  std::string endpoint;
  std::string model_id;
  std::string model_digest;
  std::uint32_t context_tokens = 0;
  std::uint32_t output_tokens = 0;
  bool operator==(const LocalModelConfig&) const = default;
};
TARNO_JSON_DECLARE(LocalModelConfig);

struct LocalChamber {
  core::ChamberId id;
  std::string name;
  bool paused = false;
  std::vector<std::string> workspace_roots{};
  std::vector<std::string> capabilities{};
  core::DataEgressMode data_egress = core::DataEgressMode::Standard;
  std::vector<std::string> browser_origins{};
  std::vector<std::string> application_scope{};
  std::optional<LocalModelConfig> local_model{};
  bool operator==(const LocalChamber&) const = default;
};
TARNO_JSON_DECLARE(LocalChamber);

enum class LocalSharingMode : std::uint8_t { OnlyMe, SelectedPeople, Organisation };
bool read_json(json::Reader& reader, LocalSharingMode& value);
void write_json(json::Writer& writer, LocalSharingMode value);

// When the Station accepts work; {"mode": ...}, a schedule with its zone and windows.
struct LocalAvailability {
  struct AppOpen {
    using json_unit = void;
    bool operator==(const AppOpen&) const = default;
  };
  struct StartAtLogin {
    using json_unit = void;
    bool operator==(const StartAtLogin&) const = default;
  };
  struct Scheduled {
    std::string timezone;
    std::vector<core::WeeklyWindow> windows;
    bool operator==(const Scheduled&) const = default;
  };
  struct ManagedService {
    using json_unit = void;
    bool operator==(const ManagedService&) const = default;
  };
  std::variant<AppOpen, StartAtLogin, Scheduled, ManagedService> value;

  // The shared policy for this Station at `revision` (callers pass max(revision, 1)), validated:
  // "invalid Station availability: {}".
  std::expected<core::StationAvailabilityPolicy, RunnerError> policy(
      const core::StationId& station_id, std::uint64_t revision) const;
  // The check of an edited availability before it is stored (a throw-away Station id).
  std::expected<void, RunnerError> validate_draft() const;

  bool operator==(const LocalAvailability&) const = default;
};
TARNO_JSON_DECLARE(LocalAvailability::Scheduled);
bool read_json(json::Reader& reader, LocalAvailability& value);
void write_json(json::Writer& writer, const LocalAvailability& value);

struct LocalConfig {
  std::uint32_t version = kConfigVersion;
  bool enabled = false;
  bool activation_reviewed = false;
  std::optional<std::string> station_name;
  std::optional<std::string> runner_id;
  std::optional<std::string> owner_user_id;
  std::optional<std::string> install_token;
  std::vector<std::string> workspace_roots;
  std::vector<LocalChamber> chambers;
  std::uint64_t config_revision = 0;
  std::vector<std::string> capabilities{"filesystem.read"};
  LocalSharingMode sharing_mode = LocalSharingMode::OnlyMe;
  std::vector<std::string> shared_user_ids;
  LocalAvailability availability;
  std::uint64_t availability_revision = 1;
  std::optional<std::string> control_origin;

  // A new configuration (the defaults above); a file without "version" or "capabilities"
  // reads those as 0 and [] instead.
  static LocalConfig defaults() { return LocalConfig{}; }

  bool operator==(const LocalConfig&) const = default;
};
TARNO_JSON_DECLARE(LocalConfig);

}  // namespace tarno::station
