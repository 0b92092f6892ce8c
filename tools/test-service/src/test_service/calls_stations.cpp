// The Station calls: the member's Stations (their own and those shared with them), Chambers,
// sharing grants, availability policies, pairing requests and the runner list a confirmed
// pairing joins. Only a Station's owner changes it or its Chambers; a Station someone cannot
// see is as unknown as a missing one.

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>

#include "core/availability/availability_policy.hpp"
#include "json/read.hpp"
#include "json/white_space.hpp"
#include "test_service/calls.hpp"
#include "test_service/generated.hpp"
#include "test_service/station_args.hpp"

namespace tarno::test_service {
namespace {

// Answers calls on Stations, Chambers, grants, availability policies and pairings out of one
// in-memory state, call.state.stations. A handler reads its arguments from the body, resolves the
// signed-in member from the token, looks up the record through a find_ or own_ helper, checks the
// input, and then writes and sets call.changed. The find_ helpers decide what a member may see and
// the own_ helpers add the ownership check, so access rules live there and not in the handlers.
// Confirming a pairing creates the Station that the other calls then work on. The table at the end
// ties each path to its handler.
constexpr std::array kSharingModes{"only_me", "selected_people", "organisation"};
constexpr std::array kAvailabilityModes{"app_open", "start_at_login", "scheduled",
                                        "background_service"};
constexpr std::array kDataModes{"local_first", "protected", "standard"};
constexpr std::array kChamberStates{"active", "paused"};
constexpr std::array kPrincipalTypes{"user", "organisation"};
constexpr std::array kPermissions{"use", "approve", "manage"};
constexpr std::string_view kPairingCodeSymbols = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::uint16_t kPairingAttempts = 5;
constexpr auto kPairingLifetime = std::chrono::minutes(10);

template <std::size_t N>
bool one_of_words(const std::array<const char*, N>& words, std::string_view word) {
  // The string_view on the left makes this compare characters; two plain const char* would compare
  // addresses.
  return std::ranges::any_of(words, [&](const char* w) { return word == w; });
}

// Gives the UTC time that lies the delay ahead of now, to the second, for example
// 2030-01-02T03:04:05Z. That is 20 characters, so the 32-byte buffer has room for the text and its
// terminator.
std::string text_after(std::chrono::seconds delay) {
  const std::time_t at =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + delay);
  std::tm utc{};
  gmtime_r(&at, &utc);
  std::array<char, 32> text{};
  // strftime returns the length without the terminator, so the string holds just the written
  // characters and not the rest of the buffer.
  return std::string(text.data(),
                     std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc));
}

// Builds a code of ten symbols with a dash after the fifth, eleven characters in all. Each symbol
// uses up two hex digits, so the loop needs the 20 digits that it asks random_hex for.
std::string pairing_code() {
  const auto hex = random_hex(20);
  std::string code;
  for (std::size_t i = 0; i < 10; ++i) {
    if (i == 5) code.push_back('-');
    // Two hex digits give a value from 0 to 255, which the modulo folds onto the symbols: "2b" is
    // 43, 43 % 32 is 11, and index 11 is D.
    const auto value = std::stoi(hex.substr(i * 2, 2), nullptr, 16);
    code.push_back(
        kPairingCodeSymbols[static_cast<std::size_t>(value) % kPairingCodeSymbols.size()]);
  }
  return code;
}

// Ownership rests on the stored user id alone; sharing the owner's organisation does not make a
// member an owner.
bool is_owner(const api::StationView& station, const Member& member) {
  return station.owner_user_id == member.user_id;
}

// A grant of the environment for the member or their organisation; each permission includes use.
bool granted(const StationsState& s, std::string_view environment_id, const Member& member) {
  return std::ranges::any_of(s.grants, [&](const StoredGrant& g) {
    if (g.environment_id != environment_id) return false;
    // The type is compared along with the id, so a grant to a user does not match an organisation
    // that happens to have the same id, or the reverse.
    return (g.view.principal_type == "user" && g.view.principal_id == member.user_id) ||
           (g.view.principal_type == "organisation" && g.view.principal_id == member.org_id);
  });
}

bool station_visible(const StationsState& s, const api::StationView& station,
                     const Member& member) {
  // The owner is let through first, so a revoked or "only_me" Station stays visible to its owner.
  // The conditions below bind everyone else.
  if (is_owner(station, member)) return true;
  // All three must hold. Setting the mode to "only_me" hides the Station from others while its
  // grants stay stored, so they count again when the mode is changed back. The other modes are not
  // told apart here: under either one, a matching grant is still needed.
  return !station.revoked_at && station.sharing_mode != "only_me" && granted(s, station.id, member);
}

// The record as this member sees it.
api::StationView station_answer(api::StationView station, const Member& member) {
  // The Station was passed by value, so owned and permissions are filled in on a copy. They depend
  // on who asks and must not be written to the stored record.
  station.owned = is_owner(station, member);
  station.permissions =
      station.owned ? std::vector<std::string>{"manage", "use"} : std::vector<std::string>{"use"};
  return station;
}
// Works like station_answer, but on the Chamber's own owner_user_id. The copy is changed and the
// stored Chamber is left alone.
api::ChamberView chamber_answer(api::ChamberView chamber, const Member& member) {
  chamber.owned = chamber.owner_user_id == member.user_id;
  chamber.permissions =
      chamber.owned ? std::vector<std::string>{"manage", "use"} : std::vector<std::string>{"use"};
  return chamber;
}

// Returns a pointer into the stored list, so a handler that writes through it changes the state
// directly. An id that does not exist and one the member may not see end in the same 404 with the
// same text, which keeps hidden Stations from being told apart from missing ones.
std::expected<api::StationView*, Answer> find_station(CallContext& call, const Member& member,
                                                      std::string_view id) {
  for (auto& s : call.state.stations.stations)
    if (s.id == id && station_visible(call.state.stations, s, member)) return &s;
  return std::unexpected(error_answer(404, "no Station " + std::string(id)));
}

// Visibility is settled before ownership: a member who cannot see the Station gets the 404 from
// find_station, and only one who sees it through a grant gets the 403. Checking ownership first
// would reveal that a hidden Station exists.
std::expected<api::StationView*, Answer> own_station(CallContext& call, const Member& member,
                                                     std::string_view id) {
  auto station = find_station(call, member, id);
  if (station && !is_owner(**station, member))
    return std::unexpected(error_answer(403, "only the Station's owner can change it"));
  return station;
}

// A Chamber is seen through its Station, so find_station makes the decision. Its error is dropped
// on purpose: the answer then names the Chamber that was asked for and does not give away the id
// of a Station the member cannot see.
std::expected<api::ChamberView*, Answer> find_chamber(CallContext& call, const Member& member,
                                                      std::string_view id) {
  for (auto& c : call.state.stations.chambers) {
    if (c.id != id) continue;
    if (auto station = find_station(call, member, c.station_id); station) return &c;
  }
  return std::unexpected(error_answer(404, "no Chamber " + std::string(id)));
}

// Same order as own_station, with 404 before 403, but the owner compared is the Chamber's and not
// the Station's.
std::expected<api::ChamberView*, Answer> own_chamber(CallContext& call, const Member& member,
                                                     std::string_view id) {
  auto chamber = find_chamber(call, member, id);
  if (chamber && (*chamber)->owner_user_id != member.user_id)
    return std::unexpected(error_answer(403, "only the Chamber's owner can change it"));
  return chamber;
}

// For changes to a Station's configuration, including a new Chamber in it. The revision goes up by
// one each time, so a reader can tell that the configuration changed even when two updates fall on
// the same time text. Lifecycle actions set only updated_at.
void touch(api::StationView& station) {
  station.updated_at = now_text();
  ++station.config_revision;
}

Answer list_stations(CallContext& call) {
  // The token travels in the body, so the arguments have to be read before the member can be
  // resolved. The handlers below keep this order, and each failed step returns its own error
  // answer at once.
  auto args = read_args<TokenArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  std::vector<api::StationView> list;
  for (const auto& s : call.state.stations.stations)
    if (station_visible(call.state.stations, s, **member))
      list.push_back(station_answer(s, **member));
  return json_answer(list);
}

Answer get_station(CallContext& call) {
  auto args = read_args<IdArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto station = find_station(call, **member, args->id);
  if (!station) return station.error();
  return json_answer(station_answer(**station, **member));
}

// A partial update: a field that is absent keeps its stored value. All checks come before the
// first write, so a request with a good name and an unknown data mode changes nothing at all.
Answer update_station(CallContext& call) {
  auto args = read_args<StationUpdateArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto station = own_station(call, **member, args->id);
  if (!station) return station.error();
  const auto& u = args->update;
  // Trimming serves only this check. A name of blanks is refused, while " Lab " is later stored
  // with its blanks as sent.
  if (u.name && json::trim_unicode_white_space(*u.name).empty())
    return error_answer(400, "a Station name is required");
  if (u.sharing_mode && !one_of_words(kSharingModes, *u.sharing_mode))
    return error_answer(400, "unknown sharing mode " + *u.sharing_mode);
  if (u.availability_mode && !one_of_words(kAvailabilityModes, *u.availability_mode))
    return error_answer(400, "unknown availability mode " + *u.availability_mode);
  if (u.data_mode && !one_of_words(kDataModes, *u.data_mode))
    return error_answer(400, "unknown data mode " + *u.data_mode);
  auto& s = **station;
  if (u.name) s.name = *u.name;
  if (u.sharing_mode) s.sharing_mode = *u.sharing_mode;
  if (u.availability_mode) s.availability_mode = *u.availability_mode;
  if (u.data_mode) s.data_mode = *u.data_mode;
  if (u.capabilities) s.capabilities = *u.capabilities;
  // Runs even when the update carries no field, so an accepted empty update still raises the
  // revision.
  touch(s);
  call.changed = true;
  return json_answer(station_answer(s, **member));
}

// "activate" and "stop" turn the owner's switch; without a connected runtime the Station stays
// offline. "pause" and "drain" are what the running Station would report.
Answer station_lifecycle(CallContext& call) {
  auto args = read_args<LifecycleArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto station = own_station(call, **member, args->id);
  if (!station) return station.error();
  auto& s = **station;
  if (args->action == "activate") {
    s.owner_enabled = true;
    // Only "off" and "paused" go back to "offline". A Station in another state, such as
    // "draining", keeps it, so activating does not overwrite what is being reported.
    if (s.operational_state == "off" || s.operational_state == "paused")
      s.operational_state = "offline";
  } else if (args->action == "pause") {
    // Pausing and draining leave owner_enabled as it is; only "activate" and "stop" move that
    // switch.
    s.operational_state = "paused";
  } else if (args->action == "drain") {
    s.operational_state = "draining";
  } else if (args->action == "stop") {
    s.owner_enabled = false;
    s.operational_state = "off";
  } else {
    // Returns before updated_at and call.changed are set, so an unknown action leaves the record
    // untouched.
    return error_answer(400, "unknown Station lifecycle action " + args->action);
  }
  s.updated_at = now_text();
  call.changed = true;
  return json_answer(station_answer(s, **member));
}

// Keeps at most one policy record per Station. The new policy is read, matched to the Station and
// hashed before the old record is erased, so a refused policy leaves the earlier one in place.
Answer put_availability(CallContext& call) {
  auto args = read_args<AvailabilityPutArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto station = own_station(call, **member, args->station_id);
  if (!station) return station.error();
  // The typed policy serves for the checks, the revision and the hash. The record itself keeps the
  // JSON value from the request.
  auto policy = json::from_value<core::StationAvailabilityPolicy>(args->policy);
  if (!policy)
    return error_answer(422, "the availability policy does not read: " + policy.error().text());
  // The policy names its own Station, which must agree with the one in the call. Without this
  // check the owner could file a policy written for one Station under another.
  if (policy->station_id.to_string() != (*station)->id)
    return error_answer(422, "the availability policy is for another Station");
  auto hash = policy->policy_hash();
  if (!hash) return error_answer(422, "invalid availability policy: " + hash.error().message());
  auto& stored = call.state.stations.availability;
  // The old record goes first, and the new one gets a fresh id and starts again as "pending", even
  // if the same policy is put twice.
  std::erase_if(stored, [&](const api::StationAvailabilityView& a) {
    return a.station_id == (*station)->id;
  });
  api::StationAvailabilityView view;
  view.id = random_uuid();
  view.tenant_id = (*member)->org_id;
  view.station_id = (*station)->id;
  view.revision = policy->revision;
  view.status = "pending";  // until the Station attests it
  view.policy_hash = hash->to_hex();
  view.policy = args->policy;
  view.created_by = (*member)->user_id;
  view.created_at = now_text();
  stored.push_back(view);
  call.changed = true;
  return json_answer(view);
}

Answer list_chambers(CallContext& call) {
  auto args = read_args<StationIdArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto station = find_station(call, **member, args->station_id);
  if (!station) return station.error();
  std::vector<api::ChamberView> list;
  // Whoever can see the Station sees all its Chambers; chamber_answer then marks for each one
  // whether this member owns it.
  for (const auto& c : call.state.stations.chambers)
    if (c.station_id == (*station)->id) list.push_back(chamber_answer(c, **member));
  return json_answer(list);
}

// Gives the refusal to send back, or nullopt when the words are fine. An absent value passes,
// which lets create_chamber and update_chamber share the check.
std::optional<Answer> chamber_words_refused(const std::optional<std::string>& data_mode,
                                            const std::optional<std::string>& state) {
  if (data_mode && !one_of_words(kDataModes, *data_mode))
    return error_answer(400, "unknown data mode " + *data_mode);
  if (state && !one_of_words(kChamberStates, *state))
    return error_answer(400, "unknown Chamber state " + *state);
  return std::nullopt;
}

Answer create_chamber(CallContext& call) {
  auto args = read_args<NewChamberArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto station = own_station(call, **member, args->station_id);
  if (!station) return station.error();
  const auto& in = args->input;
  if (json::trim_unicode_white_space(in.name).empty())
    return error_answer(400, "a Chamber name is required");
  // No state is passed because the request does not choose one: a new Chamber starts as "active".
  if (auto refused = chamber_words_refused(in.data_mode, std::nullopt)) return *refused;
  auto& chambers = call.state.stations.chambers;
  // The caller may choose the id; otherwise a random one is used. A chosen id has to be unique
  // across the Chambers of all Stations, since find_chamber looks a Chamber up by id alone.
  const auto id = in.id.value_or(random_uuid());
  if (std::ranges::any_of(chambers, [&](const api::ChamberView& c) { return c.id == id; }))
    return error_answer(409, "a Chamber " + id + " exists");
  api::ChamberView c;
  c.id = id;
  c.station_id = (*station)->id;
  c.owner_user_id = (*member)->user_id;
  c.name = in.name;
  c.display_hint = in.display_hint;
  c.state = "active";
  c.capabilities = in.capabilities;
  c.data_mode = in.data_mode;
  c.network_policy = in.network_policy;
  c.resource_limits = in.resource_limits;
  c.policy_revision = 1;
  c.created_at = c.updated_at = now_text();
  chambers.push_back(c);
  // A new Chamber counts as a change to its Station's configuration. The Station pointer is still
  // good here because only the list of Chambers has grown.
  touch(**station);
  call.changed = true;
  return json_answer(chamber_answer(c, **member));
}

Answer update_chamber(CallContext& call) {
  auto args = read_args<ChamberUpdateArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto chamber = own_chamber(call, **member, args->id);
  if (!chamber) return chamber.error();
  const auto& u = args->update;
  if (u.name && json::trim_unicode_white_space(*u.name).empty())
    return error_answer(400, "a Chamber name is required");
  if (auto refused = chamber_words_refused(u.data_mode, u.state)) return *refused;
  auto& c = **chamber;
  if (u.name) c.name = *u.name;
  // Clearing wins: if a request both clears the hint and supplies one, the hint ends up empty. The
  // separate flag is needed because an absent display_hint already means "leave it as it is".
  if (u.clear_display_hint)
    c.display_hint.reset();
  else if (u.display_hint)
    c.display_hint = *u.display_hint;
  if (u.state) c.state = *u.state;
  if (u.capabilities) c.capabilities = *u.capabilities;
  if (u.data_mode) c.data_mode = *u.data_mode;
  // A JSON null stands for "not given" here, so it keeps the stored policy and does not clear it.
  // The resource limits follow the same rule.
  if (!u.network_policy.is_null()) c.network_policy = u.network_policy;
  if (!u.resource_limits.is_null()) c.resource_limits = u.resource_limits;
  // Counts accepted updates of this Chamber: creation sets 1, so the first update makes it 2. The
  // Station's own config_revision does not move here, unlike on creation.
  ++c.policy_revision;
  c.updated_at = now_text();
  call.changed = true;
  return json_answer(chamber_answer(c, **member));
}

// A deleted Chamber is gone with its grants.
Answer delete_chamber(CallContext& call) {
  auto args = read_args<IdArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto chamber = own_chamber(call, **member, args->id);
  if (!chamber) return chamber.error();
  // The id is copied because the pointer leads into the list that is about to be erased from.
  // Erasing shifts or destroys elements, so reading the id through the pointer during or after
  // that would be wrong.
  const std::string id = (*chamber)->id;
  std::erase_if(call.state.stations.grants,
                [&](const StoredGrant& g) { return g.environment_id == id; });
  std::erase_if(call.state.stations.chambers,
                [&](const api::ChamberView& c) { return c.id == id; });
  call.changed = true;
  return Answer{200, ""};
}

// The Station or Chamber a grant call names: any visible one to list, the owner's to change.
std::expected<std::string, Answer> grant_environment(CallContext& call, const Member& member,
                                                     bool chamber, const std::string& id,
                                                     bool change) {
  // Both branches return the id as a copy, so callers can compare grants by one string without
  // caring which kind of record it names. The find_ and own_ errors pass through unchanged, giving
  // 404 or 403 as in the other calls.
  if (chamber) {
    auto found = change ? own_chamber(call, member, id) : find_chamber(call, member, id);
    if (!found) return std::unexpected(found.error());
    return (*found)->id;
  }
  auto found = change ? own_station(call, member, id) : find_station(call, member, id);
  if (!found) return std::unexpected(found.error());
  return (*found)->id;
}

template <class Args, std::string Args::*Environment, bool Chamber>
Answer list_grants(CallContext& call) {
  auto args = read_args<Args>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  // Environment is a pointer to the argument field that holds the id, station_id or chamber_id,
  // and Chamber says which list to look in. One body thus serves both kinds. The final false asks
  // only for visibility, so a member who is not the owner can list the grants too.
  auto environment = grant_environment(call, **member, Chamber, (*args).*Environment, false);
  if (!environment) return environment.error();
  std::vector<api::EnvironmentGrantView> list;
  for (const auto& g : call.state.stations.grants)
    if (g.environment_id == *environment) list.push_back(g.view);
  return json_answer(list);
}

// One grant per principal: putting an existing one sets its permission.
template <class Args, std::string Args::*Environment, bool Chamber>
Answer put_grant(CallContext& call) {
  auto args = read_args<Args>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto environment = grant_environment(call, **member, Chamber, (*args).*Environment, true);
  if (!environment) return environment.error();
  const auto& in = args->input;
  if (!one_of_words(kPrincipalTypes, in.principal_type))
    return error_answer(400, "unknown principal type " + in.principal_type);
  if (in.principal_id.empty()) return error_answer(400, "a principal id is required");
  if (!one_of_words(kPermissions, in.permission))
    return error_answer(400, "unknown permission " + in.permission);
  auto& grants = call.state.stations.grants;
  // The environment, principal type and principal id together identify a grant; the permission is
  // not part of the key. Putting "use" and then "manage" for the same user leaves one grant with
  // "manage".
  const auto it = std::ranges::find_if(grants, [&](const StoredGrant& g) {
    return g.environment_id == *environment && g.view.principal_type == in.principal_type &&
           g.view.principal_id == in.principal_id;
  });
  // Set ahead of the branch because both outcomes change the state. The refusals above have
  // already returned by now.
  call.changed = true;
  if (it != grants.end()) {
    // Only the permission is replaced. The grant keeps its id, so an id that a client already
    // holds still works for removal.
    it->view.permission = in.permission;
    return json_answer(it->view);
  }
  StoredGrant grant{*environment,
                    api::EnvironmentGrantView{random_uuid(), in.principal_type, in.principal_id,
                                              in.permission, (*member)->user_id, now_text()}};
  grants.push_back(grant);
  return json_answer(grant.view);
}

template <class Args, std::string Args::*Environment, bool Chamber>
Answer remove_grant(CallContext& call) {
  auto args = read_args<Args>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto environment = grant_environment(call, **member, Chamber, (*args).*Environment, true);
  if (!environment) return environment.error();
  const auto removed = std::erase_if(call.state.stations.grants, [&](const StoredGrant& g) {
    // The environment is matched as well as the grant id. Ownership was checked for that
    // environment only, so without this an owner could remove a grant from someone else's Station
    // by its id.
    return g.environment_id == *environment && g.view.id == args->grant_id;
  });
  if (removed == 0) return error_answer(404, "no grant " + args->grant_id);
  call.changed = true;
  return Answer{200, ""};
}

Answer create_pairing(CallContext& call) {
  auto args = read_args<NewPairingArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  if (json::trim_unicode_white_space(args->station_name).empty())
    return error_answer(400, "a Station name is required");
  if (args->protocol_version < 2)
    return error_answer(400, "pairing needs Station link protocol 2 or later");
  StoredPairing pairing;
  pairing.human_code = pairing_code();
  auto& v = pairing.view;
  v.id = random_uuid();
  v.requesting_user_id = (*member)->user_id;
  // The Station's id is fixed now, before the Station exists. confirm_pairing compares the request
  // against this record and later registers the Station under this same id.
  v.intended_station = api::IntendedStationView{random_uuid(), args->station_name,
                                                args->expected_platform, args->protocol_version};
  v.status = "pending";
  v.max_failed_attempts = kPairingAttempts;
  v.created_at = v.updated_at = now_text();
  v.expires_at = text_after(kPairingLifetime);
  call.state.stations.pairings.push_back(pairing);
  call.changed = true;
  // The code is stored beside the view and not in it, so this answer is the one that hands it out.
  // get_pairing and confirm_pairing return the view alone.
  return json_answer(api::IssuedStationPairingView{pairing.view, pairing.human_code});
}

std::expected<StoredPairing*, Answer> own_pairing(CallContext& call, const Member& member,
                                                  std::string_view id) {
  // A pairing belongs to the member who requested it. Someone else's pairing gives the same 404 as
  // an unknown id.
  for (auto& p : call.state.stations.pairings)
    if (p.view.id == id && p.view.requesting_user_id == member.user_id) return &p;
  return std::unexpected(error_answer(404, "no pairing " + std::string(id)));
}

Answer get_pairing(CallContext& call) {
  auto args = read_args<IdArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto pairing = own_pairing(call, **member, args->id);
  if (!pairing) return pairing.error();
  return json_answer((*pairing)->view);
}

// The desktop confirms with the code it was shown; the Station is registered then (its
// credential stays pending until the runtime completes the handshake). A wrong code counts
// against the request, which locks after five.
Answer confirm_pairing(CallContext& call) {
  auto args = read_args<ConfirmPairingArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto found = own_pairing(call, **member, args->id);
  if (!found) return found.error();
  auto& p = (*found)->view;
  const auto now = now_text();
  // A confirmed pairing is let through again so that a repeated confirmation can succeed. Any
  // other status, such as "locked", is refused before the code is looked at, so even the right
  // code does not open a locked request.
  if (p.status != "pending" && p.status != "desktop_confirmed")
    return error_answer(409, "the pairing is " + p.status);
  if (args->intended_station != p.intended_station)
    return error_answer(409, "the pairing is for another Station");
  // Counted before the code is compared, so attempt_count covers right and wrong codes alike,
  // while failed_attempts counts the wrong ones. A request for another Station has already
  // returned and counts as neither.
  ++p.attempt_count;
  p.last_attempt_at = now;
  p.updated_at = now;
  // Set before the comparison because a wrong code changes the state too: its counters, and
  // perhaps the lock, have to be kept.
  call.changed = true;
  if (args->human_code != (*found)->human_code) {
    // With a limit of 5 and a count from zero, the fourth wrong code gives 4 >= 5 and leaves the
    // request open; the fifth gives 5 >= 5 and locks it. That fifth call still answers 403, and
    // later ones get the 409 above.
    if (++p.failed_attempts >= p.max_failed_attempts) p.status = "locked";
    return error_answer(403, "the pairing code does not match");
  }
  // Only the first right code registers a Station. A repeat finds "desktop_confirmed", skips this
  // block and returns the record, so no second Station with the same id is added.
  if (p.status == "pending") {
    p.status = "desktop_confirmed";
    p.desktop_confirmed_at = now;
    api::StationView s;
    s.id = p.intended_station.station_id;
    s.owner_user_id = (*member)->user_id;
    s.name = p.intended_station.station_name;
    s.credential_state = "pending";
    s.operational_state = "offline";
    // The new Station starts private, so nobody but its owner sees it until the mode is changed
    // and a grant is put.
    s.sharing_mode = "only_me";
    s.availability_mode = "app_open";
    s.data_mode = "standard";
    s.protocol_version = p.intended_station.protocol_version;
    s.platform = p.intended_station.expected_platform;
    s.created_at = s.updated_at = now;
    call.state.stations.stations.push_back(std::move(s));
  }
  return json_answer(p);
}

// The member's own Stations as runners.
Answer list_runners(CallContext& call) {
  auto args = read_args<TokenArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  std::vector<api::ChatRunnerView> list;
  for (const auto& s : call.state.stations.stations) {
    if (!is_owner(s, **member) || s.revoked_at) continue;
    // Any state other than "offline" and "off" counts as online, so a "paused" or "draining"
    // Station is listed as online too.
    const bool online = s.operational_state != "offline" && s.operational_state != "off";
    list.push_back(api::ChatRunnerView{s.id, s.name, online ? "online" : "offline", s.version,
                                       s.platform, s.last_seen_at, online});
  }
  return json_answer(list);
}

Answer rename_runner(CallContext& call) {
  auto args = read_args<RenameRunnerArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto station = own_station(call, **member, args->id);
  if (!station) return station.error();
  if (json::trim_unicode_white_space(args->name).empty())
    return error_answer(400, "a Station name is required");
  (*station)->name = args->name;
  touch(**station);
  call.changed = true;
  return Answer{200, ""};
}

}  // namespace

void add_station_calls(CallTable& table) {
  table.emplace("/api/chat/stations/list", &list_stations);
  table.emplace("/api/chat/stations/get", &get_station);
  table.emplace("/api/chat/stations/update", &update_station);
  table.emplace("/api/chat/stations/lifecycle", &station_lifecycle);
  table.emplace("/api/chat/stations/availability/put", &put_availability);
  table.emplace("/api/chat/chambers/list", &list_chambers);
  table.emplace("/api/chat/chambers/create", &create_chamber);
  table.emplace("/api/chat/chambers/update", &update_chamber);
  table.emplace("/api/chat/chambers/delete", &delete_chamber);
  // The grant handlers are templates, so each entry picks the argument type, its id field and the
  // kind of record. The flag has to agree with the field: true with a station_id would look for a
  // Station's id among the Chambers and answer 404.
  table.emplace("/api/chat/stations/grants/list",
                &list_grants<StationIdArgs, &StationIdArgs::station_id, false>);
  table.emplace("/api/chat/stations/grants/put",
                &put_grant<StationGrantPutArgs, &StationGrantPutArgs::station_id, false>);
  table.emplace("/api/chat/stations/grants/remove",
                &remove_grant<StationGrantRemoveArgs, &StationGrantRemoveArgs::station_id, false>);
  table.emplace("/api/chat/chambers/grants/list",
                &list_grants<ChamberIdArgs, &ChamberIdArgs::chamber_id, true>);
  table.emplace("/api/chat/chambers/grants/put",
                &put_grant<ChamberGrantPutArgs, &ChamberGrantPutArgs::chamber_id, true>);
  table.emplace("/api/chat/chambers/grants/remove",
                &remove_grant<ChamberGrantRemoveArgs, &ChamberGrantRemoveArgs::chamber_id, true>);
  table.emplace("/api/chat/stations/pairings/create", &create_pairing);
  table.emplace("/api/chat/stations/pairings/get", &get_pairing);
  table.emplace("/api/chat/stations/pairings/confirm", &confirm_pairing);
  table.emplace("/api/chat/runners/list", &list_runners);
  table.emplace("/api/chat/runners/rename", &rename_runner);
}

}  // namespace tarno::test_service
