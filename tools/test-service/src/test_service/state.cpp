/*
 * Describes how the service's state is written as JSON, builds the state a new demo service starts
 * from, and answers small questions about a state. The record tables pair each JSON key with a
 * struct member, and State's table nests the others. demo_state fills one State whose parts refer
 * to each other by id, then passes it through upgrade_state. The remaining functions work directly
 * on a State given by the caller and take no lock, and the lookups return pointers into its
 * vectors, which stop being valid when the vector reallocates or the element is moved or erased.
 */
#include "test_service/state.hpp"

#include <algorithm>

#include "json/record.hpp"
#include "json/value_tree.hpp"
#include "test_service/generated.hpp"

namespace tarno::test_service {

// The quoted names are the keys in the saved JSON, so renaming one changes the format, while
// renaming the C++ member alone does not. A `defaulted` field may be missing from the input.
constexpr auto kOrganisation = json::record<Organisation>(
    "Organisation", json::field("id", &Organisation::id), json::field("name", &Organisation::name),
    json::field("kind", &Organisation::kind),
    json::field("feature_flags", &Organisation::feature_flags, json::defaulted));
TARNO_JSON_RECORD(Organisation, kOrganisation)

constexpr auto kMember = json::record<Member>(
    "Member", json::field("user_id", &Member::user_id), json::field("email", &Member::email),
    json::field("full_name", &Member::full_name), json::field("password", &Member::password),
    json::field("token", &Member::token), json::field("org_id", &Member::org_id),
    json::field("role", &Member::role), json::field("joined_at", &Member::joined_at),
    json::field("last_login_at", &Member::last_login_at),
    json::field("second_factor", &Member::second_factor));
TARNO_JSON_RECORD(Member, kMember)

constexpr auto kConversation = json::record<Conversation>(
    "Conversation", json::field("owner", &Conversation::owner),
    json::field("view", &Conversation::view), json::field("messages", &Conversation::messages),
    json::field("task", &Conversation::task, json::defaulted));
TARNO_JSON_RECORD(Conversation, kConversation)

constexpr auto kHandoff = json::record<Handoff>(
    "Handoff", json::field("owner", &Handoff::owner),
    json::field("idempotency_key", &Handoff::idempotency_key), json::field("view", &Handoff::view));
TARNO_JSON_RECORD(Handoff, kHandoff)

constexpr auto kGate = json::record<Gate>("Gate", json::field("assignee", &Gate::assignee),
                                          json::field("view", &Gate::view));
TARNO_JSON_RECORD(Gate, kGate)

constexpr auto kStoredSkill =
    json::record<StoredSkill>("StoredSkill", json::field("org_id", &StoredSkill::org_id),
                              json::field("view", &StoredSkill::view));
TARNO_JSON_RECORD(StoredSkill, kStoredSkill)

constexpr auto kStoredSkillVersion = json::record<StoredSkillVersion>(
    "StoredSkillVersion", json::field("skill_id", &StoredSkillVersion::skill_id),
    json::field("view", &StoredSkillVersion::view));
TARNO_JSON_RECORD(StoredSkillVersion, kStoredSkillVersion)

constexpr auto kSkillsState =
    json::record<SkillsState>("SkillsState", json::field("skills", &SkillsState::skills),
                              json::field("versions", &SkillsState::versions),
                              json::field("trusted_evaluations", &SkillsState::trusted_evaluations),
                              json::field("evaluations", &SkillsState::evaluations),
                              json::field("proposals", &SkillsState::proposals),
                              json::field("bindings", &SkillsState::bindings));
TARNO_JSON_RECORD(SkillsState, kSkillsState)

// Members added to these records later are defaulted, so an older state file still reads
// (and `upgrade_state` then fills them in); members dropped since are skipped.
constexpr auto kState = json::record<State>(
    "State", json::field("organisations", &State::organisations),
    json::field("members", &State::members), json::field("models", &State::models),
    json::field("policy", &State::policy), json::field("chat_settings", &State::chat_settings),
    json::field("documents", &State::documents),
    json::field("conversations", &State::conversations),
    json::field("handoffs", &State::handoffs, json::defaulted),
    json::field("gates", &State::gates, json::defaulted),
    json::field("seed_version", &State::seed_version, json::defaulted),
    json::field("skills", &State::skills, json::defaulted),
    json::field("stations", &State::stations, json::defaulted),
    json::field("task_passages", &State::task_passages, json::defaulted));
TARNO_JSON_RECORD(State, kState)

namespace {

// Five strings and two numbers stand side by side in the parameters, so swapped arguments still
// compile: the order is provider, name, jurisdiction, region, country, then input price and output
// price. Connection, kind, vision and tool support are the same for every model built here.
api::ModelView model(std::string provider, std::string name, std::string jurisdiction,
                     std::string region, std::string country, double input, double output,
                     bool reasoning, std::uint64_t context) {
  api::ModelView m;
  m.provider = std::move(provider);
  m.model = std::move(name);
  // Has to come before the next line, which moves `jurisdiction` away and leaves its content
  // unspecified. "EU" gives true, "US" gives false.
  m.owner_is_eu = jurisdiction == "EU";
  m.jurisdiction = std::move(jurisdiction);
  m.region = std::move(region);
  m.country = std::move(country);
  m.connected = true;
  m.kind = "chat";
  m.input_eur_per_mtok = input;
  m.output_eur_per_mtok = output;
  m.supports_reasoning = reasoning;
  m.context_tokens = context;
  m.supports_vision = false;
  m.supports_tools = true;
  return m;
}

// Wraps the text as a JSON string value without parsing it, so text that looks like JSON stays
// plain text. Each call draws a new id.
api::ChatMessageView message(std::string role, std::string text, const std::string& at) {
  return api::ChatMessageView{random_uuid(), std::move(role), json::Value(nlohmann::json(text)),
                              at};
}

}  // namespace

// Builds a fresh state on each call, with new random ids and tokens, so ids from one call mean
// nothing in another. All timestamps share the one `now`. The order matters: models come before
// the allowlist made from them, and members before the conversation and skills that refer to the
// first of them.
State demo_state(const std::string& demo_password) {
  const auto now = now_text();
  State state;
  // push_back copies it, so `org` stays usable below for the members' org_id and for demo_skills.
  const Organisation org{random_uuid(), "Demo Organisation", "company", {}};
  state.organisations.push_back(org);
  // This member must stay first: members.front() later becomes the owner of the welcome
  // conversation and is handed to demo_skills. The values follow Member's declaration order, and
  // the second factor left out here keeps its default.
  state.members.push_back(Member{random_uuid(), kDemoEmail, "Demo Member", demo_password,
                                 random_token(), org.id, "owner", now, std::nullopt});
  state.members.push_back(Member{random_uuid(), kDemoMfaEmail, "Two-Factor Member", demo_password,
                                 random_token(), org.id, "member", now, std::nullopt, "mfa"});
  state.members.push_back(Member{random_uuid(), kDemoEnrollEmail, "Enrolling Member", demo_password,
                                 random_token(), org.id, "member", now, std::nullopt, "enroll"});

  state.models = {
      model("mistral", "mistral-small-latest", "EU", "eu-west", "FR", 0.2, 0.6, false, 131072),
      model("mistral", "mistral-large-latest", "EU", "eu-west", "FR", 2.0, 6.0, false, 131072),
      model("northwind", "northwind-reasoner", "US", "us-east", "US", 3.0, 12.0, true, 200000),
  };
  // Must equal the provider/model text that the allowlist loop below forms from one of the models,
  // here the first; renaming that model means changing this too.
  const std::string default_model = "mistral/mistral-small-latest";

  state.policy.on_violation = "reroute";
  state.policy.fallback_chain = {"mistral"};
  state.policy.dlp_mode = "redact";
  state.policy.content_retention = false;
  state.policy.semantic_cache = false;

  state.chat_settings.enabled = true;
  state.chat_settings.shell_mode = "ask";
  state.chat_settings.shell_allowlist = {"ls", "cat", "git status"};
  state.chat_settings.fs_write_mode = "ask";
  state.chat_settings.ingest_screening = true;
  for (const auto& m : state.models)
    state.chat_settings.model_allowlist.push_back(m.provider + "/" + m.model);
  state.chat_settings.default_model = default_model;

  state.documents.push_back(
      api::ChatDocView{random_uuid(), "Team handbook.pdf", 48213, "ready", now});

  Conversation welcome;
  welcome.owner = state.members.front().user_id;
  welcome.view = api::ConversationView{
      random_uuid(), "Welcome to the local service", default_model, "ready", "private", true, now};
  // Both messages carry the same time, so only their place in the list tells the question from the
  // answer that follows it.
  welcome.messages = {
      message("user", "What am I talking to?", now),
      message("assistant",
              "The local service: a development stand-in for the hosted service, running on "
              "this computer. What you create here is kept in its state file.",
              now),
  };
  state.conversations.push_back(std::move(welcome));
  state.skills = demo_skills(org, state.members.front());
  // Runs last, on the complete state, so a new state gets the same filling in as one read from an
  // older file.
  upgrade_state(state);
  return state;
}

// Maps a gate's status to the state of the passage it holds up: "denied" gives "cancelled",
// "expired" gives "failed". The match is exact, and a status not listed, the empty one included,
// gives "running".
std::string gate_passage_state(std::string_view gate_status) {
  if (gate_status == "pending") return "awaiting_approval";
  if (gate_status == "allowed") return "sealed";
  if (gate_status == "denied") return "cancelled";
  if (gate_status == "expired") return "failed";
  return "running";
}

// Marks overdue pending gates as expired in place and returns true if at least one changed. Gates
// with another status are left alone, so a second call with the same time finds nothing more to
// do.
bool expire_overdue_gates(State& state, std::int64_t now_ms) {
  bool expired = false;
  for (auto& g : state.gates) {
    auto& gate = g.view.gate.tree();
    // The object test comes first because value() throws on JSON that is not an object. A gate
    // without a status reads as "" and is skipped.
    if (!gate.is_object() || gate.value("status", "") != "pending") continue;
    const auto expires = gate.find("expires_at_ms");
    // Only an integer deadline later than now keeps a gate pending. At now_ms 1000, a deadline of
    // 1001 stays and 1000 expires; a missing or non-integer deadline expires too.
    if (expires != gate.end() && expires->is_number_integer() &&
        expires->get<std::int64_t>() > now_ms)
      continue;
    gate["status"] = "expired";
    expired = true;
  }
  return expired;
}

Member* member_by_token(State& state, std::string_view token) {
  // Without this, an empty token would match a member whose stored token is empty.
  if (token.empty()) return nullptr;
  const auto it = std::ranges::find(state.members, token, &Member::token);
  return it == state.members.end() ? nullptr : &*it;
}

// Compares the whole address exactly, case included, and returns the first match in list order, or
// null when there is none.
Member* member_by_email(State& state, std::string_view email) {
  const auto it = std::ranges::find(state.members, email, &Member::email);
  return it == state.members.end() ? nullptr : &*it;
}

// Takes a const State and returns a const pointer, so callers can read the organisation but not
// change it; an unknown id gives null.
const Organisation* organisation(const State& state, std::string_view id) {
  const auto it = std::ranges::find(state.organisations, id, &Organisation::id);
  return it == state.organisations.end() ? nullptr : &*it;
}

}  // namespace tarno::test_service
