// The service's decision on a Station tunnel's hello: a confirmed pairing's credential pairs
// the Station once (again only from the same device), a registered Station is admitted while
// its credential is active and its device key is the paired one.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/domain/base64url.hpp"
#include "test_service/state.hpp"
#include "test_service/station_admission.hpp"

namespace tarno::test_service {
namespace {

constexpr const char* kStation = "0c8f4f5e-5b8e-4c1e-9d55-0f7b1e2a3c4d";
// Also used below where a case needs a well-formed Station id that is not registered.
constexpr const char* kPairing = "7d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6";
// Plain words do as keys here: the cases depend on whether two keys are equal, not on their form.
constexpr const char* kKey = "key-one";
constexpr const char* kOtherKey = "key-two";

// Only the three values the cases vary are parameters. The name, platform and protocol version are
// fixed and match what confirmed_registration() stores, so a mismatch comes from the id or code a
// case passes in.
std::string credential(std::string pairing, std::string code, std::string station) {
  const nlohmann::json members = {
      {"pairing_id", pairing},
      {"human_code", code},
      {"intended_station",
       {{"station_id", station}, {"station_name", "Studio"}, {"expected_platform", "linux"},
        {"protocol_version", 2}}}};
  // The text needs a name of its own: the span below points into it and does not own it.
  const auto text = members.dump();
  return "sp2." + core::base64url_encode(std::span(
                      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The identity holds no Station id of its own; the Station is named only inside the credential.
nlohmann::json paired_hello(std::string credential_text, std::string key) {
  return {{"identity", {{"kind", "pairing"}, {"pairing_credential", credential_text}}},
          {"app_version", "0.2.1"},
          {"platform", "linux"},
          {"device_public_key", key}};
}

nlohmann::json registered_hello(std::string station, std::string key) {
  return {{"identity", {{"kind", "registered"}, {"station_id", station}}},
          {"app_version", "0.2.1"},
          {"platform", "linux"},
          {"device_public_key", key}};
}

// A Station registered by a confirmed pairing, as the desktop's confirmation leaves it.
StationsState confirmed_registration() {
  StationsState state;
  api::StationView station;
  station.id = kStation;
  // Confirmed but not yet paired: the credential is pending and no device key is set, so a hello
  // by Station id alone is refused until the pairing is used.
  station.credential_state = "pending";
  state.stations.push_back(station);
  StoredPairing pairing;
  // The code, the pairing's id and the intended Station must agree with those in the credential
  // for the hello to pair.
  pairing.human_code = "ABCDE-FGHJK";
  pairing.view.id = kPairing;
  pairing.view.status = "desktop_confirmed";
  pairing.view.intended_station = {kStation, "Studio", "linux", 2};
  state.pairings.push_back(pairing);
  return state;
}

TEST(StationAdmission, APairingCredentialPairsOnceAndThenTheRegisteredIdIsAdmitted) {
  auto state = confirmed_registration();
  const auto good = credential(kPairing, "ABCDE-FGHJK", kStation);
  struct Case {
    const char* what;
    nlohmann::json hello;
    std::string outcome;  // the credential result, or the refusal's reason code
  };
  // In order: each case sees what the earlier ones left.
  const std::vector<Case> cases{
      {"registered before pairing", registered_hello(kStation, kKey), "credential_inactive"},
      {"another code", paired_hello(credential(kPairing, "ZZZZZ-ZZZZZ", kStation), kKey),
       "pairing_invalid"},
      {"another Station", paired_hello(credential(kPairing, "ABCDE-FGHJK", kPairing), kKey),
       "pairing_invalid"},
      {"not a pairing credential", paired_hello("sp1.e30", kKey), "pairing_invalid"},
      {"no identity", nlohmann::json{{"device_public_key", kKey}}, "identity_invalid"},
      {"the confirmed pairing", paired_hello(good, kKey), "paired"},
      {"the same device again", paired_hello(good, kKey), "paired"},
      {"another device with the used pairing", paired_hello(good, kOtherKey), "pairing_unusable"},
      {"registered", registered_hello(kStation, kKey), "accepted"},
      {"registered from another device", registered_hello(kStation, kOtherKey),
       "device_key_mismatch"},
      {"an unknown Station", registered_hello(kPairing, kKey), "station_revoked"},
  };
  // The refusals before "the confirmed pairing" must leave the registration pending and the
  // pairing unused, or that case could not pair. It then binds kKey, against which the later cases
  // are judged: the same key pairs again, the other key is refused with either kind of hello.
  for (const auto& c : cases) {
    // A full copy, so that a refusal which touches any compared part of the state is caught, not
    // just the Station in question.
    const auto before = state;
    const auto result = admit_station(state, c.hello);
    if (result) {
      EXPECT_EQ(result->credential_result, c.outcome) << c.what;
      EXPECT_EQ(result->station_id, kStation) << c.what;
    } else {
      EXPECT_EQ(result.error().reason_code, c.outcome) << c.what;
      EXPECT_FALSE(result.error().safe_message.empty()) << c.what;
      EXPECT_EQ(state, before) << c.what << ": a refusal changes nothing";
    }
  }
  // The state after all the cases. The key version is 1 although the device paired twice, so the
  // repeat did not count as a new key.
  const auto& station = state.stations[0];
  EXPECT_EQ(station.credential_state, "active");
  EXPECT_TRUE(station.has_public_key);
  EXPECT_EQ(station.public_key_version, 1u);
  // The version and platform come from the hello; the registration had set neither on the Station.
  EXPECT_EQ(station.version, "0.2.1");
  EXPECT_EQ(station.platform, "linux");
  EXPECT_TRUE(station.last_seen_at);
  EXPECT_EQ(state.pairings[0].view.status, "consumed");
  EXPECT_TRUE(state.pairings[0].view.consumed_at);
  // Still the first device's key, after another device tried the same pairing.
  EXPECT_EQ(state.pairings[0].device_public_key, kKey);
}

TEST(StationAdmission, AnUnconfirmedOrRevokedRegistrationIsRefused) {
  auto pending = confirmed_registration();
  // The credential matches in every part; only the desktop's confirmation is lacking. The reason
  // code is the one a used pairing gives another device.
  pending.pairings[0].view.status = "pending";
  const auto good = credential(kPairing, "ABCDE-FGHJK", kStation);
  EXPECT_EQ(admit_station(pending, paired_hello(good, kKey)).error().reason_code,
            "pairing_unusable");

  auto revoked = confirmed_registration();
  // The pairing stays confirmed and its credential good, so the Station's revocation alone
  // decides. An unknown Station gets this same reason code in the test above.
  revoked.stations[0].revoked_at = "2026-01-01T00:00:00Z";
  EXPECT_EQ(admit_station(revoked, paired_hello(good, kKey)).error().reason_code,
            "station_revoked");
  // The refusal must not use up the pairing.
  EXPECT_EQ(revoked.pairings[0].view.status, "desktop_confirmed");
}

}  // namespace
}  // namespace tarno::test_service
