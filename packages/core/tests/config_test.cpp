/*
 * Reads configuration snapshots and deltas from JSON, and writes applied-revision notices and
 * heartbeats, comparing exact texts and error messages. The reading tables go through one helper
 * that reduces a read to "ok" or its message, and chosen rows are then read again to look at the
 * values. The heartbeat test writes one beat twice, first without an availability and then with an
 * attestation it has just signed.
 */
#include "core/station_link/config.hpp"

#include <gtest/gtest.h>

#include "core/crypto/ed25519.hpp"
#include "core/station_link/heartbeat.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace json = tarno::json;
namespace tarno::core {
namespace {

constexpr const char* kConfigStation = "00000000-0000-4000-8000-000000000002";
// Built from a constexpr station id, so its start-up does not depend on the order in which other
// objects are initialised. It leaves out display_hint, which a chamber may do without.
const std::string kConfigChamber =
    R"({"schema_version":1,"id":"00000000-0000-4000-8000-000000000001","station_id":")" +
    std::string(kConfigStation) +
    R"(","owner_user_id":"00000000-0000-4000-8000-000000000003","name":"Invoices","state":"active",)"
    R"("capabilities":["filesystem.read"],"data_egress":"protected","sharing":{"mode":"owner_only"},)"
    R"("allowed_skill_versions":[],"policy_revision":3})";
// The tests below look for this revision and time zone again after reading.
const std::string kPolicy =
    R"({"schema_version":1,"station_id":")" + std::string(kConfigStation) +
    R"(","revision":2,"mode":"app_open","timezone":"UTC","max_clock_skew_ms":5000})";

// T appears only in the body, so callers have to name it. "ok" means that the text was read; no
// validation is run.
template <class T>
std::string config_outcome(const std::string& text) {
  auto v = json::from_text<T>(text);
  return v ? "ok" : v.error().message;
}

TEST(ConfigSnapshot, Reading) {
  // The policy member must be present but may be null, while availability may be null or missing.
  // The array form follows the same rule: four elements read without availability, three are too
  // few, and a sixth counts as trailing characters.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"config_revision":0,"policy_revision":1,"chambers":[)" + kConfigChamber +
           R"(],"policy":null})",
       "ok"},
      {R"({"config_revision":1,"policy_revision":1,"chambers":[],"policy":{},"availability":null})",
       "ok"},
      {R"({"config_revision":1,"policy_revision":1,"chambers":[],"policy":{},"availability":)" +
           kPolicy + "}",
       "ok"},
      {R"([1,1,[],{}])", "ok"},
      {R"([1,1,[],{},)" + kPolicy + "]", "ok"},
      {R"([1,1,[]])", "invalid length 3, expected struct ConfigSnapshot with 5 elements"},
      {R"([1,1,[],{},null,1])", "trailing characters"},
      {R"({"config_revision":1,"policy_revision":1,"chambers":[]})", "missing field `policy`"},
      {R"({"config_revision":1,"policy_revision":1,"chambers":null,"policy":1})",
       "invalid type: null, expected a sequence"},
      {R"({"config_revision":-1,"policy_revision":1,"chambers":[],"policy":1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"config_revision":1.5,"policy_revision":1,"chambers":[],"policy":1})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"config_revision":1,"policy_revision":1,"policy_revision":1,"chambers":[],"policy":1})",
       "duplicate field `policy_revision`"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(config_outcome<ConfigSnapshot>(text), expected) << text;

  // Rows are picked by index here and below, so a row inserted above them changes what these
  // checks read.
  auto snapshot = json::from_text<ConfigSnapshot>(cases[0].first).value();
  EXPECT_TRUE(snapshot.policy.is_null());
  EXPECT_FALSE(snapshot.availability.has_value());
  ASSERT_EQ(snapshot.chambers.size(), 1u);
  EXPECT_EQ(snapshot.chambers[0].name, "Invoices");
  EXPECT_EQ(json::from_text<ConfigSnapshot>(cases[2].first)->availability->revision, 2u);
}

TEST(ConfigDelta, OperationsInEitherOrderAndRefusals) {
  const std::string remove = R"({"chamber_id":"00000000-0000-4000-8000-000000000001"})";
  // An operation is an object with op and data in either order, or an array of the two. The data
  // of remove_chamber must itself be an object, so a list holding the id is refused. In the last
  // row a good operation comes before an unknown one, and the whole delta fails.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"base_revision":1,"new_revision":1,"operations":[]})", "ok"},
      {R"([1,2,[{"op":"upsert_chamber","data":)" + kConfigChamber + R"(},{"data":)" + remove +
           R"(,"note":"x","op":"remove_chamber"},["set_policy",{"policy_revision":3,"policy":null}],)"
           R"({"op":"set_availability","data":{"policy":)" +
           kPolicy + "}}]]",
       "ok"},
      {R"([1,2,[{"op":"remove_chamber"}]])", "missing field `data`"},
      {R"([1,2,[{}]])", "missing field `op`"},
      {R"([1,2,[{"op":"Remove_chamber","data":{}}]])",
       "unknown variant `Remove_chamber`, expected one of `upsert_chamber`, `remove_chamber`, "
       "`set_policy`, `set_availability`"},
      {R"([1,2,[{"op":"remove_chamber","data":["00000000-0000-4000-8000-000000000001"]}]])",
       "invalid type: sequence, expected struct variant ConfigOperation::RemoveChamber"},
      {R"([1,2,[{"op":"set_availability","data":{"policy":null}}]])",
       "invalid type: null, expected struct StationAvailabilityPolicy"},
      {R"([1,2,[["set_policy"]]])",
       "invalid length 1, expected adjacently tagged enum ConfigOperation"},
      {R"([1,2,[["set_policy",{"policy_revision":3,"policy":{}}],{"op":"drop","data":{}}]])",
       "unknown variant `drop`, expected one of `upsert_chamber`, `remove_chamber`, `set_policy`, "
       "`set_availability`"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(config_outcome<ConfigDelta>(text), expected) << text;

  // This row holds one operation of each kind, and the checks below rely on their order being
  // kept. std::get throws if an operation was read as another kind.
  const auto delta = json::from_text<ConfigDelta>(cases[1].first).value();
  ASSERT_EQ(delta.operations.size(), 4u);
  // The chamber sits in a Box, so it is reached through an arrow, unlike the removal and the
  // policy change, which are held directly.
  EXPECT_EQ(std::get<Box<Chamber>>(delta.operations[0])->policy_revision, 3u);
  EXPECT_EQ(std::get<RemoveChamber>(delta.operations[1]).chamber_id.to_string(),
            "00000000-0000-4000-8000-000000000001");
  EXPECT_TRUE(std::get<SetPolicy>(delta.operations[2]).policy.is_null());
  EXPECT_EQ(std::get<SetAvailability>(delta.operations[3]).policy->timezone, "UTC");
}

TEST(ConfigApplied, WritesStationThenRevision) {
  // The largest 64-bit unsigned value. Passing it through a double would round it up to
  // 18446744073709551616, so the exact digits prove that it is written as an integer.
  const ConfigApplied applied{StationId::from_str(kConfigStation).value(), 18446744073709551615u};
  EXPECT_EQ(json::to_text(applied).value(), std::string(R"({"station_id":")") + kConfigStation +
                                                R"(","config_revision":18446744073709551615})");
}

TEST(Heartbeat, AvailabilityIsLeftOutWhenAbsent) {
  // The values go by position. The time is negative to show that it is signed, and 4294967295 is
  // the largest 32-bit unsigned count.
  Heartbeat beat{StationId::from_str(kConfigStation).value(), -5, 0, 4294967295u, 7, std::nullopt};
  EXPECT_EQ(
      json::to_text(beat).value(),
      std::string(R"({"station_id":")") + kConfigStation +
          R"(","observed_at_ms":-5,"active_passages":0,"active_actions":4294967295,"config_revision":7})");

  std::array<std::uint8_t, 32> seed{};
  // A fixed seed gives the same key on each run. The signature is never spelled out below, so
  // another seed would do as well.
  seed.fill(7);
  const auto key = Ed25519Signer::from_seed(seed);
  AvailabilityDecision decision{2, ContentHash(), true, "app_open", std::nullopt, std::nullopt};
  // Takes the station id from the beat, so both name the same station.
  AvailabilityAttestation attestation{beat.station_id, decision, 1000, 91000};
  const auto id = KeyId::from_text("device").value();
  // The bytes to sign are derived from the attestation, so it must not change between this step
  // and make, which joins it with the signature.
  const auto bytes = SignedAvailabilityAttestation::signing_bytes_for(attestation).value();
  beat.availability =
      SignedAvailabilityAttestation::make(attestation, key.sign_detached(id, bytes)).value();
  const auto text = json::to_text(beat).value();
  const auto availability = json::to_text(*beat.availability).value();
  // Writing the availability on its own gives the expected tail, which checks that it is nested
  // unchanged and comes last. The final brace closes the beat.
  EXPECT_TRUE(text.ends_with(R"("config_revision":7,"availability":)" + availability + "}"))
      << text;
}

}  // namespace
}  // namespace tarno::core
