/*
 * Turns plain lists and maps that a test fills into the set of calls the Skill UI takes. calls()
 * builds one lambda per call; each makes its log line, picks its answer and passes both to
 * answer(), which comes with ScriptedService. The fields are read when a call is made, so a test
 * can change them between two calls. The lambdas point back to the fake, which must outlive them
 * and stay where it is. skill_host puts the calls into the context of the component under test.
 */
#pragma once

// A Skills service that answers from the test: every call is logged as one
// line ("name arg ..."), answers come from the fields below, a call whose
// line starts with an entry of `failing` is refused, and with `hold` set the
// answers wait until release().

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "api/records/skill_binding.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "reactive/reactive.hpp"
#include "scripted_service.hpp"
#include "ui/chat/skills/skill_calls.hpp"

namespace tarno::ui::testing {

inline api::SkillVersionView version(std::string id, std::string status,
                                     std::string semantic = "1.0.0",
                                     std::string created_at = "2026-01-01T00:00:00Z") {
  api::SkillVersionView v;
  // Id, status and semantic version are put inside this JSON, so a test that needs one of them
  // missing replaces the whole value. The hash follows from the id: "v1" gives "sha256:v1".
  v.version = json::Value(nlohmann::json{{"id", id},
                                         {"status", status},
                                         {"semantic_version", semantic},
                                         {"content_hash", "sha256:" + id}});
  v.manifest = json::Value(nlohmann::json::object());
  v.created_at = std::move(created_at);
  return v;
}

inline api::SkillBindingView binding(std::string id, std::string skill_id, std::string version_id,
                                     bool enabled) {
  api::SkillBindingView b;
  b.id = std::move(id);
  b.skill_id = std::move(skill_id);
  // Pins the binding to one version. The target stays an empty object, since the fake finds
  // bindings by the key of its map and not by that field.
  b.selector = json::Value(nlohmann::json{{"kind", "exact"}, {"value", version_id}});
  b.target = json::Value(nlohmann::json::object());
  b.policy_overrides = json::Value(nlohmann::json::object());
  b.enabled = enabled;
  return b;
}

inline api::StationView named_station(std::string id, std::string name) {
  api::StationView s;
  s.id = std::move(id);
  s.name = std::move(name);
  return s;
}

inline api::ChamberView named_chamber(std::string id, std::string name) {
  api::ChamberView c;
  c.id = std::move(id);
  c.name = std::move(name);
  return c;
}

template <class T>
std::string as_json(const T& value) {
  // A value that cannot be written becomes "?", so the call still leaves a log line and a
  // comparison with the expected JSON fails on it.
  return json::to_text(value).value_or("?");
}

struct FakeSkills : ScriptedService {
  std::vector<api::SkillView> skills;
  std::map<std::string, std::vector<api::SkillVersionView>> versions;           // by Skill id
  std::map<std::string, std::vector<api::TrustedSkillEvaluationView>> trusted;  // by version id
  std::map<std::string, std::vector<api::SkillEvaluationView>> supplemental;
  std::vector<api::SkillProposalView> proposals;
  std::vector<api::FeatureFlagView> flags;
  api::AccountView account;
  std::vector<api::StationView> stations;
  std::map<std::string, std::vector<api::ChamberView>> chambers;       // by Station id
  std::map<std::string, std::vector<api::SkillBindingView>> bindings;  // by "kind id"

  chat::SkillCalls calls() {
    using namespace api;
    // Designated initializers must follow the order in which SkillCalls declares its members, so a
    // new call goes in at its declared place.
    return chat::SkillCalls{
        .list_skills = [this] { return answer("skills", skills); },
        .get_skill =
            [this](std::string id) {
              // An unknown id is answered with a default SkillView, not refused; for a repeated id
              // the last entry wins, as the loop runs to the end.
              SkillView found_skill;
              for (const auto& s : skills)
                if (s.id == id) found_skill = s;
              return answer("get " + id, found_skill);
            },
        .create_skill =
            [this](NewSkillView input) {
              // The id, the owner u1 and the status draft are fixed. The new Skill is not added to
              // skills, so a later list_skills does not return it unless the test adds it.
              SkillView created{"new-skill", input.slug, input.name, input.description,
                                input.scope, "u1",       "draft",    std::nullopt,
                                "",          ""};
              return answer("create " + as_json(input), created);
            },
        .revoke_skill = [this](std::string id) { return answer("revoke " + id, Empty{}); },
        .skill_versions =
            [this](std::string id) { return answer("versions " + id, found(versions, id)); },
        .trusted_evaluations =
            [this](std::string id) { return answer("trusted " + id, found(trusted, id)); },
        .evaluations =
            [this](std::string id) { return answer("evaluations " + id, found(supplemental, id)); },
        .skill_proposals =
            [this](std::uint64_t limit) {
              // The limit only shows in the log; the list is not cut to it.
              return answer("proposals " + std::to_string(limit), proposals);
            },
        .feature_flags = [this] { return answer("flags", flags); },
        .account = [this] { return answer("account", account); },
        .list_stations = [this] { return answer("stations", stations); },
        .list_chambers =
            [this](std::string id) { return answer("chambers " + id, found(chambers, id)); },
        .skill_bindings =
            [this](std::string kind, std::string id) {
              // "station" and "st1" are logged as "bindings station st1" and looked up under
              // "station st1".
              return answer("bindings " + kind + " " + id, found(bindings, kind + " " + id));
            },
        .upload_version =
            [this](std::string skill_id, std::string archive) {
              return answer("upload " + skill_id + " " + archive, UploadedSkillVersionView{});
            },
        .transition_version =
            [this](std::string id, SkillVersionTransitionView t) {
              // Only the status goes into the log, while a proposal transition is logged as its
              // full JSON. Like the binding changes below, this answers with a default record and
              // leaves the fields as they are.
              return answer("version " + id + " " + t.status, SkillVersionView{});
            },
        .transition_proposal =
            [this](std::string id, SkillProposalTransitionView t) {
              return answer("proposal " + id + " " + as_json(t), SkillProposalView{});
            },
        .create_binding =
            [this](NewSkillBindingView input) {
              return answer("bind " + as_json(input), SkillBindingView{});
            },
        .set_binding_enabled =
            [this](std::string id, bool enabled) {
              return answer("enabled " + id + (enabled ? " true" : " false"), SkillBindingView{});
            },
        .retarget_binding =
            [this](std::string id, std::string version_id) {
              return answer("retarget " + id + " " + version_id, SkillBindingView{});
            },
        .delete_binding = [this](std::string id) { return answer("delete " + id, Empty{}); },
    };
  }
};

// Provides the fake's calls, a language and a router above `child`.
struct SkillHostProps {
  // Not owned: the test keeps the fake alive for as long as the host is mounted.
  FakeSkills* service;
  reactive::Node child;
  bool operator==(const SkillHostProps&) const = default;
};

inline reactive::Node skill_host(reactive::Scope& cx, const SkillHostProps& p) {
  // The child node is made before this runs, but its component reads the context when it is
  // rendered below this host, so the calls are there in time.
  reactive::provide_context(cx, p.service->calls());
  return p.child;
}

}  // namespace tarno::ui::testing
