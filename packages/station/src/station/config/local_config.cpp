/*
 * Maps the configuration record and its parts to and from JSON, and turns the stored availability
 * into the policy type that core validates. Constant tables pair each JSON key or name with a
 * member or value, and the macros and functions after them tie those tables to the types. Reading
 * checks only the shape of the data; whether a schedule makes sense is decided later, when
 * policy() builds and validates the core policy.
 */
#include "station/config/local_config.hpp"

#include "json/record.hpp"
#include "json/tagged.hpp"
#include "json/write.hpp"
#include "station/error_chain.hpp"

namespace tarno::station {
namespace {

// No field here has a default, so an object that lacks one of them does not parse. Leaving out
// "local_model" as a whole is fine, because the Chamber's table marks that field as defaulted.
constexpr auto kLocalModelConfig = json::record<LocalModelConfig>(
    "LocalModelConfig", json::field("endpoint", &LocalModelConfig::endpoint),
    json::field("model_id", &LocalModelConfig::model_id),
    json::field("model_digest", &LocalModelConfig::model_digest),
    json::field("context_tokens", &LocalModelConfig::context_tokens),
    json::field("output_tokens", &LocalModelConfig::output_tokens));

// Only "id" and "name" must be present. The egress mode spells out its default because
// json::defaulted gives the type's own empty value, not the initializer in the struct: a missing
// "version" in LocalConfig reads as 0, not 8. For the same reason "availability_revision" names
// its default of 1 below.
constexpr auto kLocalChamber = json::record<LocalChamber>(
    "LocalChamber", json::field("id", &LocalChamber::id), json::field("name", &LocalChamber::name),
    json::field("paused", &LocalChamber::paused, json::defaulted),
    json::field("workspace_roots", &LocalChamber::workspace_roots, json::defaulted),
    json::field("capabilities", &LocalChamber::capabilities, json::defaulted),
    json::field("data_egress", &LocalChamber::data_egress,
                json::default_to([] { return core::DataEgressMode::Standard; })),
    json::field("browser_origins", &LocalChamber::browser_origins, json::defaulted),
    json::field("application_scope", &LocalChamber::application_scope, json::defaulted),
    json::field("local_model", &LocalChamber::local_model, json::defaulted));

// These strings are what existing files hold, so changing one would stop those files from parsing.
// A file without "sharing_mode" gets OnlyMe, the narrowest choice.
constexpr auto kSharingMode = json::enum_spec<LocalSharingMode>(
    "LocalSharingMode", json::EnumName<LocalSharingMode>{LocalSharingMode::OnlyMe, "only_me"},
    json::EnumName<LocalSharingMode>{LocalSharingMode::SelectedPeople, "selected_people"},
    json::EnumName<LocalSharingMode>{LocalSharingMode::Organisation, "organisation"});

// Both keys are required once the mode is "scheduled". The zone and windows are taken as written
// here and are checked only by policy().
constexpr auto kScheduled = json::record<LocalAvailability::Scheduled>(
    "variant LocalAvailability::Scheduled",
    json::field("timezone", &LocalAvailability::Scheduled::timezone),
    json::field("windows", &LocalAvailability::Scheduled::windows));

// The names pair with the variant's alternatives by position, so both lists must keep the same
// order. {"mode": "scheduled", "timezone": "UTC", "windows": []} selects index 2, Scheduled, whose
// own fields sit beside "mode" in the same object.
const json::TaggedSpec<decltype(LocalAvailability::value)> kAvailability{
    "LocalAvailability", {"app_open", "start_at_login", "scheduled", "managed_service"}, "mode"};

// Every member may be left off, also at the end of the array form.
constexpr auto kLocalConfig = json::record<LocalConfig>(
    "LocalConfig", json::field("version", &LocalConfig::version, json::defaulted),
    json::field("enabled", &LocalConfig::enabled, json::defaulted),
    json::field("activation_reviewed", &LocalConfig::activation_reviewed, json::defaulted),
    json::field("station_name", &LocalConfig::station_name, json::defaulted),
    json::field("runner_id", &LocalConfig::runner_id, json::defaulted),
    json::field("owner_user_id", &LocalConfig::owner_user_id, json::defaulted),
    json::field("install_token", &LocalConfig::install_token, json::defaulted),
    json::field("workspace_roots", &LocalConfig::workspace_roots, json::defaulted),
    json::field("chambers", &LocalConfig::chambers, json::defaulted),
    json::field("config_revision", &LocalConfig::config_revision, json::defaulted),
    json::field("capabilities", &LocalConfig::capabilities, json::defaulted),
    json::field("sharing_mode", &LocalConfig::sharing_mode, json::defaulted),
    json::field("shared_user_ids", &LocalConfig::shared_user_ids, json::defaulted),
    json::field("availability", &LocalConfig::availability, json::defaulted),
    json::field("availability_revision", &LocalConfig::availability_revision,
                json::default_to([] { return std::uint64_t{1}; })),
    json::field("control_origin", &LocalConfig::control_origin, json::defaulted));

// Chooses by the variant's index, so reordering the alternatives in the header would still compile
// but give the wrong mode. Index 2 is Scheduled; index 0, AppOpen, falls to the default case.
core::AvailabilityMode policy_mode(const LocalAvailability& availability) {
  switch (availability.value.index()) {
    case 1:
      return core::AvailabilityMode::StartAtLogin;
    case 2:
      return core::AvailabilityMode::Scheduled;
    case 3:
      return core::AvailabilityMode::ManagedService;
    default:
      return core::AvailabilityMode::AppOpen;
  }
}

}  // namespace

// These stand outside the unnamed namespace because they implement what the header declares for
// other files. LocalAvailability is not among them: it is a tagged variant rather than a plain
// record, so its reader and writer are written out below.
TARNO_JSON_RECORD(LocalModelConfig, kLocalModelConfig)
TARNO_JSON_RECORD(LocalChamber, kLocalChamber)
TARNO_JSON_ENUM(LocalSharingMode, kSharingMode)
TARNO_JSON_RECORD(LocalAvailability::Scheduled, kScheduled)
TARNO_JSON_RECORD(LocalConfig, kLocalConfig)

bool read_json(json::Reader& reader, LocalAvailability& value) {
  return json::read_internally_tagged(reader, value.value, kAvailability);
}
// Uses the same table as the reader, so a mode is written under the name it is read by.
void write_json(json::Writer& writer, const LocalAvailability& value) {
  json::write_internally_tagged(writer, value.value, kAvailability);
}

// Fills in a whole policy first and validates it last, so the check sees the final zone, windows
// and revision together. On failure the caller gets only the error, never a partly valid policy.
std::expected<core::StationAvailabilityPolicy, RunnerError> LocalAvailability::policy(
    const core::StationId& station_id, std::uint64_t revision) const {
  core::StationAvailabilityPolicy policy;
  policy.schema_version = 1;
  policy.station_id = station_id;
  policy.revision = revision;
  policy.mode = policy_mode(*this);
  // Modes without a schedule have no zone of their own and keep "UTC" with no windows added;
  // Scheduled replaces both just below.
  policy.timezone = "UTC";
  if (const auto* scheduled = std::get_if<Scheduled>(&value)) {
    policy.timezone = scheduled->timezone;
    policy.weekly_windows = scheduled->windows;
  }
  // 30 seconds, the same for every mode.
  policy.max_clock_skew_ms = 30'000;
  if (auto valid = policy.validate(); !valid)
    return std::unexpected(with_cause("invalid Station availability", valid.error().message()));
  return policy;
}

// Runs the same build and validation as policy(), so a draft accepted here meets the rules applied
// when the real policy is built. The random id and revision 1 only fill the required fields, and
// the resulting policy is dropped; a failure passes on policy()'s error unchanged.
std::expected<void, RunnerError> LocalAvailability::validate_draft() const {
  auto built = policy(core::StationId::new_v4(), 1);
  if (!built) return std::unexpected(std::move(built.error()));
  return {};
}

}  // namespace tarno::station
