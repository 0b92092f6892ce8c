/*
 * Builds the view of one open conversation in two stages. active_conversation puts a loading line
 * around active_conversation_body, which makes the shared cells and suspends until the Passage
 * lookup is ready; only then does conversation_pane mount, load the stored messages and lay out
 * top bar, transcript, composer and details drawer. The cells are the common state: composer,
 * drawer and realtime bridge get the same turns and busy signals. Effects in the pane carry the
 * lookup's result, the record's title and the default model into their signals.
 */
#include "ui/chat/shell/active_conversation.hpp"

#include <fmt/format.h>

#include <type_traits>
#include <variant>

#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "reactive/script.hpp"
#include "ui/chat/chat_copy.hpp"
#include "ui/chat/composer/composer.hpp"
#include "ui/chat/composer/composer_props.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/passage_details/passage_details.hpp"
#include "ui/chat/realtime.hpp"
#include "ui/chat/shell/chat_list_sync.hpp"
#include "ui/chat/shell/conversation_actions.hpp"
#include "ui/chat/shell/conversation_calls.hpp"
#include "ui/chat/shell/conversation_copy.hpp"
#include "ui/chat/shell/conversation_view.hpp"
#include "ui/chat/transcript.hpp"
#include "ui/console/console_link.hpp"
#include "ui/console/util.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace cc = conversation_copy;

namespace {

constexpr std::uint64_t kPassageLookupLimit = 100;
// Finds the toggle by the id that header_meta gives its button, so the two must change together.
// The null check covers a header without a Passage, which has no such button.
constexpr std::string_view kFocusToggleScript =
    "var b=document.getElementById('passage-details-toggle');if(b){b.focus();}";

// Serves both as the fallback of the suspense boundaries and as the line shown while history
// loads. The polite live region lets screen readers announce it without interrupting.
Node loading_line(const cc::ConversationCopy& copy) {
  return h("div")
      .cls("chat-loading")
      .attr("role", "status")
      .attr("aria-live", "polite")
      .child(std::string(copy.loading_messages));
}

// The cells the body makes before the Passage lookup has ended.
struct EarlyCells {
  realtime::TurnsSignal turns;
  Signal<bool> runner_online;
  Signal<bool> busy;
  Signal<bool> task_busy;
  // Kept apart from `passage_id`: if the flag is set while the id is missing, the header shows the
  // kind alone and leaves out the contract link.
  Signal<bool> has_passage;
  Signal<std::optional<std::string>> passage_id;
  Signal<std::optional<api::PassageView>> passage_seen;  // as last read: lookup, then drawer
  Signal<bool> details_open;
  // Starts as true, so the first render shows the loading line before the effect that fetches
  // messages has run.
  Signal<bool> history_loading;
  Signal<std::optional<std::string>> history_error;
  Signal<std::string> visibility;
  Signal<std::string> selected_model;
  bool operator==(const EarlyCells&) const = default;
};

struct PaneProps {
  ActiveConversationProps conversation;
  EarlyCells cells;
  std::optional<api::PassageView> open_passage;  // what the lookup found
  bool operator==(const PaneProps&) const = default;
};

std::string record_title(const ActiveConversationProps& p) {
  return p.conversation ? title_util::display_conversation_title(p.conversation->title)
                        : std::string();
}

// A plain function that works in the pane's scope, not a component of its own, so it keeps no
// state between renders.
Node header_meta(Scope& cx, const PaneProps& pp, const ActionCells& actions_cells,
                 const ConversationActions& actions, bool read_only) {
  const auto& p = pp.conversation;
  const auto& c = pp.cells;
  const auto lang = i18n::use_lang(cx);
  const auto& copy = i18n::copy_for(lang, cc::TABLE);
  const auto& glossary_copy = i18n::copy_for(lang, glossary::TABLE);
  const auto& chat_text = i18n::copy_for(lang, chat_copy::TABLE);
  const bool has_passage = c.has_passage.read();
  // With a Passage the pill tells the Passage's state, as its page does (the conversation's
  // status stays "ready" while its Passage is paused); until the state is known, the kind alone.
  std::string pill_text, dot;
  if (has_passage) {
    const auto& seen = c.passage_seen.read();
    const auto& id = c.passage_id.read();
    // The last Passage read can lag behind the id. With `passage_id` at "p2" and `passage_seen`
    // still holding "p1", the pill shows the kind alone and not the state of another Passage.
    const bool known = seen && id && seen->id == *id;
    pill_text = known ? fmt::format("{} · {}", glossary_copy[glossary::passage],
                                    readable_token(seen->state))
                      : std::string(glossary_copy[glossary::passage]);
    dot = passage_dot(known ? seen->state : std::string());
  } else {
    // A conversation without a record is shown as ready.
    const std::string status = p.conversation ? p.conversation->status : std::string("ready");
    pill_text = fmt::format("{} · {}", glossary_copy[glossary::chat], status);
    dot = status_dot(status);
  }

  std::vector<Node> meta;
  meta.push_back(
      h("span")
          .cls(has_passage ? "chat-pill chat-topbar-status passage"
                           : "chat-pill chat-topbar-status")
          .children({h("span").cls(fmt::format("chat-dot {}", dot)), std::move(pill_text)}));
  if (has_passage) {
    const bool online = c.runner_online.read();
    meta.push_back(
        h("span")
            .cls(online ? "chat-pill on" : "chat-pill")
            .children({h("span").cls("chat-dot"),
                       std::string(online ? copy.station_available : copy.station_unavailable)}));
    if (const auto& id = c.passage_id.read()) {
      const std::string href = fmt::format("/chat/app/passages/{}", *id);
      meta.push_back(
          h("a")
              .cls("chat-topbar-link")
              .attr("href", href)
              .on_click(console::navigate_on_plain_click(cx, href),
                        prevent::unmodified_primary_click())
              .child(fmt::format("{} {}", glossary_copy[glossary::task], copy.contract)));
    }
  }
  meta.push_back(console::ConsoleLink("/console/policies", "chat-topbar-link",
                                      std::string(chat_text[chat_copy::policies])));
  if (has_passage) {
    meta.push_back(h("button")
                       .id("passage-details-toggle")
                       .cls("btn-c passage-toggle")
                       .attr("type", "button")
                       .attr("aria-expanded", c.details_open.read() ? "true" : "false")
                       .on_click([open = c.details_open](const Event&) { open.set(!open.peek()); })
                       .child(std::string(copy.passage_details)));
  }
  // A read-only conversation gets no menu, so the menu's actions are not offered for it.
  if (!read_only) meta.push_back(conversation_menu(cx, actions_cells, actions, copy));
  return h("div").cls("chat-topbar-meta").style("position:relative").children(std::move(meta));
}

// Everything of the open conversation once its Passage lookup has ended.
Node conversation_pane(Scope& cx, const PaneProps& pp) {
  const auto& p = pp.conversation;
  const auto& c = pp.cells;
  const auto& copy = i18n::use_copy(cx, cc::TABLE);
  const ConversationCalls calls = use_conversation_calls(cx);
  const auto* sync_in_context = use_context<ChatListSync>(cx);
  // Without a ChatListSync in the context a default one stands in, so the code below needs no null
  // check.
  const ChatListSync list_sync = sync_in_context ? *sync_in_context : ChatListSync{};

  auto editing_title = use_signal(cx, false);
  auto title = use_signal_with(cx, [&] { return record_title(p); });
  // Starts from `title`, so it has to be made after it.
  auto title_input = use_signal_with(cx, [&] { return title.peek(); });
  auto delete_armed = use_signal(cx, false);
  auto clear_armed = use_signal(cx, false);
  auto menu_open = use_signal(cx, false);
  auto action_notice = use_signal(cx, std::optional<ActionNotice>{});

  const std::string default_model = conversation_default_model(p);
  const bool usable = conversation_usable(p);
  const bool read_only = conversation_read_only(p, default_model);

  // The realtime link has already set `title`; the shell's list and a closed
  // rename field follow it.
  auto on_title = use_callback<std::string>(
      cx, [list_sync, id = p.conversation_id, editing_title, title_input](std::string text) {
        // The list gets the text first because the next line moves it away. While the rename field
        // is open its content is left alone, so an incoming title does not wipe out what the user
        // is typing.
        list_sync.update_title(id, text);
        if (!editing_title.peek()) title_input.set(std::move(text));
      });
  // Passed to the details drawer as its close.
  auto on_close_details = use_callback<>(cx, [&cx, open = c.details_open] {
    open.set(false);
    // The focus goes to the button that opens the drawer, so keyboard users do not lose their
    // place when it closes.
    run_script(cx, std::string(kFocusToggleScript));
  });

  // An id that is already set wins over the lookup's result. `has_passage` is set last, because an
  // effect below opens the drawer on it and the drawer reads the id and the Passage.
  use_effect(cx, deps(pp.open_passage), [c, found = pp.open_passage] {
    if (c.passage_id.peek() || !found) return;
    c.passage_id.set(found->id);
    c.passage_seen.set(*found);
    c.has_passage.set(true);
  });
  // Runs again only when the default itself changes, so a different selection made in between
  // stays until then.
  use_effect(cx, deps(default_model), [selected = c.selected_model, default_model] {
    if (selected.peek() != default_model) selected.set(default_model);
  });
  // The title follows the record; the closed rename field too, and an edit
  // that ends puts the record's title back into it. A title that the link or
  // a rename set stays until the record changes, also when the shell's list
  // has no entry for the conversation.
  use_effect(cx, deps(p.conversation), [next = record_title(p), title, editing_title, title_input] {
    if (title.peek() != next) title.set(next);
    if (!editing_title.peek() && title_input.peek() != next) title_input.set(next);
  });
  // Has no deps and follows what it reads: read() on `editing_title` makes it run when an edit
  // ends, whereas the effect above only peeks and waits for the record to change.
  use_effect(cx, [next = record_title(p), editing_title, title_input] {
    if (!editing_title.read() && title_input.peek() != next) title_input.set(next);
  });
  // Runs once per conversation id. The turns can change while the request is under way, which is
  // why the answer is merged through apply_history and does not simply replace the list.
  use_effect(cx, deps(p.conversation_id), [&cx, c, calls, id = p.conversation_id] {
    c.history_loading.set(true);
    c.history_error.set(std::nullopt);
    spawn(cx, calls.messages(id), [c](api::CallResult<std::vector<api::ChatMessageView>> answer) {
      if (!answer) {
        // The error is set before loading ends, so there is no moment with neither the error nor
        // the loading line. The turns on screen stay as they are.
        c.history_error.set(console::clean_error(answer.error()));
        c.history_loading.set(false);
        return;
      }
      std::vector<realtime::ChatTurn> history;
      history.reserve(answer->size());
      for (const auto& message : *answer)
        history.push_back(realtime::turn_from_message(message.role, message.content));
      // The turns the history does not hold yet keep their cells, and with them what the link
      // and the composer hold on to.
      realtime::apply_history(c.turns, std::move(history));
      // Cleared only after the merge, so the loading line does not go away before the turns are
      // there.
      c.history_loading.set(false);
    });
  });
  // Opens the drawer when a Passage appears. It does not read `details_open`, so closing the
  // drawer does not run it again and the drawer stays closed.
  use_effect(cx, [c] {
    if (c.has_passage.read()) c.details_open.set(true);
  });
  // Closing the menu disarms both delete and clear, so a menu opened later never starts with a
  // confirmation half given.
  use_effect(cx, [&cx, menu_open, delete_armed, clear_armed] {
    if (menu_open.read()) {
      run_script(cx, std::string(kMenuKeysScript));
    } else {
      delete_armed.set(false);
      clear_armed.set(false);
    }
  });

  // Filled by position, and several neighbours share a type, such as `title` and `title_input` or
  // the two armed flags; swapping those would still compile.
  const ActionCells action_cells{c.turns,     c.visibility, editing_title,
                                 title,       title_input,  delete_armed,
                                 clear_armed, menu_open,    action_notice};
  const ConversationActions actions =
      bind_conversation_actions(cx, p.conversation_id, action_cells, calls, list_sync, copy);

  const bool has_passage = c.has_passage.read();
  Node title_area = editing_title.read()
                        ? rename_field(action_cells, actions, copy)
                        : Node(h("h2")
                                   .cls("chat-topbar-h")
                                   .child(title_util::display_conversation_title(title.read())));

  Node history_slot;
  // The error comes before the loading line. In a conversation that is not usable a failed load
  // shows nothing here, since loading has ended by then.
  if (usable && c.history_error.read()) {
    history_slot = h("div")
                       .cls("chat-turn-err")
                       .attr("role", "alert")
                       .child(fmt::format("{} {}", copy.failed_to_load, *c.history_error.read()));
  } else if (c.history_loading.read()) {
    history_slot = loading_line(copy);
  }

  // Alternatives other than the two notices give an empty node, so a kind added to the variant
  // would render nothing until it gets a branch here.
  Node availability_slot = std::visit(
      [](auto&& choice) -> Node {
        using T = std::decay_t<decltype(choice)>;
        if constexpr (std::is_same_v<T, ChatAvailabilityNoticeProps>)
          return ChatAvailabilityNotice(choice);
        else if constexpr (std::is_same_v<T, ChatModelPolicyNoticeProps>)
          return ChatModelPolicyNotice(choice.id, choice.compact);
        else
          return Node();
      },
      conversation_notice(p, default_model));

  // The count is part of the composer's key. Going from composer-0 to composer-1 mounts a new
  // composer with fresh local state, while the cells passed to it live on in this pane. Without
  // the context the key stays composer-0.
  const auto* restart = use_context<ComposerRestart>(cx);
  Node composer_slot =
      suspense(loading_line(copy),
               component(composer,
                         ComposerProps{
                             p.conversation_id,
                             c.turns,
                             c.busy,
                             c.task_busy,
                             p.models,
                             p.policy,
                             p.environments,
                             p.knowledge,
                             c.has_passage,
                             c.passage_id,
                             c.selected_model,
                             read_only,
                         },
                         fmt::format("composer-{}", restart ? restart->count.read() : 0)));

  // The drawer waits for its first fetch behind the same kind of boundary.
  Node details_slot =
      suspense(loading_line(copy), PassageDetails({c.passage_id, c.turns, c.busy, c.details_open,
                                                   on_close_details, c.passage_seen}));

  Node main = h("div")
                  .cls("chat-main")
                  .children({
                      h("div")
                          .cls("chat-topbar")
                          .children({
                              h("div").cls("chat-topbar-title").child(std::move(title_area)),
                              header_meta(cx, pp, action_cells, actions, read_only),
                          }),
                      action_notice_line(action_notice.read()),
                      std::move(history_slot),
                      transcript::Transcript(c.turns, c.busy),
                      std::move(availability_slot),
                      std::move(composer_slot),
                  });
  // `details_open` counts only together with a Passage, so the open drawer's class never appears
  // on a layout that has no drawer.
  std::string layout_class = "chat-conversation-layout";
  if (has_passage)
    layout_class += c.details_open.read() ? " with-passage details-open" : " with-passage";
  Node layout =
      h("div").cls(layout_class).children({std::move(main), when(has_passage, details_slot)});

  // The bridge wraps the whole layout and gets the same turns signal that the history load writes
  // to, so both work on one list.
  return realtime::ChatRealtimeBridge(
      {p.conversation_id, c.turns, c.runner_online, c.busy, title, on_title, std::move(layout)});
}

// Makes the cells that outlive nothing but the pane, and holds the pane back
// until the conversation's open Passage is known.
Node active_conversation_body(Scope& cx, const ActiveConversationProps& p) {
  const ConversationCalls calls = use_conversation_calls(cx);
  // Made before the lookup is checked, so a suspended render runs the same hooks in the same order
  // as a finished one.
  EarlyCells cells{
      .turns = use_signal(cx, realtime::TurnList{}),
      .runner_online = use_signal(cx, false),
      .busy = use_signal(cx, false),
      .task_busy = use_signal(cx, false),
      .has_passage = use_signal(cx, false),
      .passage_id = use_signal(cx, std::optional<std::string>{}),
      .passage_seen = use_signal(cx, std::optional<api::PassageView>{}),
      .details_open = use_signal(cx, false),
      .history_loading = use_signal(cx, true),
      .history_error = use_signal(cx, std::optional<std::string>{}),
      .visibility = use_signal_with(
          cx, [&] { return p.conversation ? p.conversation->visibility : std::string("private"); }),
      .selected_model = use_signal_with(cx, [&] { return conversation_default_model(p); }),
  };
  // Asked once per mounted pane, and only where Tasks exist.
  auto lookup = use_resource(cx, [calls, tasks = p.tasks_available] {
    // Without Tasks an empty list is ready at once: no request is made, and the code below needs
    // no separate case.
    if (!tasks)
      return ready_future(
          api::CallResult<std::vector<api::PassageView>>(std::vector<api::PassageView>{}));
    return calls.list_passages(kPassageLookupLimit);
  });
  if (!lookup.ready()) return suspend(cx);
  return component(conversation_pane,
                   PaneProps{p, cells, open_passage_of(*lookup.get(), p.conversation_id)});
}

}  // namespace

Node active_conversation(Scope& cx, const ActiveConversationProps& p) {
  const auto& copy = i18n::use_copy(cx, cc::TABLE);
  // The boundary has to sit above the body, since it is the body that suspends.
  return suspense(loading_line(copy), component(active_conversation_body, p));
}

}  // namespace tarno::ui::chat
