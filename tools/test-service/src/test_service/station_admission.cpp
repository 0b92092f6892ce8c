/*
 * Decides whether a Station that says hello may open a session, and updates its stored record when
 * it may. admit_station reads the identity claim and hands it to one of two paths: a pairing
 * credential binds the device key and activates the Station, while a registered id relies on that
 * earlier activation. Both paths make their checks before they change anything, so a refusal
 * leaves StationsState as it was. The admission carries the Station's id and "paired" or
 * "accepted".
 */
#include "test_service/station_admission.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/domain/base64url.hpp"
#include "test_service/generated.hpp"
#include "test_service/state.hpp"

namespace tarno::test_service {
namespace {

constexpr std::string_view kPairingPrefix = "sp2.";

std::unexpected<StationRefusal> refuse(std::string code, std::string message) {
  return std::unexpected(StationRefusal{std::move(code), std::move(message)});
}

// Gives an empty string for a missing key, a value that is not a string, or an object that is not
// one, so callers can read untyped input without exceptions. The contains() check has to come
// first, since operator[] on a const object needs the key to exist.
std::string member_text(const nlohmann::json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return {};
  return object[key].get<std::string>();
}

// The members of a pairing credential ("sp2." and the base64url of its compact JSON); null
// when the text is not one.
nlohmann::json pairing_members(std::string_view credential) {
  if (!credential.starts_with(kPairingPrefix)) return nullptr;
  const auto encoded = credential.substr(kPairingPrefix.size());
  // Unpadded base64url carries three bytes in four characters, and the division rounds down: 8
  // characters give 6 bytes, 6 give 4. The buffer needs the exact size for the decoder.
  std::vector<std::uint8_t> bytes(encoded.size() * 3 / 4);
  if (!core::base64url_decode_exact(encoded, bytes)) return nullptr;
  // The last argument turns exceptions off, so malformed JSON comes back as a discarded value and
  // is refused like other bad credentials.
  auto members = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (members.is_discarded() || !members.is_object()) return nullptr;
  return members;
}

// The pointer goes into the vector, so it holds only until Stations are added or removed.
api::StationView* station_by_id(StationsState& stations, std::string_view id) {
  for (auto& s : stations.stations)
    if (s.id == id) return &s;
  return nullptr;
}

// The device key the Station's pairing bound, if it was paired over a tunnel.
const StoredPairing* bound_pairing(const StationsState& stations, std::string_view id) {
  // Pairings without a device key are passed over, because admit_paired stores the key only when
  // it consumes the pairing.
  for (const auto& p : stations.pairings)
    if (p.view.intended_station.station_id == id && !p.device_public_key.empty()) return &p;
  return nullptr;
}

// One timestamp serves both fields. A hello that leaves out the version or platform keeps the
// stored value instead of clearing it.
void record_contact(api::StationView& station, const nlohmann::json& hello) {
  const auto now = now_text();
  station.last_seen_at = now;
  station.updated_at = now;
  if (auto version = member_text(hello, "app_version"); !version.empty()) station.version = version;
  if (auto platform = member_text(hello, "platform"); !platform.empty())
    station.platform = platform;
}

std::expected<StationAdmission, StationRefusal> admit_paired(StationsState& stations,
                                                             const nlohmann::json& hello,
                                                             std::string_view credential) {
  const auto members = pairing_members(credential);
  if (members.is_null()) return refuse("pairing_invalid", "The pairing credential is not valid.");
  const auto pairing_id = member_text(members, "pairing_id");
  const auto intended = members.contains("intended_station") ? members["intended_station"]
                                                             : nlohmann::json();
  const auto found = std::ranges::find_if(stations.pairings, [&](const StoredPairing& p) {
    return p.view.id == pairing_id;
  });
  // The id, the one-time code and the intended Station must all match the stored pairing. A
  // mismatch in one of them gives the same answer as an unreadable credential.
  if (found == stations.pairings.end() || found->human_code != member_text(members, "human_code") ||
      found->view.intended_station.station_id != member_text(intended, "station_id"))
    return refuse("pairing_invalid", "The pairing credential is not valid.");
  const auto device_key = member_text(hello, "device_public_key");
  auto& pairing = *found;
  // A Station that lost the id it was given presents its credential again, from the same device.
  const bool repeated = pairing.view.status == "consumed" && pairing.device_public_key == device_key;
  // After device key K consumed the pairing, K may present it again, but another key is refused
  // with "The pairing is consumed."
  if (pairing.view.status != "desktop_confirmed" && !repeated)
    return refuse("pairing_unusable", "The pairing is " + pairing.view.status + ".");
  auto* station = station_by_id(stations, pairing.view.intended_station.station_id);
  if (station == nullptr || station->revoked_at)
    return refuse("station_revoked", "The Station is no longer registered.");

  const auto now = now_text();
  pairing.view.status = "consumed";
  // A repeated presentation keeps the time of the first one; only updated_at moves on.
  if (!pairing.view.consumed_at) pairing.view.consumed_at = now;
  pairing.view.updated_at = now;
  pairing.device_public_key = device_key;
  // This is the state that admit_registered asks for, so a Station paired here can next come back
  // with its id alone.
  station->credential_state = "active";
  station->has_public_key = true;
  // Raises an unset version 0 to 1 and leaves a higher one alone, so 3 stays 3.
  station->public_key_version = std::max<std::uint32_t>(station->public_key_version, 1);
  record_contact(*station, hello);
  return StationAdmission{station->id, "paired"};
}

std::expected<StationAdmission, StationRefusal> admit_registered(StationsState& stations,
                                                                 const nlohmann::json& hello,
                                                                 std::string_view id) {
  auto* station = station_by_id(stations, id);
  if (station == nullptr || station->revoked_at)
    return refuse("station_revoked", "The Station is no longer registered.");
  if (station->credential_state != "active")
    return refuse("credential_inactive", "The Station has not completed its pairing.");
  // When a pairing bound a key to this Station, the hello must announce that same key; knowing the
  // id is not enough.
  if (const auto* bound = bound_pairing(stations, id);
      bound != nullptr && bound->device_public_key != member_text(hello, "device_public_key"))
    return refuse("device_key_mismatch", "The Station's device key is not the paired one.");
  record_contact(*station, hello);
  return StationAdmission{station->id, "accepted"};
}

}  // namespace

// A hello that is not an object or has no identity becomes a null identity, whose kind reads as
// empty and ends in the last refusal. The strings passed on as views are temporaries that live
// until the call returns, so the callees must not keep them.
std::expected<StationAdmission, StationRefusal> admit_station(StationsState& stations,
                                                              const nlohmann::json& hello) {
  const auto identity = hello.is_object() && hello.contains("identity") ? hello["identity"]
                                                                        : nlohmann::json();
  const auto kind = member_text(identity, "kind");
  if (kind == "pairing")
    return admit_paired(stations, hello, member_text(identity, "pairing_credential"));
  if (kind == "registered")
    return admit_registered(stations, hello, member_text(identity, "station_id"));
  return refuse("identity_invalid", "The Station's identity claim does not read.");
}

}  // namespace tarno::test_service
