/*
 * Lets a test fill the plain fields of a SealPage, mount seal_host with a pointer to it and then
 * read what the sections did. The host creates the signals in its own scope and stores them in
 * page.cells, so a test can use the cells only after mounting, and the page has to outlive the
 * app. Callbacks end as lines in page.actions, calls of the proposal as lines in the service's
 * log. The JSON builders supply contracts and Skills that a test can then bend into bad shapes.
 */
#pragma once

// The Passage page as the verification and Seal sections see it: a host that
// owns the page's cells, records the callbacks it is handed, and provides the
// Skill proposal's calls from a scripted service.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/value_tree.hpp"
#include "json/write.hpp"
#include "reactive/reactive.hpp"
#include "scripted_service.hpp"
#include "ui/chat/passage_page/passage_page_calls.hpp"
#include "ui/chat/passage_page/verification_seal.hpp"

namespace tarno::ui::testing {

// The proposal's calls: "account", "skills" and
// "propose {id} {input as JSON}".
struct FakeProposalService : ScriptedService {
  api::AccountView account;
  std::vector<api::SkillView> skills;
  api::PassageSkillProposalView created;

  // The lambdas hold `this`, so the fake must outlive the app it is given to. Each passes the
  // current value of its field when called, so fields may be set up to that moment.
  chat::PassagePageCalls calls() {
    chat::PassagePageCalls c;
    c.account = [this] { return answer("account", account); };
    c.list_skills = [this] { return answer("skills", skills); };
    c.propose_skill = [this](std::string id, api::NewPassageSkillProposalView input) {
      // Input that cannot be written as JSON is logged as "?", which keeps the line and makes a
      // comparison fail visibly.
      return answer("propose " + id + " " + json::to_text(input).value_or("?"), created);
    };
    return c;
  }
};

// The id serves as slug and as part of the name, so "mine" is shown as "Skill mine".
inline api::SkillView target_skill(std::string id, std::string scope, std::string owner) {
  api::SkillView s;
  s.id = id;
  s.slug = id;
  s.name = "Skill " + id;
  s.scope = std::move(scope);
  s.owner_id = std::move(owner);
  s.status = "active";
  return s;
}

inline api::PassageContractView seal_contract_view(nlohmann::json contract,
                                                   std::optional<std::int64_t> accepted = 1) {
  api::PassageContractView c;
  c.contract = json::Value(std::move(contract));
  c.accepted_at_ms = accepted;
  return c;
}

// A contract that asks `reviewer` (absent: no member) to review.
inline nlohmann::json review_contract(std::optional<std::string> reviewer) {
  nlohmann::json criterion = {
      {"id", "crit-1"}, {"method", "human_review"}, {"description", "Check the report"}};
  // With no reviewer the member is left out altogether instead of being set to null.
  if (reviewer) criterion["required_reviewer"] = *reviewer;
  // The automated check comes first, so the section has to look past the first entry to find the
  // human review.
  return {{"revision", 1},
          {"contract_hash", "contract-hash-1"},
          {"body",
           {{"intended_outcome", "Summarise the logs"},
            {"verification",
             {{{"id", "auto"}, {"method", "automated"}, {"description", "tests"}}, criterion}}}}};
}

// What the page would hand the sections, and what they did with it.
struct SealPage {
  api::PassageView passage;
  std::optional<api::PassageContractView> contract;
  std::string viewer = "u-req";
  std::vector<api::ChangeJournalEntryView> changes;
  std::vector<api::PassageRecoveryView> recoveries;
  std::vector<api::PassageHandoffView> handoffs;
  std::optional<api::SealView> seal;
  FakeProposalService service;

  chat::PassagePageCells cells;      // the host's, once mounted
  std::vector<std::string> actions;  // callbacks called, one line each
};

// Equality compares the page's address, so changed fields do not make the props differ; tests
// mount again after editing them.
struct SealHostProps {
  SealPage* page;
  bool operator==(const SealHostProps&) const = default;
};

inline reactive::Node seal_host(reactive::Scope& cx, const SealHostProps& p) {
  using namespace tarno::reactive;
  SealPage& page = *p.page;
  provide_context(cx, page.service.calls());
  // Filled by position. Several cells share a type, so two swapped entries would still compile;
  // keep the order of the members of PassagePageCells.
  page.cells = chat::PassagePageCells{
      use_signal(cx, std::uint64_t{0}),
      use_signal(cx, false),
      use_signal(cx, false),
      use_signal(cx, false),
      use_signal(cx, std::optional<std::string>{}),
      use_signal(cx, std::optional<std::string>{}),
      use_signal(cx, std::string()),
      use_signal(cx, std::uint8_t{0}),
      use_signal(cx, false),
      use_signal(cx, std::optional<std::string>{}),
      use_signal(cx, false),
      use_signal(cx, std::optional<std::string>{}),
      use_signal(cx, false),
      use_signal(cx, std::optional<std::string>{}),
      use_signal(cx, std::vector<std::string>{}),
  };
  auto* log = &page.actions;
  chat::PassageActions actions;
  actions.submit_verification = use_callback<std::string, std::string, std::string>(
      cx, [log](std::string hash, std::string id, std::string outcome) {
        log->push_back("verify " + hash + " " + id + " " + outcome);
      });
  actions.export_seal = use_callback<>(cx, [log] { log->push_back("export"); });
  actions.toggle_change_selection =
      use_callback<std::string>(cx, [log](std::string id) { log->push_back("toggle " + id); });
  chat::PassageReviewSectionProps props{page.passage, page.contract,   page.viewer,
                                        page.changes, page.recoveries, page.handoffs,
                                        page.seal,    page.cells,      actions};
  // Both sections are built every time, and each decides for itself whether it draws anything.
  return fragment({chat::PassageHumanVerification(props), chat::PassageSealPanel(props)});
}

}  // namespace tarno::ui::testing
