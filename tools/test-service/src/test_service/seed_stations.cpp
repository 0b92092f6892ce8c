// The demo member's Station: shared with the organisation, available while the app is open, with
// a Chamber of projects and a paused one of photos, as a desktop that synchronised it leaves it.

#include <nlohmann/json.hpp>

#include "core/availability/availability_policy.hpp"
#include "json/record.hpp"
#include "json/value_tree.hpp"
#include "json/write.hpp"
#include "test_service/generated.hpp"
#include "test_service/state.hpp"

namespace tarno::test_service {

// `environment_id` holds a Station's id or a Chamber's id alike, as the demo grants below show. It
// stands beside the view because the view has no place for it in what `organisation_grant` fills
// in.
constexpr auto kStoredGrant = json::record<StoredGrant>(
    "StoredGrant", json::field("environment_id", &StoredGrant::environment_id),
    json::field("view", &StoredGrant::view));
TARNO_JSON_RECORD(StoredGrant, kStoredGrant)

constexpr auto kStoredPairing = json::record<StoredPairing>(
    "StoredPairing", json::field("human_code", &StoredPairing::human_code),
    json::field("view", &StoredPairing::view),
    json::field("device_public_key", &StoredPairing::device_public_key, json::defaulted));
TARNO_JSON_RECORD(StoredPairing, kStoredPairing)

constexpr auto kStationsState = json::record<StationsState>(
    "StationsState", json::field("stations", &StationsState::stations, json::defaulted),
    json::field("chambers", &StationsState::chambers, json::defaulted),
    json::field("grants", &StationsState::grants, json::defaulted),
    json::field("availability", &StationsState::availability, json::defaulted),
    json::field("pairings", &StationsState::pairings, json::defaulted));
TARNO_JSON_RECORD(StationsState, kStationsState)

namespace {

// Takes the Station's id, owner and dates, so the Station must be filled in before this is called
// and not yet moved from.
api::ChamberView chamber(const api::StationView& station, std::string name, std::size_t folders,
                         std::vector<std::string> capabilities, std::string state) {
  api::ChamberView c;
  c.id = random_uuid();
  c.station_id = station.id;
  c.owner_user_id = station.owner_user_id;
  c.name = std::move(name);
  // The folder count lives on only in this text; no paths are stored. A count of 2 gives "2
  // owner-approved local folders", 1 gives "1 owner-approved local folder", and 0 would take the
  // plural.
  c.display_hint =
      std::to_string(folders) + " owner-approved local folder" + (folders == 1 ? "" : "s");
  c.state = std::move(state);
  c.capabilities = std::move(capabilities);
  c.data_mode = "standard";
  // The double braces make an object with the key `mode`; single ones would make an array of two
  // strings.
  c.network_policy = json::Value(nlohmann::json{{"mode", "deny_by_default"}});
  // Limits of two minutes for an action and 1 MiB (1024 * 1024 bytes) for its output.
  c.resource_limits =
      json::Value(nlohmann::json{{"max_action_seconds", 120}, {"max_output_bytes", 1048576}});
  c.policy_revision = 1;
  c.created_at = station.created_at;
  c.updated_at = station.updated_at;
  return c;
}

// Lets the whole organisation use one environment. A grant names a single id, so the Station and
// each of its Chambers need their own.
StoredGrant organisation_grant(const std::string& environment_id, const Organisation& org,
                               const Member& owner, const std::string& at) {
  return StoredGrant{environment_id, api::EnvironmentGrantView{random_uuid(), "organisation",
                                                               org.id, "use", owner.user_id, at}};
}

}  // namespace

// Appends without looking for what is there already: a second call on the same state would add
// another Station with the same fixed id.
void add_demo_stations(StationsState& stations, const Organisation& org, const Member& owner) {
  // Read once, so that the Station, its Chambers, grants and availability all carry the same time.
  const auto now = now_text();
  api::StationView station;
  station.id = kDemoStationId;
  station.owner_user_id = owner.user_id;
  station.name = "Demo Studio";
  station.credential_state = "active";
  station.owner_enabled = true;
  // No tunnel is up while the state is being seeded, so the Station starts offline even though its
  // owner has enabled it.
  station.operational_state = "offline";
  station.sharing_mode = "organisation";
  station.availability_mode = "app_open";
  station.data_mode = "standard";
  station.protocol_version = 2;
  station.public_key_version = 1;
  station.has_public_key = true;
  station.capabilities = {"filesystem.read", "filesystem.write"};
  station.config_revision = 4;
  station.version = "0.9.0";
  station.platform = "macos";
  station.last_seen_at = now;
  station.created_at = now;
  station.updated_at = now;

  // The policy is built as its real type, so that the hash and the JSON below are both derived
  // from it and cannot disagree.
  core::StationAvailabilityPolicy policy;
  // `value()` relies on the fixed id being one that parses.
  policy.station_id = core::StationId::from_str(station.id).value();
  policy.revision = 1;
  policy.timezone = "UTC";
  policy.max_clock_skew_ms = 30000;
  api::StationAvailabilityView availability;
  availability.id = random_uuid();
  availability.tenant_id = org.id;
  availability.station_id = station.id;
  availability.revision = 1;
  availability.status = "applied";
  // Taken once every policy field is set. A field changed after this line would leave a hash that
  // no longer describes the policy stored next to it.
  availability.policy_hash = policy.policy_hash().value().to_hex();
  availability.policy = json::to_value(policy).value();
  availability.created_by = owner.user_id;
  availability.created_at = now;
  availability.applied_at = now;
  // The Station's own note of the policy in force. Its revision, 1, and its hash have to match the
  // availability record, and the hash is copied before that record is moved away.
  station.active_availability =
      api::ActiveAvailabilityBindingView{station.id, 1, availability.policy_hash, now};

  const auto projects =
      chamber(station, "Projects", 2, {"filesystem.read", "filesystem.write"}, "active");
  // Paused, yet granted to the organisation below just like the active Chamber.
  const auto photos = chamber(station, "Photos", 1, {"filesystem.read"}, "paused");
  stations.grants.push_back(organisation_grant(station.id, org, owner, now));
  stations.grants.push_back(organisation_grant(projects.id, org, owner, now));
  stations.grants.push_back(organisation_grant(photos.id, org, owner, now));
  stations.chambers.push_back(projects);
  stations.chambers.push_back(photos);
  // The moves come last because the Chambers, the grants and the binding above still read
  // `station` and `availability`.
  stations.availability.push_back(std::move(availability));
  stations.stations.push_back(std::move(station));
}

}  // namespace tarno::test_service
