#pragma once

// What the Skill detail page loads in one pass, and the page's derived
// lists, manage rule, revocation and evaluation list items.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/records/account.hpp"
#include "api/records/skill.hpp"
#include "api/records/skill_binding.hpp"
#include "api/records/skill_evaluation.hpp"
#include "api/records/skill_proposal.hpp"
#include "reactive/node.hpp"
#include "reactive/router.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/skills/skill_calls.hpp"

namespace tarno::ui::chat {

// A Station or a Chamber with this Skill's bindings on it.
struct SkillBindingTarget {
  std::string kind;  // "station" or "chamber"
  std::string id;
  std::string label;  // the Station's name, or "{station} / {chamber}"
  std::vector<api::SkillBindingView> bindings;
  bool operator==(const SkillBindingTarget&) const = default;
};

struct SkillVersionEntry {
  api::SkillVersionView version;
  std::vector<api::TrustedSkillEvaluationView> trusted;
  std::vector<api::SkillEvaluationView> supplemental;
  bool operator==(const SkillVersionEntry&) const = default;
};

struct SkillDetail {
  api::SkillView skill;
  std::vector<SkillVersionEntry> versions;  // the service's order
  api::AccountView account;
  std::vector<api::SkillProposalView> proposals;  // those that target this Skill
  std::vector<SkillBindingTarget> targets;        // each Station, then its Chambers
  bool operator==(const SkillDetail&) const = default;
};

// One request at a time: the Skill, its versions and the account fail the
// load; every other list falls back to empty.
CallFuture<SkillDetail> load_skill_detail(SkillCalls calls, std::string skill_id);

// The versions whose status is not exactly "revoked", in order.
std::vector<api::SkillVersionView> unrevoked_skill_versions(
    std::span<const SkillVersionEntry> entries);

// A private Skill: its owner only; any other scope: every role but "member".
bool can_manage_skill(const api::SkillView& skill, const api::AccountView& account);

// The confirming press: sets `in_flight`, clears `error` and sends the
// revocation; success leaves for the catalogue, failure stores the text in
// `error`. `in_flight` is cleared in both cases.
void confirm_skill_revocation(reactive::Scope& cx, const SkillCalls& calls, std::string skill_id,
                              reactive::Router router, reactive::Signal<bool> in_flight,
                              reactive::Signal<std::optional<std::string>> error);

// The items of a trusted evaluation's lists.
reactive::Node evaluation_finding_item(const std::string& finding);
reactive::Node evaluation_capability_item(const std::string& capability);

}  // namespace tarno::ui::chat
