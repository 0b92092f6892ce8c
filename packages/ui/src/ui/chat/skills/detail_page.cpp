/*
 * Draws the page of one Skill in two stages. skill_detail_workbench first settles whether the
 * Skill features are usable, and ends in a loading region, a load error, a panel of missing
 * features or the content component. Only that last case mounts skill_detail_content, which loads
 * the Skill and stacks its sections. Both stages share the reload counter passed in through the
 * props: raising it, from an error's callback here or from a section below, makes the content load
 * again. Each outcome is wrapped by detail_main, so the page keeps one main element.
 */
#include "ui/chat/skills/detail_page.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "api/records/account.hpp"
#include "api/records/skill_version.hpp"
#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "reactive/router.hpp"
#include "ui/chat/access_boundary.hpp"
#include "ui/chat/availability.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/archive_upload.hpp"
#include "ui/chat/skills/binding_ledger.hpp"
#include "ui/chat/skills/proposal_ledger.hpp"
#include "ui/chat/skills/row_keys.hpp"
#include "ui/chat/skills/skill_calls.hpp"
#include "ui/chat/skills/skill_detail.hpp"
#include "ui/chat/skills/version_options.hpp"
#include "ui/chat/skills/version_row.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/chat/workbench_pages.hpp"
#include "ui/console/console_link.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace field = workbench_copy;

namespace {

constexpr std::string_view kCatalogue = "/chat/app/skills";

// The href is a real path, so clicks the handler leaves to the browser still work as an ordinary
// link; an unmodified primary click is taken over and navigates to the same path.
Node back_link(Scope& cx, const workbench_copy::WorkbenchCopy& copy) {
  return h("a")
      .cls("workbench-back")
      .attr("href", std::string(kCatalogue))
      .on_click(console::navigate_on_plain_click(cx, std::string(kCatalogue)),
                prevent::unmodified_primary_click())
      .child(fmt::format("← {}", copy[field::back]));
}

Node detail_main(std::vector<Node> children) {
  return h("main").cls("workbench-page").id("main-content").children(std::move(children));
}

// A polite status region lets a screen reader announce the loading text without interrupting what
// it is reading.
Node loading_region(const workbench_copy::WorkbenchCopy& copy) {
  return h("div")
      .cls("workbench-loading")
      .attr("role", "status")
      .attr("aria-live", "polite")
      .child(std::string(copy[field::loading]));
}

// Raises the counter by one, say from 4 to 5. The number itself means nothing; the change is what
// makes the resource in skill_detail_content run its loader again.
Callback<const Event&> reload_callback(Signal<std::uint64_t> reload) {
  return [reload](const Event&) { reload.set(reload.peek() + 1); };
}

// Keeps the entries' order and drops each one whose status text is not exactly "approved". The
// binding ledger gets this list, so these are the versions it has to offer.
std::vector<api::SkillVersionView> approved_versions(std::span<const SkillVersionEntry> entries) {
  std::vector<api::SkillVersionView> out;
  for (const auto& e : entries)
    if (api::skill_version_text(e.version, "status") == "approved") out.push_back(e.version);
  return out;
}

}  // namespace

// An empty optional equals neither literal, so it falls through to both keys, and so does a scope
// text other than these two.
std::vector<std::string> skill_feature_keys(const std::optional<std::string>& scope) {
  if (scope == "private") return {"private_skills"};
  if (scope == "organization") return {"organization_skills"};
  return {"private_skills", "organization_skills"};
}

std::vector<std::string> missing_skill_feature_keys(const std::vector<api::FeatureFlagView>& flags,
                                                    const std::optional<std::string>& scope) {
  // Two features may be held back by the same key, so each key is looked up before it is added and
  // its first place counts. If private_skills reports a and organization_skills reports a and b,
  // an unknown scope gives a, b.
  std::vector<std::string> missing;
  for (const auto& key : skill_feature_keys(scope)) {
    if (availability::feature_usable(flags, key)) continue;
    for (auto& k : availability::missing_feature_keys(flags, key))
      if (std::ranges::find(missing, k) == missing.end()) missing.push_back(std::move(k));
  }
  return missing;
}

Node skill_detail_workbench(Scope& cx, const SkillDetailWorkbenchProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const auto lang = i18n::use_lang(cx);
  auto* shell = use_context<ShellData>(cx);
  // Stays null without a shell in context or before the account has loaded; the panel below then
  // treats the reader as no organisation admin.
  const api::AccountView* account = shell ? loaded_account(shell->account.read()) : nullptr;

  // The flags decide nothing until they are known.
  if (!p.flags) return detail_main({back_link(cx, copy), loading_region(copy)});
  // The failure has to be ruled out before the std::get below, which throws when the variant holds
  // the text instead of the flags.
  if (const auto* failure = std::get_if<std::string>(&*p.flags))
    return detail_main({back_link(cx, copy), LoadError({*failure, reload_callback(p.reload)})});

  const auto& flags = std::get<std::vector<api::FeatureFlagView>>(*p.flags);
  const auto missing = missing_skill_feature_keys(flags, p.scope);
  // The Skill's own calls start inside this component, so nothing about the Skill is requested
  // while a feature is missing.
  if (missing.empty()) return SkillDetailContent({p.skill_id, p.reload});
  std::vector<availability::Requirement> requirements;
  for (const auto& key : missing) requirements.push_back(availability::feature_requirement(lang, key));
  return detail_main({
      back_link(cx, copy),
      component(feature_unavailable_panel,
                FeatureUnavailablePanelProps{std::move(requirements),
                                             account && api::is_org_admin(*account)}),
  });
}

Node skill_detail_content(Scope& cx, const SkillDetailContentProps& p) {
  const auto& glossary = i18n::use_copy(cx, glossary::TABLE);
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const SkillCalls calls = use_skill_calls(cx);
  const auto reload = p.reload;
  // The loader holds its own copies of the calls and the id, so it can run again after this render
  // has returned. The hooks stand above the early returns, so that loading, failed and loaded
  // renders call the same ones in the same order.
  auto detail = use_resource(cx, p.skill_id, [calls, reload, id = p.skill_id] {
    (void)reload();  // each change loads again
    return load_skill_detail(calls, id);
  });
  auto confirm_revoke = use_signal(cx, false);
  auto busy = use_signal(cx, false);
  auto error = use_signal(cx, std::optional<std::string>{});
  const Router* router_in_context = use_context<Router>(cx);
  const std::optional<Router> router =
      router_in_context ? std::optional(*router_in_context) : std::nullopt;

  // Three states are told apart in turn: a null pointer is still loading, a result without a value
  // is a failure, and only after both checks may the double dereference below reach the detail.
  const auto* loaded = detail.get();
  if (!loaded) return detail_main({back_link(cx, copy), loading_region(copy)});
  if (!*loaded)
    return detail_main(
        {back_link(cx, copy), LoadError({error_text(loaded->error()), reload_callback(reload)})});

  const SkillDetail& d = **loaded;
  const auto& skill = d.skill;
  // One answer governs the upload, the danger zone and the controls of the versions, proposals and
  // bindings, so the sections can't disagree about who may change the Skill.
  const bool can_manage = can_manage_skill(skill, d.account);

  std::vector<Node> parts{
      back_link(cx, copy),
      PageHeader({skill.name, std::string(glossary[glossary::skill_definition]), std::nullopt}),
      h("div")
          .cls("workbench-detail-meta")
          .children({
              h("span")
                  .cls(fmt::format("workbench-state {}", state_class(skill.status)))
                  .child(readable_token(skill.status)),
              h("code").child(skill.slug),
              h("span").child(
                  std::string(copy[skill.scope == "private" ? field::scope_private
                                                            : field::scope_organisation])),
          }),
  };
  if (!skill.description.empty())
    parts.push_back(h("p").cls("workbench-description").child(skill.description));
  // Shows the text held by the signal that the revocation at the bottom of the page is given for
  // its errors.
  if (const auto& message = error(); message)
    parts.push_back(h("div").cls("workbench-notice error").attr("role", "alert").child(*message));
  if (can_manage) parts.push_back(SkillArchiveUpload({skill.id, reload}));
  parts.push_back(
      h("h2").cls("workbench-section-title").child(std::string(copy[field::versions])));
  if (d.versions.empty()) {
    parts.push_back(EmptyPanel({std::string(copy[field::versions]),
                                std::string(copy[field::no_versions]), std::nullopt}));
  } else {
    std::vector<Node> rows;
    for (std::size_t i = 0; i < d.versions.size(); ++i) {
      // The key follows the version's id, so a row keeps its identity when the list shifts; a
      // version without an id at index 2 gets "#2".
      const auto& entry = d.versions[i];
      rows.push_back(
          SkillVersionRow({entry.version, entry.trusted, entry.supplemental, reload, can_manage},
                          skill_row_key(skill_version_id(entry.version), i)));
    }
    parts.push_back(h("section")
                        .cls("workbench-version-list")
                        .attr("aria-label", std::string(copy[field::versions]))
                        .children(std::move(rows)));
  }
  // Proposals are given every version that is not revoked, while the bindings below are given
  // approved ones only.
  parts.push_back(SkillProposalLedger(
      {d.proposals, unrevoked_skill_versions(d.versions), reload, can_manage}));
  parts.push_back(SkillBindingLedger(
      {skill.id, approved_versions(d.versions), d.targets, reload, can_manage}));

  // Revocation takes two clicks: the first only flips confirm_revoke, which swaps the single
  // button for the warning with a confirm and a cancel button. Cancel flips it back without making
  // a call.
  if (can_manage) {
    const std::string title(copy[field::revoke_skill]);
    std::vector<Node> zone{h("h2").child(title)};
    if (!confirm_revoke()) {
      zone.push_back(h("button")
                    .cls("btn-c danger")
                    .attr("type", "button")
                    .on_click([confirm_revoke](const Event&) { confirm_revoke.set(true); })
                    .child(title));
    } else {
      auto confirm = [&cx, calls, router, id = skill.id, busy, error](const Event&) {
        // The disabled flag takes effect only with the next render, so a second click arriving
        // before that is stopped here.
        if (busy.peek()) return;
        confirm_skill_revocation(cx, calls, id,
                                 router ? *router : Router({std::string(kCatalogue)}), busy,
                                 error);
      };
      zone.push_back(h("p").child(std::string(copy[field::revoke_warning])));
      zone.push_back(h("div").cls("workbench-inline-actions").children({
              h("button")
                  .cls("btn-c danger")
                  .attr("type", "button")
                  .flag("disabled", busy())
                  .on_click(confirm)
                  .child(std::string(copy[field::confirm_revocation])),
              h("button")
                  .cls("btn-c")
                  .attr("type", "button")
                  .on_click([confirm_revoke](const Event&) { confirm_revoke.set(false); })
                  .child(std::string(copy[field::cancel])),
      }));
    }
    parts.push_back(h("section")
                        .cls("skill-danger-zone")
                        .attr("aria-label", title)
                        .children(std::move(zone)));
  }
  return detail_main(std::move(parts));
}

}  // namespace tarno::ui::chat
