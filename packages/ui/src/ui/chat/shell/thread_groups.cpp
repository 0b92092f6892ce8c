/*
 * Filters and splits the conversation list for the drawer, draws the rows of each group, and finds
 * an untitled conversation that can be reused. group_conversations works on the data alone; its
 * two lists then go to thread_group, which draws a heading and one row per conversation. A click
 * on a row hands its id to on_open.
 */
#include "ui/chat/shell/thread_groups.hpp"

#include <fmt/format.h>

#include "ui/chat/page_text.hpp"
#include "ui/chat/shell/conversation_view.hpp"
#include "ui/console/text_case.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

// Passing hidden as true takes the icon away from assistive technology. The rows pass false
// because the span around their icon already carries aria-hidden.
El icon_svg(std::string_view stroke_width, bool hidden) {
  auto e = svg("svg")
               .attr("viewBox", "0 0 24 24")
               .attr("fill", "none")
               .attr("stroke", "currentColor")
               .attr("stroke-width", std::string(stroke_width));
  if (hidden) e.attr("aria-hidden", "true");
  return e;
}

El path(std::string d, bool joins) {
  auto p = svg("path").attr("d", std::move(d)).attr("stroke-linecap", "round");
  if (joins) p.attr("stroke-linejoin", "round");
  return p;
}

Node thread_row(const api::ConversationView& c, const ThreadGroupProps& p) {
  // With no active_id no row is active. A row shows a status tag only when the status differs from
  // "ready", and its handler keeps its own copy of the id, since it runs after the loop's
  // reference is gone.
  const bool active = p.active_id && *p.active_id == c.id;
  return h("button")
      .attr("type", "button")
      .cls(active ? "chat-conv active" : "chat-conv")
      .on_click([open = p.on_open, id = c.id](const Event&) { open(id); })
      .children({
          h("span")
              .cls(p.task_group ? "conv-type task" : "conv-type")
              .attr("aria-hidden", "true")
              .child(p.task_group ? task_icon("1.9", false) : chat_icon("1.9", false)),
          h("span").cls("chat-conv-t").child(title_util::display_conversation_title(c.title)),
          c.status == "ready" ? Node()
                              : Node(h("span")
                                         .cls(fmt::format("conv-tag {}", status_dot(c.status)))
                                         .child(c.status)),
      });
}

}  // namespace

Node chat_icon(std::string_view stroke_width, bool hidden) {
  return icon_svg(stroke_width, hidden).child(path("M4 5h16v10H8l-4 4V5z", true));
}

Node task_icon(std::string_view stroke_width, bool hidden) {
  return icon_svg(stroke_width, hidden)
      .children({path("M9 11l3 3L22 4", true),
                 path("M21 12v7a2 2 0 01-2 2H5a2 2 0 01-2-2V5a2 2 0 012-2h11", false)});
}

std::string conversation_path(std::string_view id) {
  return fmt::format("/chat/app/conversations/{}", id);
}

ConversationGroups group_conversations(std::span<const api::ConversationView> conversations,
                                       std::string_view search,
                                       const std::set<std::string>& passage_conversations) {
  const std::string query = console::to_lower_full(console::trim(search));
  ConversationGroups groups;
  for (const auto& c : conversations) {
    // An entry is dropped only when both title and model miss the query. The search " LARGE "
    // becomes "large" and keeps a conversation titled "Budget" whose model is "m-large". A blank
    // search trims to nothing and keeps every entry.
    if (!query.empty() && console::to_lower_full(c.title).find(query) == std::string::npos &&
        console::to_lower_full(c.model).find(query) == std::string::npos)
      continue;
    (passage_conversations.contains(c.id) ? groups.tasks : groups.chats).push_back(c);
  }
  return groups;
}

std::optional<std::string> reusable_conversation(
    std::span<const api::ConversationView> conversations) {
  // List order decides between several candidates. Given a writable "Plan", a read-only blank
  // title and a writable blank title, the third id is returned.
  for (const auto& c : conversations)
    if (c.writable && console::trim(c.title).empty()) return c.id;
  return std::nullopt;
}

Node thread_group(Scope&, const ThreadGroupProps& p) {
  // An empty group draws nothing, not even its heading.
  if (p.threads.empty()) return {};
  std::vector<Node> children{
      h("div").cls("chat-thread-label").children({
          p.task_group ? task_icon("2", true) : chat_icon("2", true),
          text(p.heading),
      }),
  };
  for (const auto& c : p.threads) children.push_back(thread_row(c, p));
  return h("div").cls("chat-thread-group").children(std::move(children));
}

}  // namespace tarno::ui::chat
