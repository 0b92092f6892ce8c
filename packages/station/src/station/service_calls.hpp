#pragma once

// The signed-in session's service calls that the Station supervisor makes, as records of its
// own: the supervisor never includes the API client. The desktop implements
// `StationServiceCalls` over its API client; tests script them.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "station/runner/assemble_runner_config.hpp"
#include "station/runner/pairing.hpp"

namespace tarno::station {

// A failed service call: the service's own error (which callers frame with their sentence) or
// any other failure (passed on as it is). `text` is the call error's display text.
struct ServiceCallError {
  bool from_service = false;
  std::string text;
};

// A call ends soon after its wait is cancelled (Asio per-operation cancellation), answer or
// not: the end of the signed-in session cancels the supervisor's calls in flight.
template <class T>
using ServiceCall = boost::asio::awaitable<std::expected<T, ServiceCallError>>;

struct RegisteredRunner {
  std::string id;
  std::string name;
};

struct IssuedPairing {
  std::string pairing_id;
  std::string human_code;
  IntendedStation intended_station;
};

// What the runner-configuration preparation asks of the service (the gateway call carries no
// token).
class StationPreparationCalls {
 public:
  virtual ~StationPreparationCalls() = default;
  virtual ServiceCall<std::vector<RolloutFlag>> feature_flags() = 0;
  virtual ServiceCall<std::vector<RegisteredRunner>> list_runners() = 0;
  virtual ServiceCall<void> rename_runner(std::string id, std::string name) = 0;
  virtual ServiceCall<IssuedPairing> create_pairing(std::string station_name,
                                                    std::optional<std::string> expected_platform,
                                                    std::uint16_t protocol_version) = 0;
  virtual ServiceCall<void> confirm_pairing(std::string pairing_id, std::string human_code,
                                            IntendedStation intended_station) = 0;
  virtual ServiceCall<std::string> realtime_ws_url() = 0;
};

// The signed-in account: who owns the Station and which organisation it is shared with.
struct AccountIdentity {
  std::string user_id;
  std::string org_id;
};

struct OrganisationMember {
  std::string user_id;
  bool activated = false;
};

// "/api/chat/stations/update": every member is written, an unset one as null.
struct StationRecordUpdate {
  std::optional<std::string> name;
  std::optional<std::string> sharing_mode;
  std::optional<std::string> availability_mode;
  std::optional<std::string> data_mode;
  std::optional<std::vector<std::string>> capabilities;
  bool operator==(const StationRecordUpdate&) const = default;
};

// "/api/chat/chambers/create"'s `input`.
struct NewChamberRecord {
  std::string id;
  std::string name;
  std::string display_hint;
  std::vector<std::string> capabilities;
  std::string data_mode;
  json::Value network_policy;
  json::Value resource_limits;
  bool operator==(const NewChamberRecord&) const = default;
};

// "/api/chat/chambers/update"'s `update`.
struct ChamberRecordUpdate {
  std::string name;
  std::string display_hint;
  bool clear_display_hint = false;
  std::string state;  // "active" or "paused"
  std::vector<std::string> capabilities;
  std::string data_mode;
  json::Value network_policy;
  json::Value resource_limits;
  bool operator==(const ChamberRecordUpdate&) const = default;
};

// One sharing grant as the service lists it.
struct SharingGrant {
  std::string id;
  std::string principal_type;
  std::string principal_id;
  std::string permission;
  bool operator==(const SharingGrant&) const = default;
};

struct SharingGrantInput {
  std::string principal_type;
  std::string principal_id;
  std::string permission;
  bool operator==(const SharingGrantInput&) const = default;
};

// What activation and the control-plane synchronisation ask of the service. Results the
// callers discard are not returned.
class StationControlPlaneCalls {
 public:
  virtual ~StationControlPlaneCalls() = default;
  virtual ServiceCall<AccountIdentity> account() = 0;
  virtual ServiceCall<std::vector<OrganisationMember>> list_members() = 0;
  virtual ServiceCall<void> get_station(std::string id) = 0;
  virtual ServiceCall<void> update_station(std::string id, StationRecordUpdate update) = 0;
  virtual ServiceCall<void> station_lifecycle(std::string id, std::string action) = 0;
  virtual ServiceCall<void> put_station_availability(std::string station_id, json::Value policy) = 0;
  // The ids of the Station's Chambers, in the service's order.
  virtual ServiceCall<std::vector<std::string>> list_chambers(std::string station_id) = 0;
  virtual ServiceCall<void> create_chamber(std::string station_id, NewChamberRecord input) = 0;
  virtual ServiceCall<void> update_chamber(std::string id, ChamberRecordUpdate update) = 0;
  virtual ServiceCall<void> delete_chamber(std::string id) = 0;
  virtual ServiceCall<std::vector<SharingGrant>> station_grants(std::string station_id) = 0;
  virtual ServiceCall<void> put_station_grant(std::string station_id, SharingGrantInput input) = 0;
  virtual ServiceCall<void> remove_station_grant(std::string station_id, std::string grant_id) = 0;
  virtual ServiceCall<std::vector<SharingGrant>> chamber_grants(std::string chamber_id) = 0;
  virtual ServiceCall<void> put_chamber_grant(std::string chamber_id, SharingGrantInput input) = 0;
  virtual ServiceCall<void> remove_chamber_grant(std::string chamber_id, std::string grant_id) = 0;
};

// Every call the supervisor makes with the signed-in session.
class StationServiceCalls : public StationPreparationCalls, public StationControlPlaneCalls {};

}  // namespace tarno::station
