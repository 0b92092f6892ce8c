// What the composer loads in its Task mode: the Skill versions a Task may pin, each with its
// compatibility with the member's Chambers, and advisory reliability evidence for the
// environments a Task may use.

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>

#include "api/records/environment.hpp"
#include "api/records/reliability.hpp"
#include "api/records/skill_selectable.hpp"
#include "json/record.hpp"
#include "json/value_tree.hpp"
#include "test_service/calls.hpp"
#include "test_service/generated.hpp"

namespace tarno::test_service {

struct RecommendedArgs {
  std::string token;
  std::vector<std::string> capabilities;
  std::uint16_t minimum_protocol_version = 0;
  std::uint16_t window_days = 0;
  // When absent, the evidence window ends at the time of the call.
  std::optional<std::int64_t> as_of_ms;
  std::optional<std::string> passage_id;
};
TARNO_JSON_DECLARE(RecommendedArgs);

constexpr auto kRecommendedArgs = json::record<RecommendedArgs>(
    "RecommendedArgs", json::field("token", &RecommendedArgs::token),
    json::field("capabilities", &RecommendedArgs::capabilities),
    json::field("minimum_protocol_version", &RecommendedArgs::minimum_protocol_version),
    json::field("window_days", &RecommendedArgs::window_days),
    json::field("as_of_ms", &RecommendedArgs::as_of_ms),
    json::field("passage_id", &RecommendedArgs::passage_id));
TARNO_JSON_RECORD(RecommendedArgs, kRecommendedArgs)

namespace {

// 24 * 60 * 60 * 1000 milliseconds.
constexpr std::int64_t kDayMs = 86'400'000;

// The environments call's own answer, so both calls agree on who may use what.
std::expected<std::vector<api::EligibleEnvironmentView>, Answer> eligible(
    CallContext& call, const std::string& token, const std::vector<std::string>& capabilities,
    std::uint16_t minimum_protocol_version) {
  // Built with the keys that EligibleArgs reads; a key renamed there must be renamed here too.
  const std::string body = nlohmann::json{{"token", token},
                                          {"capabilities", capabilities},
                                          {"minimum_protocol_version", minimum_protocol_version}}
                               .dump();
  // The inner call works on the same State but has its own changed flag and queues, which are
  // dropped on return. That suits the eligible call, which only reads; a call that changes state
  // would lose its flag here. body must outlive inner, which holds only a view of it.
  CallContext inner{call.state, body, call.port};
  Answer answer = answer_call(inner, "/api/chat/environments/eligible");
  // A failed answer is passed on as it is, so a bad token still reaches the client as 401 from the
  // inner call.
  if (answer.status != 200) return std::unexpected(std::move(answer));
  auto list = json::from_text<std::vector<api::EligibleEnvironmentView>>(answer.body);
  if (!list) return std::unexpected(error_answer(500, list.error().text()));
  return std::move(*list);
}

// A missing key and a value that is not a string both give an empty string, so callers can compare
// the result without checking the tree first.
std::string text_of(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Items that are not strings are skipped, and a missing key or a value that is not an array gives
// an empty list.
std::vector<std::string> texts_of(const nlohmann::json& object, const char* key) {
  std::vector<std::string> out;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const auto& item : *it)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

// Every Chamber of the Stations the member may use: an active one that holds the version's
// capabilities is compatible; the others say why not.
std::vector<api::SkillEnvironmentCompatibilityView> compatibility(
    const State& state, const std::vector<api::EligibleEnvironmentView>& usable,
    const std::vector<std::string>& capabilities) {
  std::vector<api::SkillEnvironmentCompatibilityView> out;
  // usable has one entry per Chamber, so a Station with three eligible Chambers appears three
  // times; the set reduces it to one and puts the Stations in id order.
  std::set<std::string> stations;
  for (const auto& e : usable) stations.insert(e.station.id);
  for (const auto& station_id : stations) {
    // Always found, since the id was taken from this same list. Any of the Station's entries will
    // do, as only the Station's name is read from it.
    const auto station =
        std::ranges::find_if(usable, [&](const auto& e) { return e.station.id == station_id; });
    for (const auto& chamber : state.stations.chambers) {
      if (chamber.station_id != station_id || chamber.revoked_at) continue;
      api::SkillEnvironmentCompatibilityView row;
      row.environment_id = api::environment_key(station_id, chamber.id);
      row.station_id = station_id;
      row.station_name = station->station.name;
      row.chamber_id = chamber.id;
      row.chamber_name = chamber.name;
      // Reasons add up, so one row can name its state and several capabilities. For a version
      // needing "a.read" and "a.write", an active Chamber offering only "a.read" gets the single
      // reason "missing_capability:a.write".
      if (chamber.state != "active") row.reasons.push_back("chamber_" + chamber.state);
      for (const auto& capability : capabilities)
        if (std::ranges::find(chamber.capabilities, capability) == chamber.capabilities.end())
          row.reasons.push_back("missing_capability:" + capability);
      // Must follow both checks above, because an empty list of reasons is what makes the row
      // compatible.
      row.compatible = row.reasons.empty();
      out.push_back(std::move(row));
    }
  }
  return out;
}

// The approved versions of the organisation's active Skills, and of the member's own private
// ones, newest Skill first as stored.
Answer selectable_skills(CallContext& call) {
  // Joins three sources: the stored Skills, their versions matched by skill_id, and the member's
  // eligible environments. A Skill with two approved versions gives two entries, and one with none
  // gives no entry.
  auto args = read_args<TokenArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  const Member& m = **member;
  // No capabilities are asked for, so that Chambers lacking some are still reported, with reasons,
  // by compatibility. Stations speaking a protocol below 2 are left out altogether.
  auto usable = eligible(call, args->token, {}, 2);
  if (!usable) return usable.error();

  std::vector<api::SelectableSkillView> list;
  for (const auto& skill : call.state.skills.skills) {
    if (skill.org_id != m.org_id || skill.view.status != "active") continue;
    // The organisation was checked above, so a private Skill needs both the same organisation and
    // the member as its owner.
    if (skill.view.scope == "private" && skill.view.owner_id != m.user_id) continue;
    for (const auto& stored : call.state.skills.versions) {
      if (stored.skill_id != skill.view.id || stored.view.revoked_at) continue;
      const auto& version = stored.view.version.tree();
      if (text_of(version, "status") != "approved") continue;
      api::SelectableSkillView s;
      s.skill_id = skill.view.id;
      s.slug = skill.view.slug;
      s.name = skill.view.name;
      s.scope = skill.view.scope;
      s.version_id = text_of(version, "id");
      s.semantic_version = text_of(version, "semantic_version");
      s.content_hash = text_of(version, "content_hash");
      s.capabilities = texts_of(version, "required_capabilities");
      s.data_flow_mode = text_of(stored.view.manifest.tree(), "data_flow");
      s.platforms = stored.view.platforms;
      // Risk is derived from the capability names alone: one ending in ".write" makes the version
      // medium, otherwise it is low, also when it needs no capabilities.
      const bool writes = std::ranges::any_of(
          s.capabilities, [](const std::string& c) { return c.ends_with(".write"); });
      s.risk = writes ? "medium" : "low";
      // Uses s.capabilities, so it has to come after they are filled in.
      s.environments = compatibility(call.state, *usable, s.capabilities);
      list.push_back(std::move(s));
    }
  }
  return json_answer(list);
}

// Believable evidence that stays the same for a Chamber: the first eligible environment has a
// month of verified Passages, the next a thin record, any further one none yet.
api::ReliabilityReportView evidence(const api::EligibleEnvironmentView& environment,
                                    std::size_t index, std::uint16_t window_days,
                                    std::int64_t as_of) {
  api::ReliabilityReportView r;
  r.subject_kind = "chamber";
  r.subject_id = environment.chamber.id;
  r.window_days = window_days;
  r.window_end_ms = as_of;
  // For 30 days this subtracts 2,592,000,000 ms, more than a signed 32-bit integer holds, hence
  // the 64-bit arithmetic.
  r.window_start_ms = as_of - static_cast<std::int64_t>(window_days) * kDayMs;
  r.threshold_policy_version = 1;
  if (index == 0) {
    // The figures must agree with each other: 22 verified, 1 failed and 1 rolled back make the
    // sample of 24, with the cancelled one left out of it.
    r.sample_size = 24;
    r.verified = 22;
    r.verification_failed = 1;
    r.rolled_back = 1;
    r.cancelled = 1;
    // Rates are in basis points, 10,000 being all: 22 / 24 gives 9167, and the 1 / 24 below gives
    // 417.
    r.verification_pass_rate_bps = 9167;
    r.rollback_rate_bps = 417;
    r.median_duration_ms = 840'000;
    // freshness_ms is the distance from this time to as_of, so the two change together; here it is
    // one hour.
    r.last_evidence_at_ms = as_of - 3'600'000;
    r.freshness_ms = 3'600'000;
    r.band = "strong";
  } else if (index == 1) {
    r.sample_size = 3;
    // 2 verified and 1 failed make the sample of 3, and 2 / 3 gives 6667 basis points.
    r.verified = 2;
    r.execution_failed = 1;
    r.verification_pass_rate_bps = 6667;
    r.rollback_rate_bps = 0;
    r.median_duration_ms = 1'260'000;
    r.last_evidence_at_ms = as_of - 5 * kDayMs;
    r.freshness_ms = 5 * kDayMs;
    r.band = "limited";
    r.reasons = {"small_sample"};
  } else {
    // Counts and rates keep the record's defaults; only the band and the reason are set.
    r.band = "insufficient_evidence";
    r.reasons = {"no_recent_passages"};
  }
  return r;
}

// Advisory only: the environments a Task may use, in their order, each with its evidence.
Answer recommended_environments(CallContext& call) {
  // There is no signed_in call here because the eligible call checks the token and its 401 comes
  // back through usable.
  auto args = read_args<RecommendedArgs>(call.body);
  if (!args) return args.error();
  auto usable = eligible(call, args->token, args->capabilities, args->minimum_protocol_version);
  if (!usable) return usable.error();
  // Taken once before the loop, so every report in the answer ends its window at the same moment.
  const std::int64_t as_of = args->as_of_ms.value_or(now_ms());
  std::vector<api::ReliabilityRecommendationView> list;
  // The position in the filtered list picks the evidence, so asking for other capabilities can
  // change which Chamber comes first and gets the strong record.
  for (std::size_t i = 0; i < usable->size(); ++i)
    list.push_back({(*usable)[i], true, evidence((*usable)[i], i, args->window_days, as_of)});
  return json_answer(list);
}

}  // namespace

void add_composer_calls(CallTable& table) {
  table.emplace("/api/chat/skills/selectable", &selectable_skills);
  table.emplace("/api/chat/environments/eligible/recommended", &recommended_environments);
}

}  // namespace tarno::test_service
