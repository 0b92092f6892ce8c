/*
 * Loads the Skill catalogue and turns it into either the tabbed overview or one Skill's page. The
 * page component owns three signals: the reload counter, the dialog's open state and the selected
 * tab. The loader reads the counter, so a child that changes it causes a new load, while the last
 * good catalogue stays available if that load fails. With a Skill id the page hands flags and
 * scope on and returns early; otherwise it picks between loading, error, empty and tabbed content
 * and adds the header and the dialog around it.
 */
#include "ui/chat/skills/skills_page.hpp"

#include <cstdint>
#include <vector>

#include "api/records/skill_version.hpp"
#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "ui/chat/availability.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/kept_load.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/catalogue.hpp"
#include "ui/chat/skills/create_dialog.hpp"
#include "ui/chat/skills/detail_page.hpp"
#include "ui/chat/skills/proposal_row.hpp"
#include "ui/chat/skills/row_keys.hpp"
#include "ui/chat/skills/skill_card.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/chat/workbench_pages.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace field = workbench_copy;

namespace {

// Tab numbers as held in `selected_tab`. Tabs 0 to 2 appear as plain cases in `listed_on`; a
// change in the tabs' order has to reach both places and the tab list itself.
constexpr std::size_t kProposalsTab = 3;
constexpr std::size_t kUpdatesTab = 4;

// Returns a pointer into the catalogue, valid only while `c` is, or null when the id is not
// listed.
const SkillWithVersions* find_skill(const SkillCatalogue& c, std::string_view id) {
  for (const auto& entry : c.skills)
    if (entry.first.id == id) return &entry;
  return nullptr;
}

// The tabs overlap: a private Skill that has a current version and a waiting update is listed on
// tabs 0, 2 and 4. The proposals tab falls to the default because `tab_panel` handles it before
// asking here.
bool listed_on(std::size_t tab, const SkillWithVersions& entry) {
  const auto& [skill, versions] = entry;
  switch (tab) {
    case 0: return skill.scope == "private";
    case 1: return skill.scope == "organization";
    case 2: return skill.current_version_id.has_value();
    case kUpdatesTab: return api::skill_has_update(skill, versions);
    default: return false;
  }
}

// A private Skill's owner; any other Skill's reviewers.
bool can_review(const SkillCatalogue& c, const api::SkillProposalView& proposal) {
  if (!proposal.target_skill_id) return false;
  const auto* target = find_skill(c, *proposal.target_skill_id);
  // A proposal whose target is not in the catalogue cannot be reviewed here, as neither scope nor
  // owner is known.
  if (!target) return false;
  if (target->first.scope == "private") return target->first.owner_id == c.account.user_id;
  return c.account.role != "member";
}

// Bundles the page's signals so that helpers can pass them on; setting one through a copy reaches
// the page's own state.
struct PageState {
  Signal<std::uint64_t> reload;
  Signal<bool> create_open;
  Signal<std::size_t> selected_tab;
};

// Builds only the selected tab's panel. Its id and its label reference both carry the tab number,
// so they must match the ids the tab buttons use.
Node tab_panel(const workbench_copy::WorkbenchCopy& copy, const SkillCatalogue& c,
               const PageState& s, bool can_create, std::string_view skills_term) {
  // Read by calling the signal rather than peeking, so that choosing another tab renders the page
  // again.
  const std::size_t tab = s.selected_tab();
  Node content;
  if (tab == kProposalsTab) {
    if (c.proposals.empty()) {
      content = EmptyPanel({std::string(copy[field::proposals]),
                            std::string(copy[field::no_proposals]), std::nullopt});
    } else {
      std::vector<Node> rows;
      for (std::size_t i = 0; i < c.proposals.size(); ++i) {
        const auto& proposal = c.proposals[i];
        const auto* target =
            proposal.target_skill_id ? find_skill(c, *proposal.target_skill_id) : nullptr;
        // A proposal without a known target still gets a row, with no versions and no right to
        // review. The reload counter goes along so that the row can ask for a fresh catalogue.
        rows.push_back(SkillProposalRow(
            {proposal, target ? target->second : std::vector<api::SkillVersionView>{}, s.reload,
             can_review(c, proposal)},
            skill_row_key(proposal.id, i)));
      }
      content = h("div").cls("skill-proposal-list").children(std::move(rows));
    }
  } else {
    std::vector<Node> cards;
    // `cards.size()` is read before the card is added, so the key's position counts cards on this
    // tab: if the first and third Skill are listed, they get 0 and 1.
    for (const auto& entry : c.skills)
      if (listed_on(tab, entry))
        cards.push_back(SkillCard({entry.first, entry.second}, skill_row_key(entry.first.id, cards.size())));
    if (!cards.empty()) {
      content = h("section")
                    .cls("workbench-card-grid")
                    .attr("aria-label", std::string(skills_term))
                    .children(std::move(cards));
    } else if (tab == kUpdatesTab) {
      // Having no updates is no reason to create a Skill, so this panel has no button, unlike the
      // one for the scope tabs below.
      content = EmptyPanel({std::string(copy[field::updates]),
                            std::string(copy[field::no_updates]), std::nullopt});
    } else {
      content = EmptyPanel(
          {std::string(copy[field::no_skills]), std::string(copy[field::no_skills_body]),
           can_create ? std::optional(new_skill_button(copy, kEmptyNewSkillButtonId, s.create_open))
                      : std::nullopt});
    }
  }
  return h("section")
      .cls("skill-catalog-panel")
      .id("skill-catalog-panel-" + std::to_string(tab))
      .attr("role", "tabpanel")
      .attr("aria-labelledby", "skill-catalog-tab-" + std::to_string(tab))
      .child(std::move(content));
}

}  // namespace

// The hooks all run before the branch on `skill_id`, so both routes call the same ones in the same
// order.
Node skills_workbench_page(Scope& cx, const SkillsWorkbenchPageProps& p) {
  const auto& glossary = i18n::use_copy(cx, glossary::TABLE);
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const SkillCalls calls = use_skill_calls(cx);
  const PageState s{use_signal(cx, std::uint64_t{0}), use_signal(cx, false),
                    use_signal(cx, std::size_t{0})};
  // The lambda captures the calls and the signal by value, since it runs again on later reloads.
  auto catalogue = use_resource(cx, [calls, reload = s.reload] {
    (void)reload();  // each change loads again
    return load_skill_catalogue(calls);
  });
  auto close = use_callback(cx, [open = s.create_open] { skill_dialog_close(open)(); });
  auto created = use_callback<std::string>(
      cx, [handler = skill_dialog_created(cx, s.create_open, s.reload)](std::string id) {
        handler(std::move(id));
      });

  // `loaded` tells whether an answer is there at all, `value` whether there is a catalogue to
  // show. Keeping them apart separates "still loading" from "failed with nothing to show".
  const auto* loaded = catalogue.get();
  // A reload that fails keeps the catalogue last loaded on screen, its failure above it.
  const auto shown = use_kept_load(
      cx, catalogue, [](const api::CallResult<SkillCatalogue>& c) -> const auto& { return c; });
  const SkillCatalogue* value = shown.content;

  if (p.skill_id) {
    // Stays empty while nothing has arrived, which is how the Skill page can tell waiting from
    // failure.
    Loaded<std::vector<api::FeatureFlagView>> flags;
    std::optional<std::string> scope;
    // The failure is passed on only without a catalogue; after a failed reload the kept flags are
    // used instead.
    if (!value && shown.failure) flags.emplace(error_text(*shown.failure));
    if (value) {
      flags.emplace(value->flags);
      // An id that is not in the catalogue leaves `scope` empty.
      if (const auto* skill = find_skill(*value, *p.skill_id)) scope = skill->first.scope;
    }
    return SkillDetailWorkbench({*p.skill_id, std::move(flags), std::move(scope), s.reload});
  }

  // The span views the kept catalogue without copying; until there is one, the features are judged
  // on an empty list.
  const auto flags = value ? std::span<const api::FeatureFlagView>(value->flags)
                           : std::span<const api::FeatureFlagView>();
  const bool can_create_private = availability::feature_usable(flags, "private_skills");
  const bool can_create_organization = availability::feature_usable(flags, "organization_skills");
  // Either right is enough for the button; the dialog receives the two separately.
  const bool can_create = can_create_private || can_create_organization;
  const std::string skills_term(glossary[glossary::skills]);

  std::vector<Node> body;
  if (value && shown.failure)
    body.push_back(LoadError({error_text(*shown.failure), skill_catalogue_retry(s.reload)}));
  if (!loaded) {
    body.push_back(h("div")
                       .cls("workbench-loading")
                       .attr("role", "status")
                       .attr("aria-live", "polite")
                       .child(std::string(copy[field::loading])));
  } else if (!value) {
    // Dereferences the failure without a test, relying on the kept load to report one whenever an
    // answer came but no catalogue exists.
    body.push_back(LoadError({error_text(*shown.failure), skill_catalogue_retry(s.reload)}));
  } else if (value->skills.empty() && value->proposals.empty()) {
    // Both lists must be empty. With proposals but no Skills the tabs still appear, since the
    // proposals would otherwise be out of reach.
    body.push_back(EmptyPanel(
        {std::string(copy[field::no_skills]), std::string(copy[field::no_skills_body]),
         can_create ? std::optional(new_skill_button(copy, kEmptyNewSkillButtonId, s.create_open))
                    : std::nullopt}));
  } else {
    std::vector<Node> tabs;
    for (const auto& tab : skill_catalogue_tabs(*value))
      tabs.push_back(skill_catalogue_tab(copy, tab, s.selected_tab));
    body.push_back(h("div")
                       .cls("workbench-tabbar skill-catalog-tabs")
                       .attr("role", "tablist")
                       .attr("aria-label", skills_term)
                       .on_keydown(skill_catalogue_tab_keys(cx, s.selected_tab),
                                   skill_catalogue_tab_key_policy())
                       .children(std::move(tabs)));
    body.push_back(tab_panel(copy, *value, s, can_create, skills_term));
  }

  // The header's button and an empty panel's button can be on the page together, hence their
  // different ids.
  std::vector<Node> page{
      PageHeader({skills_term, std::string(copy[field::skills_description]),
                  can_create ? std::optional(new_skill_button(copy, kNewSkillButtonId, s.create_open))
                             : std::nullopt}),
  };
  for (auto& node : body) page.push_back(std::move(node));
  // Added after the body whatever that shows, so a reload or an error does not take an open dialog
  // away.
  page.push_back(when(s.create_open(), CreateSkillDialog({can_create_private,
                                                          can_create_organization, close,
                                                          created})));
  return h("main").cls("workbench-page").id("main-content").children(std::move(page));
}

}  // namespace tarno::ui::chat
