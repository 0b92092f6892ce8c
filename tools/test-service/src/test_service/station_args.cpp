/*
 * Ties the request body structs to their JSON form: a constexpr table pairs a key string with the
 * struct member that holds its value, and the macro line under a table attaches it to the type. A
 * type needs both the TARNO_JSON_DECLARE in the header and the definition here. The key strings
 * are the request format, so renaming a member leaves the format alone while changing a string
 * changes what callers have to send. Nothing here looks at a token or an id; the tables only
 * describe layout.
 */
#include "test_service/station_args.hpp"

#include "json/record.hpp"

namespace tarno::test_service {

// The changed fields travel under their own "update" key, beside "token" and "id" and not mixed
// with them.
constexpr auto kStationUpdateArgs = json::record<StationUpdateArgs>(
    "StationUpdateArgs", json::field("token", &StationUpdateArgs::token),
    json::field("id", &StationUpdateArgs::id), json::field("update", &StationUpdateArgs::update));
// Refers to the table by name, so the table has to be defined above this line.
TARNO_JSON_RECORD(StationUpdateArgs, kStationUpdateArgs)

constexpr auto kLifecycleArgs = json::record<LifecycleArgs>(
    "LifecycleArgs", json::field("token", &LifecycleArgs::token),
    json::field("id", &LifecycleArgs::id), json::field("action", &LifecycleArgs::action));
// The action is read as plain text, so the table itself does not limit which words can arrive.
TARNO_JSON_RECORD(LifecycleArgs, kLifecycleArgs)

constexpr auto kAvailabilityPutArgs = json::record<AvailabilityPutArgs>(
    "AvailabilityPutArgs", json::field("token", &AvailabilityPutArgs::token),
    json::field("station_id", &AvailabilityPutArgs::station_id),
    json::field("policy", &AvailabilityPutArgs::policy));
// The policy is taken as a JSON value of no fixed shape; whoever uses it has to check what is
// inside.
TARNO_JSON_RECORD(AvailabilityPutArgs, kAvailabilityPutArgs)

constexpr auto kStationIdArgs =
    json::record<StationIdArgs>("StationIdArgs", json::field("token", &StationIdArgs::token),
                                json::field("station_id", &StationIdArgs::station_id));
TARNO_JSON_RECORD(StationIdArgs, kStationIdArgs)

constexpr auto kNewChamberArgs =
    json::record<NewChamberArgs>("NewChamberArgs", json::field("token", &NewChamberArgs::token),
                                 json::field("station_id", &NewChamberArgs::station_id),
                                 json::field("input", &NewChamberArgs::input));
TARNO_JSON_RECORD(NewChamberArgs, kNewChamberArgs)

constexpr auto kChamberUpdateArgs = json::record<ChamberUpdateArgs>(
    "ChamberUpdateArgs", json::field("token", &ChamberUpdateArgs::token),
    json::field("id", &ChamberUpdateArgs::id), json::field("update", &ChamberUpdateArgs::update));
TARNO_JSON_RECORD(ChamberUpdateArgs, kChamberUpdateArgs)

constexpr auto kChamberIdArgs =
    json::record<ChamberIdArgs>("ChamberIdArgs", json::field("token", &ChamberIdArgs::token),
                                json::field("chamber_id", &ChamberIdArgs::chamber_id));
// The Chamber is named by "chamber_id" here but by "id" in ChamberUpdateArgs, so the two bodies
// are not interchangeable.
TARNO_JSON_RECORD(ChamberIdArgs, kChamberIdArgs)

constexpr auto kStationGrantPutArgs = json::record<StationGrantPutArgs>(
    "StationGrantPutArgs", json::field("token", &StationGrantPutArgs::token),
    json::field("station_id", &StationGrantPutArgs::station_id),
    json::field("input", &StationGrantPutArgs::input));
TARNO_JSON_RECORD(StationGrantPutArgs, kStationGrantPutArgs)

constexpr auto kChamberGrantPutArgs = json::record<ChamberGrantPutArgs>(
    "ChamberGrantPutArgs", json::field("token", &ChamberGrantPutArgs::token),
    json::field("chamber_id", &ChamberGrantPutArgs::chamber_id),
    json::field("input", &ChamberGrantPutArgs::input));
// Takes the same grant input type as the Station's put; the key that names the environment is what
// differs.
TARNO_JSON_RECORD(ChamberGrantPutArgs, kChamberGrantPutArgs)

constexpr auto kStationGrantRemoveArgs = json::record<StationGrantRemoveArgs>(
    "StationGrantRemoveArgs", json::field("token", &StationGrantRemoveArgs::token),
    json::field("station_id", &StationGrantRemoveArgs::station_id),
    json::field("grant_id", &StationGrantRemoveArgs::grant_id));
TARNO_JSON_RECORD(StationGrantRemoveArgs, kStationGrantRemoveArgs)

constexpr auto kChamberGrantRemoveArgs = json::record<ChamberGrantRemoveArgs>(
    "ChamberGrantRemoveArgs", json::field("token", &ChamberGrantRemoveArgs::token),
    json::field("chamber_id", &ChamberGrantRemoveArgs::chamber_id),
    json::field("grant_id", &ChamberGrantRemoveArgs::grant_id));
TARNO_JSON_RECORD(ChamberGrantRemoveArgs, kChamberGrantRemoveArgs)

constexpr auto kNewPairingArgs = json::record<NewPairingArgs>(
    "NewPairingArgs", json::field("token", &NewPairingArgs::token),
    json::field("station_name", &NewPairingArgs::station_name),
    json::field("expected_platform", &NewPairingArgs::expected_platform),
    json::field("protocol_version", &NewPairingArgs::protocol_version));
// The version lands in 16 bits, so 65535 is the highest number the struct can hold.
TARNO_JSON_RECORD(NewPairingArgs, kNewPairingArgs)

constexpr auto kConfirmPairingArgs = json::record<ConfirmPairingArgs>(
    "ConfirmPairingArgs", json::field("token", &ConfirmPairingArgs::token),
    json::field("id", &ConfirmPairingArgs::id),
    json::field("human_code", &ConfirmPairingArgs::human_code),
    json::field("intended_station", &ConfirmPairingArgs::intended_station));
// The human code is text and not a number, so a code such as "0042" keeps its leading zeros.
TARNO_JSON_RECORD(ConfirmPairingArgs, kConfirmPairingArgs)

constexpr auto kRenameRunnerArgs = json::record<RenameRunnerArgs>(
    "RenameRunnerArgs", json::field("token", &RenameRunnerArgs::token),
    json::field("id", &RenameRunnerArgs::id), json::field("name", &RenameRunnerArgs::name));
TARNO_JSON_RECORD(RenameRunnerArgs, kRenameRunnerArgs)

}  // namespace tarno::test_service
