/*
 * Plain aggregates that carry the arguments of a request, with a token beside the ids and payload
 * of the call. Each TARNO_JSON_DECLARE here is matched by a TARNO_JSON_RECORD in station_args.cpp,
 * where members are tied to JSON keys, so adding or removing a member takes a change in both
 * places. Nested payloads use the api record types, which keeps their layout out of these structs.
 */
#pragma once

// The request bodies of the Station, Chamber, sharing, availability and pairing server functions.

#include <cstdint>
#include <optional>
#include <string>

#include "api/records/chamber.hpp"
#include "api/records/environment_grant.hpp"
#include "api/records/pairing.hpp"
#include "api/records/station.hpp"
#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::test_service {

struct StationUpdateArgs {
  std::string token;
  std::string id;
  api::StationUpdate update;
};
TARNO_JSON_DECLARE(StationUpdateArgs);

struct LifecycleArgs {
  std::string token;
  std::string id;
  std::string action;
};
TARNO_JSON_DECLARE(LifecycleArgs);

struct AvailabilityPutArgs {
  std::string token;
  std::string station_id;
  // Kept as a generic JSON value, so this struct promises nothing about the policy's fields.
  json::Value policy;
};
TARNO_JSON_DECLARE(AvailabilityPutArgs);

struct StationIdArgs {
  std::string token;
  std::string station_id;
};
TARNO_JSON_DECLARE(StationIdArgs);

struct NewChamberArgs {
  std::string token;
  std::string station_id;
  api::NewChamberView input;
};
TARNO_JSON_DECLARE(NewChamberArgs);

struct ChamberUpdateArgs {
  std::string token;
  std::string id;
  api::ChamberUpdateView update;
};
TARNO_JSON_DECLARE(ChamberUpdateArgs);

// The grant calls of a Station name it "station_id", those of a Chamber "chamber_id".
struct ChamberIdArgs {
  std::string token;
  std::string chamber_id;
};
TARNO_JSON_DECLARE(ChamberIdArgs);

struct StationGrantPutArgs {
  std::string token;
  std::string station_id;
  api::EnvironmentGrantInput input;
};
TARNO_JSON_DECLARE(StationGrantPutArgs);

struct ChamberGrantPutArgs {
  std::string token;
  std::string chamber_id;
  api::EnvironmentGrantInput input;
};
TARNO_JSON_DECLARE(ChamberGrantPutArgs);

struct StationGrantRemoveArgs {
  std::string token;
  std::string station_id;
  std::string grant_id;
};
TARNO_JSON_DECLARE(StationGrantRemoveArgs);

struct ChamberGrantRemoveArgs {
  std::string token;
  std::string chamber_id;
  std::string grant_id;
};
TARNO_JSON_DECLARE(ChamberGrantRemoveArgs);

struct NewPairingArgs {
  std::string token;
  std::string station_name;
  // Optional, so that naming no platform stays distinct from naming an empty one.
  std::optional<std::string> expected_platform;
  // The initialiser keeps a default-constructed value from being indeterminate; 0 stands until a
  // version is read or assigned.
  std::uint16_t protocol_version = 0;
};
TARNO_JSON_DECLARE(NewPairingArgs);

struct ConfirmPairingArgs {
  std::string token;
  std::string id;
  std::string human_code;
  api::IntendedStationView intended_station;
};
TARNO_JSON_DECLARE(ConfirmPairingArgs);

struct RenameRunnerArgs {
  std::string token;
  std::string id;
  std::string name;
};
TARNO_JSON_DECLARE(RenameRunnerArgs);

}  // namespace tarno::test_service
