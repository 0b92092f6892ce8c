/*
 * Decides in two steps whether a workbench page may be shown, and builds the explanations shown in
 * its place. The boundary loads the chat settings; once these say chat is on, it mounts the flags
 * gate, which loads the feature flags and either returns the page's children or lists the missing
 * features. Each step suspends until its answer arrives, and a failed load leads to an "unchecked"
 * message instead of naming a setting. The notice and the panel load nothing and draw what their
 * props say from the same copy table.
 */
#include "ui/chat/access_boundary.hpp"

#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "ui/chat/availability_copy.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/console/chatadmin_copy.hpp"
#include "ui/console/console_link.hpp"
#include "ui/session_calls.hpp"
#include "ui/shell_data.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace av = availability;

// False without shell data or a loaded account, so management links stay hidden until the user is
// known to be an organisation admin.
bool use_can_manage(Scope& cx) {
  auto* shell = use_context<ShellData>(cx);
  if (!shell) return false;
  const api::AccountView* account = loaded_account(shell->account.read());
  return account && api::is_org_admin(*account);
}

// Uses the same main element id as the unavailable page, so a link to main-content works in either
// state.
Node workbench_loading_view(Scope& cx) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  return h("main")
      .cls("workbench-page")
      .id("main-content")
      .attr("aria-busy", "true")
      .child(h("div")
                 .cls("workbench-loading")
                 .attr("role", "status")
                 .attr("aria-live", "polite")
                 .child(std::string(copy[workbench_copy::loading])));
}

namespace {

// `head` is taken by value and grown into the full child list, so the label a caller puts in it
// comes before the rows.
Node requirement_rows(const std::vector<av::Requirement>& requirements, std::vector<Node> head) {
  for (const auto& r : requirements)
    head.push_back(h("div").cls("workbench-unavailable-requirement").children({
        h("strong").child(r.label), h("p").child(r.description)}));
  return h("div").cls("workbench-unavailable-requirements").children(std::move(head));
}

// Pure decoration, hidden from assistive technology; the text beside it carries the meaning.
Node lock() {
  return h("div").cls("workbench-unavailable-lock").attr("aria-hidden", "true").child(h("i"));
}

// Mounts the page as a component of its own, so its hooks belong to that component and not to the
// caller, which gets here only on some renders.
Node unavailable(Scope&, WorkbenchUnavailableProps props) {
  return component(workbench_unavailable, std::move(props));
}

// can_manage is handed down from the boundary, so the gate need not look up the account again.
struct FlagsGateProps {
  std::string surface;
  Node children;
  bool can_manage = false;
  bool operator==(const FlagsGateProps&) const = default;
};

// The second step: asked for only once the chat settings have arrived.
Node flags_gate(Scope& cx, const FlagsGateProps& p) {
  const auto lang = i18n::use_lang(cx);
  const auto& copy = i18n::copy_for(lang, av::TABLE);
  const auto calls = use_session_calls(cx);
  auto flags = use_resource(cx, [calls] { return calls.chat_feature_flags(); });
  if (!flags.ready()) return suspend(cx);
  const auto& result = *flags.get();
  // Nothing is known to be missing when the flags could not be loaded, so no requirements are
  // listed, and the final false leaves out both the settings link and the member hint.
  if (!result) {
    return unavailable(cx, {std::string(copy[av::unchecked_title]),
                            std::string(copy[av::unchecked_text]),
                            "",
                            {},
                            p.can_manage,
                            false});
  }
  if (av::surface_available(*result, p.surface)) return p.children;
  std::vector<av::Requirement> requirements;
  for (const auto& key : av::missing_surface_feature_keys(*result, p.surface))
    requirements.push_back(av::feature_requirement(lang, key));
  std::string label;
  // The options are counted first because they are alternatives: a surface with two of them gets
  // the "enable one" label even if both are listed as missing. With fewer than two options, two
  // requirements give the plural label and one gives the singular.
  if (av::surface_feature_options(p.surface).size() >= 2)
    label = copy[av::enable_one];
  else if (requirements.size() >= 2)
    label = copy[av::required_settings];
  else
    label = copy[av::required_setting];
  return unavailable(
      cx, {std::string(copy[av::not_available]), std::string(copy[av::setting_description]),
           std::move(label), std::move(requirements), p.can_manage, true});
}

}  // namespace

// All hooks run before the first return, so each render calls them in the same order whatever the
// settings answer is.
Node workbench_access_boundary(Scope& cx, const WorkbenchAccessBoundaryProps& p) {
  const auto lang = i18n::use_lang(cx);
  const auto& copy = i18n::copy_for(lang, av::TABLE);
  const auto calls = use_session_calls(cx);
  auto settings = use_resource(cx, [calls] { return calls.chat_settings(); });
  const bool can_manage = use_can_manage(cx);
  if (!settings.ready()) return suspend(cx);
  const auto& result = *settings.get();
  // A failed load has to be handled before `enabled` is read, because there is then no value to
  // read it from.
  if (!result) {
    return unavailable(cx, {std::string(copy[av::unchecked_title]),
                            std::string(copy[av::unchecked_text]),
                            "",
                            {},
                            can_manage,
                            false});
  }
  if (!result->enabled) {
    // The requirement takes its label and description from the console's chat settings copy, so
    // the setting has the same name in both places.
    const auto& admin = i18n::copy_for(lang, console::chatadmin_copy::TABLE);
    return unavailable(
        cx, {std::string(copy[av::chat_off_title]),
             std::string(copy[av::chat_off_text]),
             std::string(copy[av::required_setting]),
             {{std::string(admin.chat_enabled), std::string(admin.chat_enabled_description)}},
             can_manage,
             true});
  }
  // With chat off this is never reached, and the flags are not requested at all.
  return component(flags_gate, FlagsGateProps{p.surface, p.children, can_manage});
}

Node workbench_unavailable(Scope& cx, const WorkbenchUnavailableProps& p) {
  const auto& copy = i18n::use_copy(cx, av::TABLE);
  // The href is a real address, so clicks the handler leaves alone, such as opening a new tab,
  // still work in the browser.
  std::vector<Node> actions{h("a")
                                .cls("btn-c")
                                .attr("href", "/chat/app")
                                .on_click(console::navigate_on_plain_click(cx, "/chat/app"),
                                          prevent::unmodified_primary_click())
                                .child(std::string(copy[av::back_to_chat]))};
  // With show_settings_help set, exactly one of this link and the member hint below appears.
  // Without it neither does, and going back to chat is the only action.
  if (p.can_manage && p.show_settings_help)
    actions.push_back(console::ConsoleLink("/console/chat", "btn-c pri",
                                           std::string(copy[av::open_chat_settings])));
  // An empty requirements list drops the whole block, label included, which is why failed checks
  // can pass an empty label.
  return h("main")
      .cls("workbench-page")
      .id("main-content")
      .child(h("section")
                 .cls("workbench-unavailable")
                 .attr("role", "note")
                 .attr("aria-labelledby", "workbench-unavailable-title")
                 .children({
                     lock(),
                     h("span")
                         .cls("workbench-unavailable-state")
                         .child(std::string(copy[av::not_available])),
                     h("h1").id("workbench-unavailable-title").child(p.title),
                     h("p").cls("workbench-unavailable-body").child(p.body),
                     p.requirements.empty()
                         ? Node()
                         : requirement_rows(p.requirements, {h("span").child(p.required_label)}),
                     h("div").cls("workbench-unavailable-actions").children(std::move(actions)),
                     when(p.show_settings_help && !p.can_manage,
                          h("p")
                              .cls("workbench-unavailable-admin")
                              .child(std::string(copy[av::member_hint]))),
                 }));
}

Node feature_unavailable_notice(Scope& cx, const FeatureUnavailableNoticeProps& p) {
  const auto& copy = i18n::use_copy(cx, av::TABLE);
  // Stays an empty node when the check failed or no requirement is given.
  Node line;
  if (!p.check_failed && !p.requirements.empty()) {
    std::vector<Node> parts{std::string(p.requirements.size() == 1 ? copy[av::required_setting]
                                                                   : copy[av::required_settings]) +
                            ": "};
    // The separator goes before every entry but the first, so requirements A and B read "A, B"
    // after the plural label and its colon.
    for (std::size_t i = 0; i < p.requirements.size(); ++i) {
      if (i > 0) parts.push_back(", ");
      parts.push_back(h("b").child(p.requirements[i].label));
    }
    line = h("small").children(std::move(parts));
  }
  // A failed check shows neither the link nor the hint, since changing a setting may not be what
  // is needed.
  return h("section")
      .id(p.id)
      .cls("workbench-notice station-pairing-unavailable")
      .attr("role", "note")
      .children({
          h("div").children({
              h("strong").child(std::string(p.check_failed ? copy[av::unchecked_title]
                                                           : copy[av::not_available])),
              h("p").child(std::string(p.check_failed ? copy[av::unchecked_text]
                                                      : copy[av::setting_description])),
              line,
              when(!p.check_failed && !p.can_manage,
                   h("small").child(std::string(copy[av::member_hint]))),
          }),
          (!p.check_failed && p.can_manage)
              ? console::ConsoleLink("/console/chat", "btn-c",
                                     std::string(copy[av::open_chat_settings]))
              : Node(),
      });
}

// Has no form for a failed check, so it suits only features known to be missing. Unlike the full
// page it keeps the requirements block for an empty list, then with the singular label. The
// heading id is fixed, which limits a page to one such panel.
Node feature_unavailable_panel(Scope& cx, const FeatureUnavailablePanelProps& p) {
  const auto& copy = i18n::use_copy(cx, av::TABLE);
  return h("section")
      .cls("workbench-unavailable")
      .attr("role", "note")
      .attr("aria-labelledby", "skill-unavailable-title")
      .children({
          lock(),
          h("span").cls("workbench-unavailable-state").child(std::string(copy[av::not_available])),
          h("h1").id("skill-unavailable-title").child(std::string(copy[av::not_available])),
          h("p")
              .cls("workbench-unavailable-body")
              .child(std::string(copy[av::setting_description])),
          requirement_rows(p.requirements,
                           {h("span").child(std::string(p.requirements.size() < 2
                                                            ? copy[av::required_setting]
                                                            : copy[av::required_settings]))}),
          p.can_manage ? console::ConsoleLink("/console/chat", "btn-c pri",
                                              std::string(copy[av::open_chat_settings]))
                       : Node(h("p")
                                  .cls("workbench-unavailable-admin")
                                  .child(std::string(copy[av::member_hint]))),
      });
}

}  // namespace tarno::ui::chat
