/*
 * Builds the records that the Activity tests need and a fake service that hands them out. A test
 * puts records into the public lists of the fake, and the callbacks made by calls() read those
 * lists when they run, so a list changed after mounting shows up at the next load. The host
 * component takes plain pointers to the service, shell data and router, so the test must keep all
 * three alive for as long as the app is mounted.
 */
#pragma once

// An Activity service that answers from the test (see ScriptedService), with
// records shaped like the service's, and a host that provides its calls, the
// shell data and a router inside a suspense boundary.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/value_tree.hpp"
#include "reactive/reactive.hpp"
#include "reactive/router.hpp"
#include "scripted_service.hpp"
#include "ui/chat/activity/activity_calls.hpp"
#include "ui/shell_data.hpp"

namespace tarno::ui::testing {

inline api::PassageView activity_passage(std::string id, std::string state) {
  api::PassageView p;
  p.id = std::move(id);
  // Reads p.id because id was moved from on the line before; "p1" gives "conv-p1".
  p.conversation_id = "conv-" + p.id;
  p.state = std::move(state);
  return p;
}

inline api::GateView gate_view(nlohmann::json tree) { return api::GateView{json::Value(std::move(tree))}; }

inline api::PassageRecoveryView recovery(std::string id, std::string passage_id) {
  api::PassageRecoveryView r;
  r.id = std::move(id);
  r.passage_id = std::move(passage_id);
  r.operation = "restore";
  r.status = "pending_approval";
  r.target_count = 3;
  return r;
}

inline api::SkillView activity_skill(std::string id, std::string scope = "private") {
  api::SkillView s;
  // Copied, not moved, since the name and slug below still need id.
  s.id = id;
  s.name = "Skill " + id;
  s.slug = id;
  s.scope = std::move(scope);
  s.status = "active";
  return s;
}

// Without a target the proposal's row links to its source passage, psg-src; with one it links to
// that skill.
inline api::SkillProposalView proposal(std::string id, std::string hash,
                                       std::optional<std::string> target = {}) {
  api::SkillProposalView p;
  p.id = std::move(id);
  p.source_passage_id = "psg-src";
  p.proposed_content_hash = std::move(hash);
  p.target_skill_id = std::move(target);
  p.status = "in_review";
  return p;
}

// durable_gates names passages as a requirement, so Gates are available only while both flags are
// on.
inline std::vector<api::FeatureFlagView> gate_flags() {
  return {{"durable_gates", true, {"passages"}}, {"passages", true, {}}};
}

struct FakeActivity : ScriptedService {
  std::vector<api::FeatureFlagView> flags = gate_flags();
  std::vector<api::PassageView> passages;
  std::vector<api::GateView> gates;
  std::vector<api::PassageRecoveryView> recoveries;
  std::vector<api::StationView> stations;
  std::vector<api::SkillView> skills;
  std::vector<api::SkillProposalView> proposals;

  // Hands over the log and leaves it empty, so the next check sees just the calls made since.
  std::vector<std::string> take_log() { return std::exchange(log, {}); }

  // The callbacks capture this, so the fake must stay at its address while an app uses them.
  chat::ActivityCalls calls() {
    auto limited = [](const char* name, std::uint64_t limit) {
      return std::string(name) + " " + std::to_string(limit);
    };
    return chat::ActivityCalls{
        .feature_flags = [this] { return answer("flags", flags); },
        .list_passages =
            [this, limited](std::uint64_t n) { return answer(limited("passages", n), passages); },
        .assigned_gates =
            [this, limited](std::uint64_t n) { return answer(limited("gates", n), gates); },
        .list_recoveries =
            [this, limited](std::uint64_t n) {
              return answer(limited("recoveries", n), recoveries);
            },
        .list_stations = [this] { return answer("stations", stations); },
        .list_skills = [this] { return answer("skills", skills); },
        .skill_proposals =
            [this, limited](std::uint64_t n) { return answer(limited("proposals", n), proposals); },
    };
  }
};

struct ActivityHostProps {
  FakeActivity* service;
  ShellData* shell;
  reactive::Router* router;
  reactive::Node child;
  bool operator==(const ActivityHostProps&) const = default;
};

inline reactive::Node activity_host(reactive::Scope& cx, const ActivityHostProps& p) {
  reactive::provide_context(cx, p.service->calls());
  reactive::provide_context(cx, *p.shell);
  reactive::provide_context(cx, *p.router);
  // The fallback text lets a test tell a suspended page from one that draws its own loading panel.
  return reactive::suspense(reactive::h("p").child("suspended"), p.child);
}

}  // namespace tarno::ui::testing
