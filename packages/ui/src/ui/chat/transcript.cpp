/*
 * Draws a conversation as a scrolling log of turns with their tool calls, sub-agents and notices,
 * followed by a typing row and accompanied by a status line for screen readers. transcript() reads
 * the list of cells and the streaming flag and gives each cell to a turn_row, which reads the turn
 * inside it. So text that grows in a cell concerns the components reading that cell, while
 * transcript() itself reads none of them during a render. turn_row passes the same cell on to
 * markdown_body for the reply text, and typing_row looks at the last cell. Scrolling is left to a
 * page script that finds the log and its button by their ids.
 */
#include "ui/chat/transcript.hpp"

#include <memory>
#include <string>
#include <vector>

#include "reactive/hooks.hpp"
#include "reactive/script.hpp"
#include "ui/chat/availability_copy.hpp"
#include "ui/chat/chat_copy.hpp"
#include "ui/chat/gate_labels.hpp"
#include "ui/chat/realtime.hpp"
#include "ui/console/console_link.hpp"
#include "ui/i18n/lang.hpp"
#include "ui/markdown/markdown.hpp"
#include "ui/markdown/markdown_stream.hpp"

namespace tarno::ui::chat::transcript {

using namespace reactive;
using realtime::ChatTurn;
using realtime::TurnRole;

// Follows the bottom while the user has not scrolled up. A scroll event can arrive after the
// content grew again, so the app's own scroll is told apart by the position it set, not by the
// distance from the bottom. Any scroll up by the user unpins, however small (a wheel step up
// unpins as it turns, before the view has moved, so the next word's pin cannot undo it); only
// reaching the bottom again, or "jump to latest", pins it back. While unpinned, "jump to latest"
// shows.
// It follows the rows' sizes, not their edits: a resize observer on each row reports a row that
// grew once a frame, after layout, and the scroll lands in that same frame. A word that stays on
// its line asks nothing of the page; an animation frame asked for every streamed word grew the
// web process by kilobytes a word.
const std::string_view kPinScript = R"(const el = document.getElementById('chat-transcript');
if (!el) return false;
if (!el.dataset.tarnoAutopinBound) {
  el.dataset.tarnoAutopinBound = 'true';
  el.dataset.tarnoAutopin = 'true';
  const jump = document.getElementById('chat-jump-latest');
  const showJump = (on) => { if (jump && jump.hidden === on) jump.hidden = !on; };
  const atBottom = () => el.scrollHeight - el.scrollTop - el.clientHeight <= 2;
  const unpin = () => {
    el.dataset.tarnoAutopin = 'false';
    showJump(true);
  };
  let ownTop = null;
  let lastTop = el.scrollTop;
  const pin = () => {
    if (el.dataset.tarnoAutopin === 'false') return showJump(!atBottom());
    if (!atBottom()) {
      el.scrollTop = el.scrollHeight;
      ownTop = lastTop = el.scrollTop;
    }
    showJump(false);
  };
  el.addEventListener('scroll', () => {
    const top = el.scrollTop;
    const own = ownTop !== null && Math.abs(top - ownTop) < 2;
    const up = top < lastTop;
    ownTop = null;
    lastTop = top;
    if (own) return;
    if (atBottom()) {
      el.dataset.tarnoAutopin = 'true';
      showJump(false);
    } else if (up) {
      unpin();
    }
  }, {passive: true});
  el.addEventListener('wheel', (e) => {
    if (e.deltaY < 0 && el.scrollTop > 0) unpin();
  }, {passive: true});
  if (jump) jump.addEventListener('click', () => {
    el.dataset.tarnoAutopin = 'true';
    pin();
  });
  // A row is watched from the frame it arrives in (its first report pins) until it leaves.
  const rows = new ResizeObserver(pin);
  const watch = (n, on) => {
    if (n.nodeType !== Node.ELEMENT_NODE) return;
    if (on) rows.observe(n, {box: 'border-box'});
    else rows.unobserve(n);
  };
  for (const row of el.children) watch(row, true);
  new MutationObserver((changes) => {
    for (const c of changes) {
      c.removedNodes.forEach((n) => watch(n, false));
      c.addedNodes.forEach((n) => watch(n, true));
    }
  }).observe(el, {childList: true});
  el.tarnoPin = pin;
}
el.tarnoPin();
return true;)";

// Maps a decision to a label index and a tone. A string that is not listed, including an empty
// one, counts as in region, so a new blocking or rerouting decision has to be added here or it
// will show the "canal" pill.
Residency residency_of(std::string_view decision) {
  if (decision == "refuse" || decision == "dlp_block")
    return {chat_copy::residency_blocked, "oxide"};
  if (decision == "reroute") return {chat_copy::residency_fallback, "amber"};
  return {chat_copy::residency_in_region, "canal"};
}

namespace {

using Copy = chat_copy::ChatCopy;

std::string str(std::string_view text) {
  return std::string(text);
}

const Copy& chat_texts(Scope& cx) {
  return i18n::use_copy(cx, chat_copy::TABLE);
}

Node seal_glyph() {
  return svg("svg")
      .cls("chat-seal-i")
      .attr("viewBox", "0 0 24 24")
      .attr("fill", "none")
      .attr("stroke", "currentColor")
      .attr("stroke-width", "1.9")
      .attr("aria-hidden", "true")
      .children({
          svg("rect")
              .attr("x", "4.5")
              .attr("y", "10.5")
              .attr("width", "15")
              .attr("height", "10")
              .attr("rx", "2"),
          svg("path").attr("d", "M8 10.5V7.5a4 4 0 0 1 8 0v3").attr("stroke-linecap", "round"),
      });
}

Node dlp_glyph() {
  return svg("svg")
      .cls("chat-gate-pill-i")
      .attr("viewBox", "0 0 24 24")
      .attr("fill", "none")
      .attr("stroke", "currentColor")
      .attr("stroke-width", "2")
      .attr("aria-hidden", "true")
      .child(svg("path")
                 .attr("d", "M12 3l7 3v5c0 4.5-3 7.5-7 9-4-1.5-7-4.5-7-9V6l7-3z")
                 .attr("stroke-linecap", "round")
                 .attr("stroke-linejoin", "round"));
}

struct GatePillsProps {
  std::optional<std::string> request_id;
  std::optional<std::string> decision;
  std::optional<std::string> use_case;
  bool operator==(const GatePillsProps&) const = default;
};

// Builds up to three pills, each independent of the others: the receipt link needs a request id,
// the residency pill a decision, the last one a use case that yields a tag. With none of them the
// row is still drawn, empty.
Node gate_pills(Scope& cx, const GatePillsProps& p) {
  const Copy& copy = chat_texts(cx);
  std::vector<Node> pills;
  if (p.request_id) {
    // An in-app link: the router takes it, query and all, to the web console.
    std::string href = "/console?request=" + *p.request_id;
    pills.push_back(
        h("a")
            .cls("chat-seal")
            .attr("href", href)
            .attr("title", str(copy[chat_copy::view_recorded_evidence]))
            .on_click(console::navigate_on_plain_click(cx, href),
                      prevent::unmodified_primary_click())
            .children({seal_glyph(), h("span").child(str(copy[chat_copy::audit_receipt]))}));
  }
  // A decision can be present and empty, which gives no pill. "reroute" gives the fallback label
  // in amber, with the raw word kept in the title as "Residency: reroute".
  if (p.decision && !p.decision->empty()) {
    const auto residency = residency_of(*p.decision);
    pills.push_back(h("span")
                        .cls("chat-gate-pill " + str(residency.tone))
                        .attr("title", "Residency: " + *p.decision)
                        .child(str(copy[residency.label])));
  }
  if (p.use_case) {
    // dlp_action gives no tag for some use cases, and then nothing is shown for them.
    if (auto tag = gate_labels::dlp_action(*p.use_case)) {
      auto [label, title] = gate_labels::dlp_pill_summary(tag->action, tag->categories, copy);
      pills.push_back(h("span")
                          .cls("chat-gate-pill dlp")
                          .attr("title", std::move(title))
                          .children({dlp_glyph(), text(std::move(label))}));
    }
  }
  return h("div").cls("chat-gate-pills").children(std::move(pills));
}

struct ToolRowProps {
  realtime::ToolCallItem item;
  bool operator==(const ToolRowProps&) const = default;
};

// A call without a result counts as still running: the row gets the "running" class and no result
// part. Once a result is there, its ok flag picks both the tag's text and the class of the result
// part, and an empty output leaves the tag alone.
Node tool_row(Scope& cx, const ToolRowProps& p) {
  const Copy& copy = chat_texts(cx);
  const auto& item = p.item;
  std::vector<Node> header{h("span").cls("chat-tool-k").child(str(copy[chat_copy::tool])),
                           h("code").cls("chat-tool-name").child(item.tool)};
  if (!item.args_preview.empty())
    header.push_back(h("code").cls("chat-tool-args").child(item.args_preview));
  std::vector<Node> parts{h("div").cls("chat-tool-h").children(std::move(header))};
  if (item.result) {
    std::vector<Node> result{
        h("span")
            .cls("chat-tool-tag")
            .child(str(item.result->ok ? copy[chat_copy::tool_ok] : copy[chat_copy::tool_failed]))};
    if (!item.result->output.empty())
      result.push_back(h("code").cls("chat-tool-out").child(item.result->output));
    parts.push_back(h("div")
                        .cls(item.result->ok ? "chat-tool-res ok" : "chat-tool-res no")
                        .children(std::move(result)));
  }
  return h("div").cls(item.result ? "chat-tool" : "chat-tool running").children(std::move(parts));
}

struct SubAgentRowProps {
  realtime::SubAgentItem item;
  bool operator==(const SubAgentRowProps&) const = default;
};

Node sub_agent_row(Scope& cx, const SubAgentRowProps& p) {
  const Copy& copy = chat_texts(cx);
  const auto& item = p.item;
  // Only "failed" and "done" are told apart; any other status reads as running. The class further
  // down takes the raw status, so an unlisted one gets the running text with a class of its own.
  const std::string_view state = item.status == "failed" ? copy[chat_copy::failed]
                                 : item.status == "done" ? copy[chat_copy::done]
                                                         : copy[chat_copy::running];
  std::vector<Node> parts{
      h("div")
          .cls("chat-sub-h")
          .children({
              h("span")
                  .cls("chat-sub-k")
                  .child(str(copy[chat_copy::sub_agent]) + " " + std::to_string(item.sub)),
              h("span").cls("chat-sub-status " + item.status).child(str(state)),
          })};
  if (!item.task.empty()) parts.push_back(h("div").cls("chat-sub-task").child(item.task));
  // Renders the whole text each time the row is drawn; the incremental stream is kept for the body
  // of a reply.
  if (!item.text.empty())
    parts.push_back(h("div").cls("chat-msg md").inner_html(markdown::render_markdown(item.text)));
  return h("div").cls("chat-sub").children(std::move(parts));
}

// The link is a pair of address and label, in that order. It is taken by value because both
// strings are moved into the node.
Node policy_notice(std::string_view message,
                   std::optional<std::pair<std::string, std::string>> link) {
  std::vector<Node> parts{h("span").child(str(message))};
  if (link)
    parts.push_back(console::ConsoleLink(std::move(link->first), "chat-turn-policy-link",
                                         text(std::move(link->second))));
  return h("div")
      .cls("chat-turn-policy")
      .attr("role", "alert")
      .attr("aria-live", "assertive")
      .children(std::move(parts));
}

Node notice(Scope& cx, const ChatTurn& turn, const Copy& copy) {
  // The error text decides whether anything shows: an error code without it gives an empty
  // fragment. A code that matches none of the cases below falls through to the error text itself.
  if (!turn.error) return fragment({});
  const std::string code = turn.error_code.value_or("");
  if (code == "read_only") return policy_notice(copy[chat_copy::read_only], std::nullopt);
  if (code == "chat_disabled") {
    const auto& unavailable = i18n::use_copy(cx, availability::TABLE);
    return policy_notice(unavailable[availability::chat_off_text],
                         std::pair{std::string("/console/chat"),
                                   str(unavailable[availability::open_chat_settings])});
  }
  if (code == "residency_blocked")
    return policy_notice(
        copy[chat_copy::blocked_by_residency],
        std::pair{std::string("/console/policies"), str(copy[chat_copy::review_policies])});
  return h("div").cls("chat-turn-err").attr("role", "alert").child(*turn.error);
}

// A message of the user that never reached the service, with the way to send it again.
Node unsent_notice(Scope& cx, const realtime::TurnCell& cell, const Copy& copy) {
  std::vector<Node> parts{h("span").child(str(copy.not_sent))};
  // Without a ChatSender in the context the notice still says that the message was not sent, but
  // offers no button. The handler keeps its own copies of the sender and the cell, because a click
  // comes after this render has returned.
  if (const auto* sender = use_context<realtime::ChatSender>(cx))
    parts.push_back(h("button")
                        .cls("chat-turn-retry")
                        .attr("type", "button")
                        .on_click([sender = *sender, cell](const Event&) { sender.retry(cell); })
                        .child(str(copy.retry)));
  return h("div")
      .cls("chat-turn-err chat-turn-unsent")
      .attr("role", "alert")
      .children(std::move(parts));
}

// Carries the cell and not the turn, so the component that gets it reads the current turn itself.
struct TurnRowProps {
  realtime::TurnCell cell;
  bool operator==(const TurnRowProps&) const = default;
};

// The Markdown body of a reply, read from its cell by reference: while it streams, a token
// renders again only the blocks that later text may still change (MarkdownStream), and once it
// is done the whole text is rendered once.
struct MarkdownBody {
  realtime::TurnCell cell;
  // Null before the first streaming render and again once the reply is done.
  std::unique_ptr<markdown::MarkdownStream> stream;
  // The turn the stream last drew, held weakly so that the cell stays its only owner: the same one
  // again has only grown in place (a token is appended to the live turn its cell alone holds; any
  // other change is a new turn).
  std::weak_ptr<const ChatTurn> drawn;
};

Node markdown_body(Scope& cx, const TurnRowProps& p) {
  // Hook state stays with the component between renders, which is what lets the stream carry on
  // from the text it drew last.
  auto& body = cx.hook<MarkdownBody>([] { return MarkdownBody{}; });
  const ChatTurn& turn = *p.cell();
  El box = h("div").cls("chat-msg md");
  if (!turn.streaming) {
    body.stream.reset();
    return std::move(box).inner_html(markdown::render_markdown(turn.text));
  }
  // A component handed another cell must not continue the old reply's stream. Resetting `drawn` as
  // well makes the first render of a new stream count as not appended.
  if (!body.stream || !(body.cell == p.cell)) {
    body.stream = std::make_unique<markdown::MarkdownStream>();
    body.cell = p.cell;
    body.drawn.reset();
  }
  const realtime::TurnPtr& shared = p.cell();
  // Two pointers with neither ordered before the other share one owner block, so this asks whether
  // it is the same turn without calling lock(), which would briefly add a second owner. The weak
  // pointer also keeps that block allocated, so a later turn cannot be mistaken for a freed one;
  // expired() rules out an empty or dead pointer. If "Hel" grows to "Hello" in the same turn, this
  // is true; if the cell has been given a new turn, it is false.
  const bool appended =
      !body.drawn.owner_before(shared) && !shared.owner_before(body.drawn) && !body.drawn.expired();
  // Has to come after the comparison, which would otherwise always find the same turn.
  body.drawn = shared;
  return std::move(box).children(body.stream->nodes(turn.text, appended));
}

// Stacks the header, the text, the items, the caret and the notices in that order. A user's text
// goes in as plain text; only the assistant's is rendered as Markdown.
Node turn_row(Scope& cx, const TurnRowProps& p) {
  const Copy& copy = chat_texts(cx);
  const realtime::TurnPtr& shared = p.cell();
  const ChatTurn& turn = *shared;
  const bool user = turn.role == TurnRole::User;
  std::vector<Node> header{
      h("span")
          .cls("chat-who")
          .child(str(user ? copy[chat_copy::you] : copy[chat_copy::assistant]))};
  if (!user)
    header.push_back(
        component(gate_pills, GatePillsProps{turn.request_id, turn.decision, turn.use_case}));
  std::vector<Node> parts{h("div").cls("chat-turn-h").children(std::move(header))};
  if (user) {
    parts.push_back(h("div").cls("chat-msg").child(turn.text));
  } else if (!turn.text.empty()) {
    parts.push_back(component(markdown_body, TurnRowProps{p.cell}, "body"));
  }
  // The key joins the kind and the position, so a tool call, a sub-agent and another tool call
  // become "t0", "s1" and "t2". An item of any other kind is skipped but still uses up its number.
  for (std::size_t i = 0; i < turn.items.size(); ++i) {
    if (const auto* call = std::get_if<realtime::ToolCallItem>(&turn.items[i])) {
      parts.push_back(component(tool_row, ToolRowProps{*call}, "t" + std::to_string(i)));
    } else if (const auto* agent = std::get_if<realtime::SubAgentItem>(&turn.items[i])) {
      parts.push_back(component(sub_agent_row, SubAgentRowProps{*agent}, "s" + std::to_string(i)));
    }
  }
  // The caret needs text to stand behind. Before any text or item arrives the typing row shows
  // instead, and a reply that so far has only items shows neither.
  if (turn.streaming && !turn.text.empty())
    parts.push_back(
        h("span").cls("chat-caret").attr("aria-label", str(copy[chat_copy::streaming])));
  parts.push_back(notice(cx, turn, copy));
  if (user && turn.unsent) parts.push_back(unsent_notice(cx, p.cell, copy));
  return h("div").cls(user ? "chat-turn user" : "chat-turn assistant").children(std::move(parts));
}

struct TypingRowProps {
  realtime::TurnsSignal turns;
  Signal<bool> streaming;
  bool operator==(const TypingRowProps&) const = default;
};

// Its own component: it reads the last turn, so a token re-renders it (to the same output)
// instead of the whole transcript.
Node typing_row(Scope& cx, const TypingRowProps& p) {
  const Copy& copy = chat_texts(cx);
  bool typing = false;
  // While nothing streams, the list and its last turn are not read at all. During streaming the
  // dots show for an empty list, for a last turn by the user, and for a streaming reply with
  // neither text nor items; the first token or tool call takes them away.
  if (p.streaming()) {
    const auto& list = p.turns();
    if (list.empty()) {
      typing = true;
    } else {
      const ChatTurn& last = *list.back()();
      typing = last.role == TurnRole::User || (last.role == TurnRole::Assistant && last.streaming &&
                                               last.text.empty() && last.items.empty());
    }
  }
  if (!typing) return fragment({});
  return h("div")
      .cls("chat-turn assistant chat-typing-row")
      .children({
          h("div")
              .cls("chat-turn-h")
              .child(h("span").cls("chat-who").child(str(copy[chat_copy::assistant]))),
          h("div").cls("chat-typing").children({h("i"), h("i"), h("i")}),
      });
}

struct StatusLineProps {
  Signal<std::string> status;
  bool operator==(const StatusLineProps&) const = default;
};

// The log itself has aria-live off, so this hidden line is what announces progress: a screen
// reader hears a change of state and not each streamed word.
Node status_line(Scope&, const StatusLineProps& p) {
  return h("div")
      .cls("chat-sr-only")
      .attr("role", "status")
      .attr("aria-live", "polite")
      .attr("aria-atomic", "true")
      .child(p.status());
}

}  // namespace

Node transcript(Scope& cx, const TranscriptProps& p) {
  const Copy& copy = chat_texts(cx);
  const realtime::TurnList& list = p.turns();
  const bool streaming = p.streaming();
  // Starts at the current state, so opening a conversation that is already streaming announces
  // nothing.
  auto announced = use_signal(cx, p.streaming.peek());
  auto status = use_signal(cx, std::string());
  use_effect(cx, [streaming_signal = p.streaming, turns = p.turns, announced, status, &copy] {
    const bool now = streaming_signal();
    // Only a real flip goes on. Both this value and the turns are peeked, so the effect follows
    // the streaming flag alone and setting `announced` below does not run it again.
    if (now == announced.peek()) return;
    std::string_view word = copy[chat_copy::streaming];
    if (!now) {
      const auto& all = turns.peek();
      // When streaming stops, the last turn's error decides between failed and done; an empty list
      // counts as done.
      word = all.empty() || !all.back().peek()->error ? copy[chat_copy::done]
                                                      : copy[chat_copy::failed];
    }
    status.set(str(copy[chat_copy::assistant]) + ": " + str(word));
    announced.set(now);
  });
  // The script can run repeatedly on one element: a data attribute makes it bind its listeners
  // once, and each run ends with a pin.
  use_page_script(cx, std::string(kPinScript));

  std::vector<Node> children;
  children.reserve(list.size() + 2);
  // While a first reply streams into an empty list, the typing row stands here instead.
  if (list.empty() && !streaming)
    children.push_back(
        h("div")
            .key("empty")
            .cls("chat-empty-main")
            .children({
                h("h3").cls("chat-empty-main-t").child(str(copy[chat_copy::start_conversation])),
                h("p").cls("chat-empty-main-p").child(str(copy[chat_copy::pick_model_to_begin])),
            }));
  // Keys are positions, so turns added at the end leave the keys of the earlier rows as they were.
  for (std::size_t i = 0; i < list.size(); ++i)
    children.push_back(component(turn_row, TurnRowProps{list[i]}, std::to_string(i)));
  // Added on every render and kept last; it decides itself whether to show anything.
  children.push_back(component(typing_row, TypingRowProps{p.turns, p.streaming}, "typing"));
  return fragment({
      component(status_line, StatusLineProps{status}),
      h("div")
          .id("chat-transcript")
          .cls("chat-transcript")
          .attr("role", "log")
          .attr("aria-live", "off")
          .attr("aria-busy", streaming ? "true" : "false")
          .children(std::move(children)),
      // Shown by the pinning script while the user is scrolled away from the latest turn.
      h("button")
          .id("chat-jump-latest")
          .cls("btn-c chat-jump-latest")
          .attr("type", "button")
          .flag("hidden", true)
          .child(str(copy.jump_to_latest)),
  });
}

}  // namespace tarno::ui::chat::transcript
