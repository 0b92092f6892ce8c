/*
 * Loads the Skills catalogue and builds the pieces its page is put together from. The loader sends
 * its requests in sequence over one state struct, which collects the answers and settles the
 * promise either at the first required failure or at the end. The tab helpers count over that
 * result, and clicks and keys move the selection through the same `active` signal. The remaining
 * callbacks work on two more signals: `dialog_open` shows or hides the dialog, and raising
 * `reload` asks for a fresh load after a retry or a created Skill.
 */
#include "ui/chat/skills/catalogue.hpp"

#include <fmt/format.h>

#include <memory>

#include "api/records/skill_version.hpp"
#include "reactive/hooks.hpp"
#include "reactive/script.hpp"
#include "reactive/sequence.hpp"
#include "ui/chat/skills/create_dialog.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace field = workbench_copy;

namespace {

// Passed as the limit of the proposals request. The Proposals tab counts the list that came back,
// not a total reported by the service.
constexpr std::uint64_t kProposalLimit = 200;

// The state each step receives by reference. It owns the promise, so whichever step ends the load
// can settle it, and the catalogue is filled in place as answers arrive.
struct CatalogueLoad {
  SkillCalls calls;
  Promise<api::CallResult<SkillCatalogue>> promise;
  SkillCatalogue catalogue;

  // Used by the steps the page cannot do without. The promise is settled here, so Flow::stop has
  // to be returned to keep the closing step from resolving it again.
  Flow fail(api::ServiceCallError error) {
    promise.resolve(std::unexpected(std::move(error)));
    return Flow::stop;
  }
};

}  // namespace

CallFuture<SkillCatalogue> load_skill_catalogue(SkillCalls calls) {
  auto [promise, future] = make_promise<api::CallResult<SkillCatalogue>>();
  // Taken before the promise is moved into the state below, after which the local one must not be
  // used. It ties the sequence to the promise's cancellation.
  const CancelToken waiting = promise.cancel_token();
  Sequence(CatalogueLoad{std::move(calls), std::move(promise), {}}, waiting)
      .call([](CatalogueLoad& l) { return l.calls.list_skills(); },
            [](CatalogueLoad& l, api::CallResult<std::vector<api::SkillView>> skills) {
              if (!skills) return l.fail(std::move(skills.error()));
              // Each Skill enters with an empty version list, so the next step can address the
              // pairs by index, and a version request that fails simply leaves its list empty.
              for (auto& skill : *skills)
                l.catalogue.skills.emplace_back(std::move(skill),
                                                std::vector<api::SkillVersionView>{});
              return Flow::next;
            })
      .each([](CatalogueLoad& l) { return l.catalogue.skills.size(); },
            [](CatalogueLoad& l, std::size_t i) {
              return l.calls.skill_versions(l.catalogue.skills[i].first.id);
            },
            [](CatalogueLoad& l, std::size_t i,
               api::CallResult<std::vector<api::SkillVersionView>> versions) {
              // A failure is dropped on purpose of the fallback: the Skill stays in the catalogue,
              // and the update check then sees no versions for it.
              if (versions) l.catalogue.skills[i].second = std::move(*versions);
            })
      .call([](CatalogueLoad& l) { return l.calls.skill_proposals(kProposalLimit); },
            [](CatalogueLoad& l, api::CallResult<std::vector<api::SkillProposalView>> proposals) {
              // After a failure the list stays empty, so the tab shows 0 just as it does when
              // there are no proposals.
              if (proposals) l.catalogue.proposals = std::move(*proposals);
            })
      .call([](CatalogueLoad& l) { return l.calls.feature_flags(); },
            [](CatalogueLoad& l, api::CallResult<std::vector<api::FeatureFlagView>> flags) {
              if (!flags) return l.fail(std::move(flags.error()));
              l.catalogue.flags = std::move(*flags);
              return Flow::next;
            })
      .call([](CatalogueLoad& l) { return l.calls.account(); },
            [](CatalogueLoad& l, api::CallResult<api::AccountView> account) {
              if (!account) return l.fail(std::move(account.error()));
              l.catalogue.account = std::move(*account);
              return Flow::next;
            })
      .run([](CatalogueLoad& l) { l.promise.resolve(std::move(l.catalogue)); });
  // `future` is a structured binding, which a return statement does not move implicitly, so the
  // move is spelled out.
  return std::move(future);
}

// The counts overlap: a private Skill with a current version and an update adds one to Private,
// Installed and Updates. A Skill with another scope than the two tested adds to neither scope tab.
std::array<SkillCatalogueTab, kSkillCatalogueTabs> skill_catalogue_tabs(const SkillCatalogue& c) {
  std::size_t mine = 0, organisation = 0, installed = 0, updates = 0;
  for (const auto& [skill, versions] : c.skills) {
    if (skill.scope == "private") ++mine;
    if (skill.scope == "organization") ++organisation;
    if (skill.current_version_id) ++installed;
    if (api::skill_has_update(skill, versions)) ++updates;
  }
  // Each index repeats the array position. Element ids and the key arithmetic are built on it, so
  // a reordered entry needs its index changed too.
  return {{
      {0, field::scope_private, mine},
      {1, field::scope_organisation, organisation},
      {2, field::installed, installed},
      {3, field::proposals, c.proposals.size()},
      {4, field::updates, updates},
  }};
}

std::optional<std::size_t> skill_catalogue_tab_after_key(std::string_view key, std::size_t active) {
  constexpr std::size_t n = kSkillCatalogueTabs;
  // Adding n first keeps the unsigned value from going below zero: from tab 0, (0 + 5 - 1) % 5
  // gives 4. ArrowRight wraps the other way, (4 + 1) % 5 giving 0.
  if (key == "ArrowLeft") return (active + n - 1) % n;
  if (key == "ArrowRight") return (active + 1) % n;
  if (key == "Home") return 0;
  if (key == "End") return n - 1;
  return std::nullopt;
}

// Only the selected tab has tabindex 0, so the Tab key stops once in the list and the arrow keys
// do the rest. The button's id is the one skill_catalogue_tab_keys looks up, and a panel has to
// carry the matching "skill-catalog-panel-" id for aria-controls to point at it.
Node skill_catalogue_tab(const workbench_copy::WorkbenchCopy& copy, const SkillCatalogueTab& tab,
                         Signal<std::size_t> active) {
  const bool selected = active() == tab.index;
  return h("button")
      .attr("type", "button")
      .attr("role", "tab")
      .id(fmt::format("skill-catalog-tab-{}", tab.index))
      .attr("class", selected ? std::optional<std::string>("active") : std::nullopt)
      .attr("tabindex", selected ? "0" : "-1")
      .attr("aria-selected", selected ? "true" : "false")
      .attr("aria-controls", fmt::format("skill-catalog-panel-{}", tab.index))
      .on_click([active, index = tab.index](const Event&) { active.set(index); })
      .children({text(std::string(copy[tab.label])),
                 h("span").cls("workbench-tab-count").child(std::to_string(tab.count))});
}

// The returned handler keeps a reference to `cx`, so the scope must outlive it. The current tab is
// read at the key press, not when the handler is made.
EventHandler skill_catalogue_tab_keys(Scope& cx, Signal<std::size_t> active) {
  return [&cx, active](const Event& e) {
    const auto next = skill_catalogue_tab_after_key(e.key, active.peek());
    if (!next) return;
    active.set(*next);
    // The newly selected tab is found by the id skill_catalogue_tab gives it, so both formats must
    // stay the same. If no such element exists, `?.` makes this do nothing.
    run_script(cx, fmt::format("document.getElementById('skill-catalog-tab-{}')?.focus();", *next));
  };
}

// Must name the same keys skill_catalogue_tab_after_key acts on. A key missing here would still
// move the tab but also scroll the page as the browser normally does.
DefaultPolicy skill_catalogue_tab_key_policy() {
  return prevent::keys({"ArrowLeft", "ArrowRight", "Home", "End"});
}

// The id comes from the caller because the button has two possible ids, one of them for the empty
// catalogue, and ids must be unique in a page.
Node new_skill_button(const workbench_copy::WorkbenchCopy& copy, std::string_view id,
                      Signal<bool> dialog_open) {
  return h("button")
      .id(std::string(id))
      .cls("btn-c pri")
      .attr("type", "button")
      .on_click([dialog_open](const Event&) { dialog_open.set(true); })
      .child(std::string(copy[field::new_skill]));
}

Callback<const Event&> skill_catalogue_retry(Signal<std::uint64_t> reload) {
  return [reload](const Event&) { reload.set(reload.peek() + 1); };
}

// Just clears the flag; the dialog's own dismiss gives the focus back after calling its close
// callback.
Callback<> skill_dialog_close(Signal<bool> dialog_open) {
  return [dialog_open] { dialog_open.set(false); };
}

// The new Skill's id is ignored, as the reload fetches the catalogue again. Success does not pass
// through the dialog's dismiss, so the focus has to be returned here.
Callback<std::string> skill_dialog_created(Scope& cx, Signal<bool> dialog_open,
                                           Signal<std::uint64_t> reload) {
  return [&cx, dialog_open, reload](std::string) {
    dialog_open.set(false);
    reload.set(reload.peek() + 1);
    run_script(cx, std::string(kDialogReturnFocusScript));
  };
}

}  // namespace tarno::ui::chat
