/*
 * Turns the router's current path into the page shown for it. route_outlet reads and parses the
 * path, route_page picks a component by the type of the parsed route, and the component wraps the
 * matching workbench page or the chat shell, with the id from the route as its props. Two
 * components draw nothing and work through an effect: one replaces the path, the other hands it to
 * the web console and goes back. Both take the router from the context, as the outlet does, and
 * skip navigation when there is none.
 */
#include "desktop/shell/routed_pages.hpp"

#include "desktop/desktop_intent/intent_context.hpp"
#include "desktop/shell/console_handover.hpp"
#include "desktop/station_page/station_page.hpp"
#include "reactive/hooks.hpp"
#include "reactive/router.hpp"
#include "ui/chat/activity/activity_page.hpp"
#include "ui/chat/gates/gate_page.hpp"
#include "ui/chat/passage_page/passage_page.hpp"
#include "ui/chat/shell/chat_shell.hpp"
#include "ui/chat/skills/skills_page.hpp"
#include "ui/chat/stations/station_list.hpp"
#include "ui/chat/workbench.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::shell {

using namespace tarno::reactive;
namespace wc = ui::chat::workbench_copy;

namespace {

// Not keyed by the conversation: moving from one conversation to another keeps the shell, its
// loaded data and its list; the shell replaces only the open conversation's pane. The index pages
// are other components, so entering or leaving the index mounts a new shell: the index's own
// start, and its error, end with the visit.
Node chat_page(std::optional<std::string> conversation) {
  return ui::chat::ChatShell(std::move(conversation), true);
}

}  // namespace

Node home(Scope&) {
  return chat_page(std::nullopt);
}
Node chat_app(Scope&) {
  return chat_page(std::nullopt);
}
Node chat_conversation(Scope&, const ChatConversationProps& p) {
  return chat_page(p.id);
}

Node stations(Scope& cx) {
  const auto& copy = ui::i18n::use_copy(cx, wc::TABLE);
  // Holds which of the two tabs is chosen. It starts true, so a newly mounted page opens on this
  // computer's station.
  auto this_computer = use_signal(cx, true);
  const bool local = this_computer();
  const auto tab = [&](bool mine, std::string_view label) {
    // With local true, tab(true, …) is the selected one and tab(false, …) is not; the class and
    // aria-selected both come from this one value and so cannot disagree.
    const bool selected = mine == local;
    return h("button")
        .attr("role", "tab")
        .attr("type", "button")
        .cls(selected ? "active" : "")
        .attr("aria-selected", selected ? "true" : "false")
        .on_click([this_computer, mine](const Event&) { this_computer.set(mine); })
        .child(std::string(label));
  };
  auto tabs = h("div")
                  .cls("desktop-station-switch")
                  .child(h("div")
                             .attr("role", "tablist")
                             .attr("aria-label", std::string(copy[wc::station_view]))
                             .children({tab(true, copy[wc::this_computer]),
                                        tab(false, copy[wc::all_stations])}));
  // Only the chosen page is put in the tree, under the switch; the frame and its "stations"
  // section stay the same for both tabs.
  return ui::chat::ProductWorkbench(
      "stations", fragment({std::move(tabs), local ? component(station_page::StationPage)
                                                   : ui::chat::StationsWorkbenchPage()}));
}

Node station_detail(Scope&, const StationDetailProps& p) {
  return ui::chat::ProductWorkbench("stations", ui::chat::StationsWorkbenchPage(p.id));
}

Node skills(Scope&) {
  return ui::chat::ProductWorkbench("skills", ui::chat::SkillsWorkbenchPage({}));
}

// Same section and page function as the list in skills; only the id in the braces tells them
// apart.
Node skill_detail(Scope&, const SkillDetailProps& p) {
  return ui::chat::ProductWorkbench("skills", ui::chat::SkillsWorkbenchPage({p.id}));
}

Node activity(Scope&) {
  return ui::chat::ProductWorkbench("activity", ui::chat::ActivityWorkbenchPage());
}

Node passage_detail(Scope&, const PassageDetailProps& p) {
  return ui::chat::ProductWorkbench("passage", ui::chat::PassageWorkbenchPage(p.id));
}

Node gate_detail(Scope& cx, const GateDetailProps& p) {
  // Reading the intent re-renders the page whenever it changes; it is never cleared here.
  const auto* intents = desktop_intent::use_intent_context(cx);
  // The binding gets both the intent and this page's id, because the pending intent may name
  // another Gate. Without an intent context it is given no intent at all.
  return ui::chat::ProductWorkbench(
      "gate",
      ui::chat::GateWorkbenchPage(
          p.id, gate_route_binding(intents ? intents->current.read() : std::nullopt, p.id)));
}

Node legacy_chat_conversation(Scope& cx, const LegacyChatConversationProps& p) {
  const Router* router = use_context<Router>(cx);
  // The effect captures its own copy of the id and does not refer to the props. An id of "c1"
  // leads to "/chat/app/conversations/c1".
  use_effect(cx, [router, id = p.id] {
    // In place of the old entry, so back does not return to it.
    if (router) (void)router->replace("/chat/app/conversations/" + id);
  });
  return Node();
}

Node not_found(Scope& cx, const NotFoundProps& p) {
  const Router* router = use_context<Router>(cx);
  const auto handover = use_console_handover(cx);
  // Kept in a hook and captured by reference, so that the mark outlasts a single render. Without
  // it, a second run of the effect would open the browser again and go back one more entry.
  auto& opened = cx.hook<bool>([] { return false; });
  use_effect(cx, [&opened, router, handover, segments = p.segments] {
    if (opened) return;
    opened = true;
    std::string path = route_path(routes::NotFound{segments});
    // The query of the link stays with it: the web console page may need it.
    if (router) {
      // Must be read before back() below, while the router still stands at the unknown path. A
      // query of "tab=2" makes the path end in "?tab=2"; an empty one adds no question mark.
      const auto query = raw_query(router->path().peek());
      if (!query.empty()) path += "?" + std::string(query);
    }
    if (handover.open) handover.open(path);
    if (router) (void)router->back();
  });
  return Node();
}

Node route_page(const Route& route) {
  return std::visit(
      [](const auto& r) -> Node {
        using R = std::decay_t<decltype(r)>;
        // Branches that do not match are discarded at compile time, so r.id is only needed in
        // routes that have one. A route type without a branch here ends in the last else, which
        // compiles only if the type has segments.
        if constexpr (std::is_same_v<R, routes::Home>)
          return component(home);
        else if constexpr (std::is_same_v<R, routes::ChatApp>)
          return component(chat_app);
        else if constexpr (std::is_same_v<R, routes::ChatConversation>)
          return component(chat_conversation, ChatConversationProps{r.id});
        else if constexpr (std::is_same_v<R, routes::Stations>)
          return component(stations);
        else if constexpr (std::is_same_v<R, routes::StationDetail>)
          return component(station_detail, StationDetailProps{r.id});
        else if constexpr (std::is_same_v<R, routes::Skills>)
          return component(skills);
        else if constexpr (std::is_same_v<R, routes::SkillDetail>)
          return component(skill_detail, SkillDetailProps{r.id});
        else if constexpr (std::is_same_v<R, routes::Activity>)
          return component(activity);
        else if constexpr (std::is_same_v<R, routes::PassageDetail>)
          return component(passage_detail, PassageDetailProps{r.id});
        else if constexpr (std::is_same_v<R, routes::GateDetail>)
          return component(gate_detail, GateDetailProps{r.id});
        else if constexpr (std::is_same_v<R, routes::LegacyChatConversation>)
          return component(legacy_chat_conversation, LegacyChatConversationProps{r.id});
        else
          return component(not_found, NotFoundProps{r.segments});
      },
      route);
}

Node route_outlet(Scope& cx) {
  const Router* router = use_context<Router>(cx);
  if (!router) return Node();
  // Reading the path here ties the outlet to it: a navigation renders the outlet again with the
  // new route.
  const auto route = parse_route(router->path().read());
  // A path that does not parse leaves the outlet empty. That differs from routes::NotFound, which
  // is a parsed route with a page of its own.
  if (!route) return Node();
  return route_page(*route);
}

}  // namespace tarno::desktop::shell
