// The workbench part of the demo seed: each organisation's feature flags, the organisation whose
// workbench stays locked, and the Gates waiting for the demo member.

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "json/value_tree.hpp"
#include "test_service/generated.hpp"
#include "test_service/seed_passages.hpp"
#include "test_service/state.hpp"

namespace tarno::test_service {
namespace {

// Builds demo data and brings a stored state up to the current seed version. A table of flag rows
// yields two lists, one for the demo organisation and one with everything off, and a single
// builder turns short Gate descriptions into the JSON a client reads. upgrade_state ties these
// together: it renames old addresses first, then looks up the demo member, then adds each part
// only where its own check finds it absent, and stamps the version last. Data already in the state
// is therefore kept, and a second call at the same version changes nothing.
struct FlagRow {
  const char* key;
  bool on_for_demo;
  // Keys of other rows in the same table. Each row that is on for the demo has its required rows
  // on too; nothing here checks that, so keep it so when changing a row.
  std::vector<std::string> requires_keys;
};

// In the order the client lists them. On for the demo: what opens the Stations, Skills and
// Activity pages; off: the advanced Station controls, which the Station supervisor acts on.
const std::vector<FlagRow>& flag_rows() {
  // Built on the first call and shared afterwards, so the returned reference stays valid for
  // callers.
  static const std::vector<FlagRow> rows{
      {"stations_ui", true, {}},
      {"station_explicit_activation", true, {"stations_ui"}},
      {"station_protocol_v2", true, {"stations_ui"}},
      {"station_sharing", true, {"stations_ui"}},
      {"passages", true, {}},
      {"durable_gates", true, {"passages"}},
      {"private_skills", true, {"passages"}},
      {"organization_skills", true, {"private_skills"}},
      {"browser_control", false, {"stations_ui"}},
      {"computer_control", false, {"stations_ui"}},
      {"local_data_capsule", false, {"stations_ui"}},
      {"station_availability_schedules", false, {"stations_ui"}},
      {"scheduled_passages", true, {"passages"}},
      {"passage_custody_handoffs", false, {"passages", "stations_ui"}},
      {"reliability_routing", true, {"stations_ui"}},
      {"local_model_provider", false, {"stations_ui"}},
  };
  return rows;
}

// A flag is on only when `demo` is true and its row says so: browser_control stays off in both
// lists. The required keys are copied either way, so a client sees the dependencies of a flag that
// is off.
std::vector<api::FeatureFlagView> flags(bool demo) {
  std::vector<api::FeatureFlagView> out;
  for (const auto& row : flag_rows())
    out.push_back(api::FeatureFlagView{row.key, demo && row.on_for_demo, row.requires_keys});
  return out;
}

// Milliseconds since the system clock's epoch. A negative `ahead` gives a time already past:
// hours(-2) lands 7,200,000 ms before now.
std::int64_t ms_from_now(std::chrono::hours ahead) {
  const auto at = std::chrono::system_clock::now() + ahead;
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// Filled by position in the calls below, and the first eight fields share one type, so two swapped
// texts would still compile. Keep the field order and the calls in step.
struct GateSeed {
  const char* status;
  const char* capability;
  const char* title;
  const char* action_summary;
  const char* tool;
  const char* arguments_summary;
  const char* reversibility;
  const char* risk;
  std::vector<std::string> expected_changes;
  // A JSON array, empty when the action sends nothing out; it goes into the disclosure unchanged.
  nlohmann::json expected_egress;
  std::chrono::hours expires_in;
};

// Each call draws a new Gate id, Passage id and action hash, so no two Gates share a binding. The
// station and chamber come from the caller, which lets several Gates point at the same place. The
// assignee is also named as the requester.
Gate gate(const GateSeed& seed, const Member& assignee, const std::string& station_id,
          const std::string& chamber_id) {
  nlohmann::json object = {
      {"id", random_uuid()},
      {"status", seed.status},
      {"created_at", now_text()},
      {"expires_at_ms", ms_from_now(seed.expires_in)},
      {"allowed_scopes", {"once", "passage"}},
      {"binding",
       {{"passage_id", random_uuid()},
        {"action_hash", random_hex(64)},
        {"capability", seed.capability},
        {"station_id", station_id},
        {"chamber_id", chamber_id}}},
      {"disclosure",
       {{"title", seed.title},
        {"action_summary", seed.action_summary},
        {"tool", seed.tool},
        {"required_capabilities", {seed.capability}},
        {"arguments_summary", seed.arguments_summary},
        {"requester", {{"id", assignee.user_id}}},
        {"reversibility", seed.reversibility},
        {"risk", seed.risk},
        {"expected_egress", seed.expected_egress},
        {"expected_changes", seed.expected_changes}}},
  };
  return Gate{assignee.user_id, api::GateView{json::Value(std::move(object))}};
}

// Two actions waiting for the demo member, and one it already allowed: no longer assigned, read
// with its sealed Passage (held output, a recovery review).
std::vector<Gate> demo_gates(const Member& demo) {
  // Drawn once and passed to all three Gates, so they belong to one station and one chamber.
  const auto station = random_uuid();
  const auto chamber = random_uuid();
  const auto none = nlohmann::json::array();
  return {
      gate({"allowed",
            "fs.read",
            "Read the project notes",
            "Reads the notes folder to plan the work.",
            "fs.read",
            "notes/**/*.md",
            "reversible",
            "low",
            {},
            none,
            std::chrono::hours(-2)},
           demo, station, chamber),
      gate({"pending",
            "fs.write",
            "Update the release notes",
            "Writes the changes of this week into the release notes.",
            "fs.write",
            "docs/release-notes.md (2.1 KB)",
            "reversible: the previous version is kept",
            "low",
            {"docs/release-notes.md"},
            none,
            std::chrono::hours(20)},
           demo, station, chamber),
      gate({"pending",
            "shell.exec",
            "Publish the release branch",
            "Pushes the release branch to the team's Git server.",
            "shell.exec",
            "git push origin release/1.4",
            "irreversible: the push cannot be recalled",
            "high",
            {"refs/heads/release/1.4 on origin"},
            nlohmann::json::array(
                {{{"category", "source code"}, {"destination", "git.example.com"}}}),
            std::chrono::hours(6)},
           demo, station, chamber),
  };
}

}  // namespace

// Gets a station and chamber of its own, unlike the three seeded Gates, and its four hours count
// from this call and not from the seeding.
Gate late_demo_gate(const Member& demo) {
  return gate({"pending",
               "net.fetch",
               "Download the signed release checksums",
               "Fetches the checksum file of the new release to verify the build.",
               "net.fetch",
               "https://releases.example.com/1.4/SHA256SUMS",
               "reversible: nothing is changed",
               "low",
               {},
               nlohmann::json::array({{{"category", "none"}, {"destination", "releases.example.com"}}}),
               std::chrono::hours(4)},
              demo, random_uuid(), random_uuid());
}

std::vector<api::FeatureFlagView> all_flags_off() {
  return flags(false);
}
// Not every flag: the rows marked false for the demo stay off here as well.
std::vector<api::FeatureFlagView> workbench_flags() {
  return flags(true);
}

bool upgrade_state(State& state) {
  // A state at this version or a newer one is left untouched, and false tells the caller that
  // nothing changed.
  if (state.seed_version >= kSeedVersion) return false;
  // Before seed 7 the members' addresses ended in "@localhost", which the sign-in page marks as
  // not valid; a member keeps its password, token and data under the new address.
  if (state.seed_version < 7)
    for (const char* now : {kDemoEmail, kDemoMfaEmail, kDemoEnrollEmail, kLockedEmail}) {
      const std::string_view address(now);
      // Keeps the part before the "@": "name@anything" is looked up as "name@localhost".
      const std::string before = std::string(address.substr(0, address.find('@'))) + "@localhost";
      Member* old = member_by_email(state, before);
      // Renames only while no member has the new address, so two members never end up sharing it.
      if (old && !member_by_email(state, address)) old->email = address;
    }
  // Looked up after the renaming, since an older state knows this member only by the former
  // address.
  Member* demo = member_by_email(state, kDemoEmail);
  // Only an organisation with no flags at all gets a list, so flags already stored keep their
  // values. Without a demo member, each of these gets the list with everything off.
  for (auto& org : state.organisations)
    if (org.feature_flags.empty())
      org.feature_flags = demo && org.id == demo->org_id ? workbench_flags() : all_flags_off();
  if (demo) {
    // Looks at the assignee alone, whatever the status: a member whose Gates are all decided gets
    // no new ones.
    if (std::ranges::none_of(state.gates,
                             [&](const Gate& g) { return g.assignee == demo->user_id; }))
      for (auto& g : demo_gates(*demo)) state.gates.push_back(std::move(g));
    // May be the end iterator when the member's organisation is not in the state; the steps that
    // use it test for that first.
    const auto org = std::ranges::find(state.organisations, demo->org_id, &Organisation::id);
    if (state.skills.skills.empty() && org != state.organisations.end())
      state.skills = demo_skills(*org, *demo);
    if (std::ranges::none_of(state.stations.stations,
                             [&](const api::StationView& s) { return s.owner_user_id == demo->user_id; }) &&
        org != state.organisations.end())
      add_demo_stations(state.stations, *org, *demo);
    if (std::ranges::none_of(state.conversations, [&](const Conversation& c) {
          return c.owner == demo->user_id && c.task;
        }))
      for (auto& c : demo_conversations(*demo)) state.conversations.push_back(std::move(c));
    // Reliability evidence came after the first demo flags were written.
    if (state.seed_version < 5 && org != state.organisations.end())
      for (auto& flag : org->feature_flags)
        if (flag.key == "reliability_routing") flag.enabled = true;
    // The demo Passages came with the Passage page; they need the Task conversation and Station.
    if (std::ranges::none_of(state.task_passages, [&](const TaskPassage& p) {
          return p.view.id == kRunningPassageId;
        }))
      add_demo_passages(state, *demo);
    // Stays the last step that uses `demo`: adding an organisation or a member may move the stored
    // elements and leave `org` or `demo` dangling. The new owner takes over the demo member's
    // password, so one password signs in to both.
    if (!member_by_email(state, kLockedEmail)) {
      const Organisation locked{random_uuid(), "Pilot Organisation", "company", all_flags_off()};
      state.organisations.push_back(locked);
      state.members.push_back(Member{random_uuid(), kLockedEmail, "Pilot Owner", demo->password,
                                     random_token(), locked.id, "owner", now_text(), std::nullopt});
    }
  }
  // Set even when there is no demo member, so the steps above are not tried again at this version.
  state.seed_version = kSeedVersion;
  return true;
}

}  // namespace tarno::test_service
