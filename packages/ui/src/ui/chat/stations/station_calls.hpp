#pragma once

// The service calls of the Stations pages, as futures. Each reads the session
// token when it starts. The signed-in frame's session provides them; tests
// provide their own in context.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/records/chamber.hpp"
#include "api/records/environment_grant.hpp"
#include "api/records/organisation.hpp"
#include "api/records/pairing.hpp"
#include "api/records/runner_flags.hpp"
#include "api/records/station.hpp"
#include "reactive/scope.hpp"
#include "ui/session_calls.hpp"

namespace tarno::api {
class Session;
}

namespace tarno::ui::chat {

struct StationCalls {
  template <class T>
  using List = CallFuture<std::vector<T>>;

  std::function<List<api::StationView>()> list_stations;
  std::function<List<api::FeatureFlagView>()> feature_flags;
  std::function<CallFuture<api::StationView>(std::string id)> get_station;
  std::function<List<api::ChamberView>(std::string station_id)> list_chambers;
  std::function<List<api::EnvironmentGrantView>(std::string station_id)> station_grants;
  std::function<List<api::EnvironmentGrantView>(std::string chamber_id)> chamber_grants;
  std::function<List<api::MemberView>()> list_members;
  std::function<CallFuture<api::StationView>(std::string id, std::string action)> lifecycle;
  std::function<CallFuture<api::StationView>(std::string id, api::StationUpdate update)>
      update_station;
  std::function<CallFuture<api::IssuedStationPairingView>(
      std::string station_name, std::optional<std::string> expected_platform,
      std::uint16_t protocol_version)>
      create_pairing;
  std::function<CallFuture<api::StationPairingView>(std::string id)> get_pairing;
  std::function<CallFuture<api::EnvironmentGrantView>(std::string station_id,
                                                      api::EnvironmentGrantInput input)>
      put_station_grant;
  std::function<CallFuture<api::EnvironmentGrantView>(std::string chamber_id,
                                                      api::EnvironmentGrantInput input)>
      put_chamber_grant;
  std::function<CallFuture<void>(std::string station_id, std::string grant_id)>
      remove_station_grant;
};

StationCalls station_calls(const api::Session& session);

// The calls in context: provided ones, else those of the api::Session in
// context. Throws when there is neither.
StationCalls use_station_calls(reactive::Scope& cx);

}  // namespace tarno::ui::chat
