/*
 * Builds sample API views and a fake whose call closures read its public fields when a call is
 * made, so a test can change a field between two loads and the next load sees it. The sample ids
 * agree with each other: events, custody preview and schedule name Passage p1, and the preview's
 * accepted hash is the one a revision 1 contract gets. The closures and the host hold pointers to
 * the fake, shell and session, so all three must outlive the mounted page. Assigning a fresh fake
 * over an old one keeps its address, so closures already handed out stay valid.
 */
#pragma once

// A Passage page service that answers from the test (see ScriptedService):
// every call is logged as "name arg ...", any can be refused or held, and a
// host that provides the calls and the shell data inside a suspense boundary.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/value_tree.hpp"
#include "reactive/reactive.hpp"
#include "scripted_service.hpp"
#include "ui/chat/passage_page/passage_page_calls.hpp"
#include "ui/session_calls.hpp"
#include "ui/shell_data.hpp"

namespace tarno::ui::testing {

// Leaving out accepted_at_ms makes a draft, while giving it a time makes an accepted contract. The
// body goes in as passed, so tests can supply a null or malformed one.
inline api::PassageContractView contract_view(nlohmann::json body,
                                              std::optional<std::int64_t> accepted_at_ms = {},
                                              std::uint32_t revision = 1) {
  api::PassageContractView c;
  c.contract = json::Value(nlohmann::json{{"revision", revision},
                                          {"contract_hash", "hash-" + std::to_string(revision)},
                                          {"body", std::move(body)}});
  c.accepted_at_ms = accepted_at_ms;
  return c;
}

inline api::PassageEventView event_view(std::int64_t seq, std::string type, std::int64_t at_ms,
                                        std::string retention = "standard") {
  api::PassageEventView e;
  e.id = "ev" + std::to_string(seq);
  e.passage_id = "p1";
  e.seq = seq;
  e.event_type = std::move(type);
  e.created_at_ms = at_ms;
  e.retention_class = std::move(retention);
  return e;
}

inline api::ChangeJournalEntryView journal_entry(std::string id, std::int64_t sequence) {
  nlohmann::json e = {{"record",
                       {{"sequence", sequence},
                        {"input", {{"id", id}, {"details", {{"operation", "write_file"}}}}}}},
                      {"recovery", {{"state", "not_requested"}}},
                      {"entry_hash", std::string(64, 'e')}};
  return api::ChangeJournalEntryView{json::Value(e)};
}

inline api::PassageCustodyPreviewView custody_preview_view() {
  api::PassageCustodyPreviewView p;
  p.passage_id = "p1";
  p.accepted_contract_hash = "hash-1";
  p.custody_epoch = 3;
  p.source_station_id = "station-a";
  p.source_chamber_id = "chamber-a";
  p.checkpoint_hash = std::string(64, 'c');
  p.remaining_step_ids = {"s2"};
  return p;
}

struct FakePassagePage : ScriptedService {
  // Both flags are on, and the requirement durable_gates names is in the list too, so Gates are
  // usable unless a test replaces this.
  std::vector<api::FeatureFlagView> flags{{"durable_gates", true, {"passages"}},
                                          {"passages", true, {}}};
  api::AccountView account;
  api::PassageView passage;
  std::vector<api::PassageContractView> contracts;
  std::vector<api::PassageEventView> events;
  std::vector<api::ChangeJournalEntryView> changes;
  std::vector<api::PassageRecoveryView> recoveries;
  std::vector<api::GateView> gates;
  api::PassageScheduleOverviewView schedule;
  std::vector<api::PassageHandoffView> handoffs;
  api::SealView seal{json::Value(nlohmann::json{{"manifest", {{"change_count", 0}}}})};
  api::PassagePlanView plan;
  api::PassageCustodyPreviewView preview = custody_preview_view();
  // Holds one default-built environment, not an empty list, so a load that reached this call can
  // be told from one that skipped it.
  std::vector<api::EligibleEnvironmentView> environments{{}};

  FakePassagePage() {
    account.user_id = "u1";
    account.role = "member";
    passage.id = "p1";
    passage.state = "running";
    plan.plan_hash = "plan-1";
    schedule.passage_id = "p1";
    schedule.state = "scheduled";
  }

  // Empties the log as it returns it, so a later check sees just the calls made since.
  std::vector<std::string> take_log() { return std::exchange(log, {}); }

  chat::PassagePageCalls calls() {
    // Captured by copy below, because the closures outlive this function's locals.
    auto with = [](std::string name, const std::string& arg) { return name + " " + arg; };
    // The page's changes are left unset: the action tests fake their own.
    chat::PassagePageCalls c;
    c.feature_flags = [this] { return answer("flags", flags); };
    c.account = [this] { return answer("account", account); };
    c.get_passage = [this, with](std::string id) { return answer(with("passage", id), passage); };
    c.contracts = [this, with](std::string id) { return answer(with("contracts", id), contracts); };
    c.events = [this, with](std::string id, std::int64_t after) {
      return answer(with("events", id) + " " + std::to_string(after), events);
    };
    c.changes = [this, with](std::string id, std::int64_t after, std::uint64_t limit) {
      return answer(with("changes", id) + " " + std::to_string(after) + " " + std::to_string(limit),
                    changes);
    };
    c.recoveries = [this, with](std::string id) {
      return answer(with("recoveries", id), recoveries);
    };
    c.gates = [this, with](std::string id) { return answer(with("gates", id), gates); };
    c.schedule = [this, with](std::string id) { return answer(with("schedule", id), schedule); };
    c.handoffs = [this, with](std::string id) { return answer(with("handoffs", id), handoffs); };
    c.seal = [this, with](std::string id) { return answer(with("seal", id), seal); };
    c.plan = [this, with](std::string id) { return answer(with("plan", id), plan); };
    c.custody_preview = [this, with](std::string id) { return answer(with("preview", id), preview); };
    // Capabilities are joined in the order given: fs.read with protocol 2 logs "environments
    // fs.read v2", and an empty list logs "environments v2".
    c.eligible_environments = [this](std::vector<std::string> capabilities,
                                     std::uint16_t protocol) {
      std::string line = "environments";
      for (const auto& capability : capabilities) line += " " + capability;
      return answer(line + " v" + std::to_string(protocol), environments);
    };
    return c;
  }
};

// Equality compares the three pointers by address, so changing what they point at does not make
// the props differ.
struct PassagePageHostProps {
  FakePassagePage* service;
  ShellData* shell;
  SessionCalls* session;  // the custody panels' calls
  reactive::Node child;
  bool operator==(const PassagePageHostProps&) const = default;
};

// The contexts are provided before the child is placed under the boundary, so the page finds its
// calls when it renders.
inline reactive::Node passage_page_host(reactive::Scope& cx, const PassagePageHostProps& p) {
  reactive::provide_context(cx, p.service->calls());
  reactive::provide_context(cx, *p.shell);
  reactive::provide_context(cx, *p.session);
  return reactive::suspense(reactive::h("p").child("suspended"), p.child);
}

}  // namespace tarno::ui::testing
