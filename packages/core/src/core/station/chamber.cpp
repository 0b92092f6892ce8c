/*
 * Reads a Chamber from JSON and, as a separate step, checks its schema, ids, texts and revision.
 * The Chamber table reads the nested sharing policy through its own overload, which picks a
 * variant by tag and leaves the principals of a selected policy to the record reader. The readers
 * never call validate(), so code that relies on its rules must run it on what was read.
 */
#include "core/station/chamber.hpp"

#include "core/domain/text.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

constexpr auto kChamberState = json::enum_spec<ChamberState>(
    "ChamberState", json::EnumName<ChamberState>{ChamberState::Draft, "draft"},
    json::EnumName<ChamberState>{ChamberState::Active, "active"},
    json::EnumName<ChamberState>{ChamberState::Paused, "paused"},
    json::EnumName<ChamberState>{ChamberState::Revoked, "revoked"});

// The payload name reads "struct variant SharingPolicy::Selected" in errors.
constexpr auto kSelected = json::record<SharingPolicy::Selected>(
    "variant SharingPolicy::Selected",
    json::field("principals", &SharingPolicy::Selected::principals));

// The names follow the order of the variant's alternatives: OwnerOnly, Selected, Organization.
// Reordering one list without the other would bind a tag to the wrong policy.
const json::TaggedSpec<decltype(SharingPolicy::value)> kSharingPolicy{
    "SharingPolicy", {"owner_only", "selected", "organization"}, "mode"};

constexpr auto kChamber = json::record<Chamber>(
    "Chamber", json::field("schema_version", &Chamber::schema_version),
    json::field("id", &Chamber::id), json::field("station_id", &Chamber::station_id),
    json::field("owner_user_id", &Chamber::owner_user_id), json::field("name", &Chamber::name),
    json::field("display_hint", &Chamber::display_hint), json::field("state", &Chamber::state),
    json::field("capabilities", &Chamber::capabilities),
    json::field("data_egress", &Chamber::data_egress), json::field("sharing", &Chamber::sharing),
    json::field("allowed_skill_versions", &Chamber::allowed_skill_versions),
    json::field("policy_revision", &Chamber::policy_revision));

constexpr std::size_t kMaxNameBytes = 128;
constexpr std::size_t kMaxHintBytes = 256;

}  // namespace

bool read_json(json::Reader& reader, ChamberState& value) {
  return json::read_enum(reader, value, kChamberState);
}
bool read_json(json::Reader& reader, SharingPolicy::Selected& value) {
  return json::read_record(reader, value, kSelected);
}
bool read_json(json::Reader& reader, SharingPolicy& value) {
  return json::read_internally_tagged(reader, value.value, kSharingPolicy);
}
bool read_json(json::Reader& reader, Chamber& value) {
  return json::read_record(reader, value, kChamber);
}

std::expected<void, DomainError> Chamber::validate() const {
  // The schema comes first, so a Chamber of another version is reported as unsupported even when
  // its ids are nil too. Each check returns at once, and the caller sees only the earliest
  // failure.
  if (schema_version != 1)
    return std::unexpected(DomainError::unsupported_schema("Chamber", 1, schema_version));
  // The error says chamber_id, while the JSON key is plain "id".
  if (auto valid = require_not_nil("chamber_id", id); !valid) return valid;
  if (auto valid = require_not_nil("station_id", station_id); !valid) return valid;
  if (auto valid = require_not_nil("owner_user_id", owner_user_id); !valid) return valid;
  if (auto valid = validate_text("chamber_name", name, kMaxNameBytes); !valid) return valid;
  // A missing hint is accepted; one that is present goes through the same text check as the name,
  // with the larger limit of 256.
  if (display_hint)
    if (auto valid = validate_text("display_hint", *display_hint, kMaxHintBytes); !valid)
      return valid;
  // A zero revision is reported as a nil id, as for every number that must not be zero.
  if (policy_revision == 0) return std::unexpected(DomainError::nil_id("policy_revision"));
  return {};
}

}  // namespace tarno::core
