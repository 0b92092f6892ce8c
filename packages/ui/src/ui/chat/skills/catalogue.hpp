#pragma once

// The pieces the Skills catalogue page is built from: its loader, the
// update rule, the five tabs with their keys, the New Skill buttons and the
// callbacks that reload and open and close the Create Skill dialog.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "api/records/account.hpp"
#include "api/records/runner_flags.hpp"
#include "api/records/skill.hpp"
#include "api/records/skill_proposal.hpp"
#include "reactive/callback.hpp"
#include "reactive/event.hpp"
#include "reactive/node.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/skills/skill_calls.hpp"
#include "ui/chat/workbench_copy.hpp"

namespace tarno::ui::chat {

using SkillWithVersions = std::pair<api::SkillView, std::vector<api::SkillVersionView>>;

struct SkillCatalogue {
  std::vector<SkillWithVersions> skills;  // the service's order
  std::vector<api::SkillProposalView> proposals;
  std::vector<api::FeatureFlagView> flags;
  api::AccountView account;
  bool operator==(const SkillCatalogue&) const = default;
};

// One request at a time: the Skills, each Skill's versions, the proposals,
// the flags, the account. The Skills, flags and account fail the load; a
// version list or the proposals fall back to empty.
CallFuture<SkillCatalogue> load_skill_catalogue(SkillCalls calls);

inline constexpr std::size_t kSkillCatalogueTabs = 5;

struct SkillCatalogueTab {
  std::size_t index = 0;
  std::size_t label = 0;  // a workbench copy field
  std::size_t count = 0;
  bool operator==(const SkillCatalogueTab&) const = default;
};

// Private, Organisation, Installed, Proposals, Updates, counted over the
// whole catalogue.
std::array<SkillCatalogueTab, kSkillCatalogueTabs> skill_catalogue_tabs(const SkillCatalogue& c);

// The tab a key in the tab list moves to; none for keys it leaves alone.
std::optional<std::size_t> skill_catalogue_tab_after_key(std::string_view key, std::size_t active);

// One tab button; a click selects it.
reactive::Node skill_catalogue_tab(const workbench_copy::WorkbenchCopy& copy,
                                   const SkillCatalogueTab& tab,
                                   reactive::Signal<std::size_t> active);

// The tab list's keys: ArrowLeft and ArrowRight wrap, Home and End jump; the
// focus follows the selection.
reactive::EventHandler skill_catalogue_tab_keys(reactive::Scope& cx,
                                                reactive::Signal<std::size_t> active);
reactive::DefaultPolicy skill_catalogue_tab_key_policy();

inline constexpr std::string_view kNewSkillButtonId = "new-skill-button";
inline constexpr std::string_view kEmptyNewSkillButtonId = "empty-new-skill-button";

// "New Skill", which opens the dialog.
reactive::Node new_skill_button(const workbench_copy::WorkbenchCopy& copy, std::string_view id,
                                reactive::Signal<bool> dialog_open);

// The catalogue's callbacks: the load error's retry, and the dialog's close
// and created (which also reloads and gives the focus back).
reactive::Callback<const reactive::Event&> skill_catalogue_retry(
    reactive::Signal<std::uint64_t> reload);
reactive::Callback<> skill_dialog_close(reactive::Signal<bool> dialog_open);
reactive::Callback<std::string> skill_dialog_created(reactive::Scope& cx,
                                                     reactive::Signal<bool> dialog_open,
                                                     reactive::Signal<std::uint64_t> reload);

}  // namespace tarno::ui::chat
