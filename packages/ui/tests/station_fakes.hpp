/*
 * Supplies the Station tests with API records that have usable defaults and with a scripted
 * backend to run the UI against. A test fills the fake's fields, `station_host` puts the functions
 * from `calls()` into the context above the component under test, and those functions log a line
 * and answer from the fields. A test can therefore change a field between two calls and get a
 * different answer. The functions capture the fake by pointer and the host props hold raw
 * pointers, so the fake, the shell data and the router must outlive the mounted app.
 */
#pragma once

// A Stations service that answers from the test: every call is logged as one
// line ("name arg ..."), answers come from the fields below, a call whose
// line starts with an entry of `failing` is refused, and with `hold` set the
// answers wait until release().

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "json/write.hpp"
#include "reactive/reactive.hpp"
#include "scripted_service.hpp"
#include "reactive/router.hpp"
#include "ui/chat/stations/station_calls.hpp"
#include "ui/shell_data.hpp"

namespace tarno::ui::testing {

// `owned` does not touch `owner_user_id`: a Station built with false still names "owner" as its
// owner, so set that field too where a test depends on it.
inline api::StationView station(std::string id, std::string state, bool owned = true) {
  api::StationView s;
  s.id = id;
  s.owner_user_id = "owner";
  s.name = "Station " + id;
  s.credential_state = "active";
  s.operational_state = std::move(state);
  s.sharing_mode = "only_me";
  s.availability_mode = "app_open";
  s.data_mode = "local_first";
  s.protocol_version = 2;
  s.owned = owned;
  return s;
}

// The Station id is fixed at "st1", whichever Station a test files the Chamber under. With no
// capabilities given, the Chamber counts as shareable in the sharing tests.
inline api::ChamberView chamber(std::string id, std::vector<std::string> capabilities = {}) {
  api::ChamberView c;
  c.id = id;
  c.station_id = "st1";
  c.name = "Chamber " + id;
  c.state = "active";
  c.capabilities = std::move(capabilities);
  return c;
}

// The principal type is the last parameter so that it can default to "user", yet it is the second
// field of the record. The braces below fill the record by position and must follow its field
// order, not this one.
inline api::EnvironmentGrantView grant(std::string id, std::string principal_id,
                                       std::string permission = "use",
                                       std::string principal_type = "user") {
  return api::EnvironmentGrantView{std::move(id), std::move(principal_type),
                                   std::move(principal_id), std::move(permission), "owner", ""};
}

inline api::MemberView member(std::string user_id, bool activated = true) {
  api::MemberView m;
  // The address is built before `user_id` is moved from on the next line; swapping the two would
  // build it from a moved-from string.
  m.email = user_id + "@example.org";
  m.user_id = std::move(user_id);
  m.role = "member";
  m.activated = activated;
  return m;
}

// Makes a flag that is switched on. `needs` lists the keys of other flags it depends on; a
// switched-off flag has to be written out by hand.
inline api::FeatureFlagView on(std::string key, std::vector<std::string> needs = {}) {
  return api::FeatureFlagView{std::move(key), true, std::move(needs)};
}

// The flags that make every Station feature usable.
inline std::vector<api::FeatureFlagView> all_station_flags() {
  return {on("stations_ui"), on("station_explicit_activation", {"stations_ui"}),
          on("station_protocol_v2", {"stations_ui"}), on("station_sharing", {"stations_ui"})};
}

struct FakeStations : ScriptedService {
  std::vector<api::StationView> stations;
  std::vector<api::FeatureFlagView> flags = all_station_flags();
  std::map<std::string, std::vector<api::ChamberView>> chambers;  // by Station id
  // Station ids and Chamber ids share this one map, so a test must not use the same id for both
  // unless they should have the same grants.
  std::map<std::string, std::vector<api::EnvironmentGrantView>> grants;  // by Station or Chamber id
  std::vector<api::MemberView> members;
  api::IssuedStationPairingView issued;
  // Answers a follow-up whatever pairing id is asked for. Tests change its status between polls to
  // move a pairing along.
  api::StationPairingView followed;

  // An unknown id yields a default-built view, not a refusal, and the first of two equal ids wins.
  // A test that wants a failed call must use `failing`.
  api::StationView find_station(const std::string& id) const {
    for (const auto& s : stations)
      if (s.id == id) return s;
    return {};
  }

  // The calls made since the last look, then forgets them.
  std::vector<std::string> take_log() { return std::exchange(log, {}); }

  chat::StationCalls calls() {
    using namespace api;
    // Designated initialisers must keep the order in which StationCalls declares its members, so a
    // new call has to be inserted at its matching place.
    return chat::StationCalls{
        .list_stations = [this] { return answer("stations", stations); },
        .feature_flags = [this] { return answer("flags", flags); },
        .get_station = [this](std::string id) { return answer("get " + id, find_station(id)); },
        .list_chambers =
            [this](std::string id) { return answer("chambers " + id, found(chambers, id)); },
        .station_grants =
            [this](std::string id) { return answer("station grants " + id, found(grants, id)); },
        .chamber_grants =
            [this](std::string id) { return answer("chamber grants " + id, found(grants, id)); },
        .list_members = [this] { return answer("members", members); },
        .lifecycle =
            [this](std::string id, std::string action) {
              // The action is logged but not carried out: the answer is the stored Station as it
              // stands. A test that expects a new state has to change `stations` itself.
              return answer("lifecycle " + id + " " + action, find_station(id));
            },
        .update_station =
            [this](std::string id, StationUpdate update) {
              // The input is logged as JSON, so tests can compare the exact request, with unset
              // fields showing as null. A "?" stands in when the conversion gives no text.
              return answer("update " + id + " " + json::to_text(update).value_or("?"),
                            find_station(id));
            },
        .create_pairing =
            [this](std::string name, std::optional<std::string> platform, std::uint16_t protocol) {
              // A missing platform is logged as "-", which keeps the protocol number in its place:
              // "pair Studio macos 2" against "pair Studio - 2".
              return answer("pair " + name + " " + platform.value_or("-") + " " +
                                std::to_string(protocol),
                            issued);
            },
        .get_pairing = [this](std::string id) { return answer("follow " + id, followed); },
        .put_station_grant =
            [this](std::string id, EnvironmentGrantInput input) {
              // Nothing is added to `grants`, so a later grants call does not show the new one.
              // The log line is the evidence that the share was sent.
              return answer("put station " + id + " " + json::to_text(input).value_or("?"),
                            EnvironmentGrantView{});
            },
        .put_chamber_grant =
            [this](std::string id, EnvironmentGrantInput input) {
              return answer("put chamber " + id + " " + json::to_text(input).value_or("?"),
                            EnvironmentGrantView{});
            },
        .remove_station_grant =
            [this](std::string id, std::string grant_id) {
              return answer("remove " + id + " " + grant_id, Empty{});
            },
    };
  }
};

// Provides the fake's calls, the shell data and a router above `child`,
// inside a suspense boundary whose fallback reads "suspended".
struct StationHostProps {
  FakeStations* service;
  ShellData* shell;
  reactive::Router* router;
  reactive::Node child;
  // The three pointers are compared by address, so changing what they point at does not make two
  // props differ.
  bool operator==(const StationHostProps&) const = default;
};

// The contexts are provided on the host's own scope, above the boundary, so the child finds them
// below it.
inline reactive::Node station_host(reactive::Scope& cx, const StationHostProps& p) {
  reactive::provide_context(cx, p.service->calls());
  reactive::provide_context(cx, *p.shell);
  reactive::provide_context(cx, *p.router);
  return reactive::suspense(reactive::h("p").child("suspended"), p.child);
}

}  // namespace tarno::ui::testing
