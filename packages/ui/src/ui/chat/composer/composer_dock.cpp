/*
 * Draws the dock from one ComposerView and the parts the composer prepared. User actions leave it
 * by two routes: the mode buttons and the text field write to the view's cells, while Enter and
 * the send button call the same submit callback. The dock itself reads just the intent among the
 * cells, and the message is read in message_row.
 */
#include "ui/chat/composer/composer_dock.hpp"

#include <fmt/format.h>

#include "json/white_space.hpp"
#include "reactive/script.hpp"
#include "ui/chat/composer/composer_copy.hpp"
#include "ui/chat/composer/input_scripts.hpp"
#include "ui/chat/composer/task_checks.hpp"
#include "ui/chat/composer/task_panel.hpp"
#include "ui/chat/composer/task_review.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

// Enter without Shift submits on a fine pointer, whatever else is held.
const std::vector<std::string>& submit_chords() {
  // These chords have the browser's own line break suppressed, so they must cover each combination
  // on which the keydown handler submits. Ctrl, Alt and Meta, each held or not, give 2 x 2 x 2 =
  // 8. Shift+Enter is absent, so the text field still breaks the line.
  static const std::vector<std::string> chords{
      "Enter",          "Ctrl+Enter",      "Alt+Enter",      "Meta+Enter",
      "Ctrl+Alt+Enter", "Ctrl+Meta+Enter", "Alt+Meta+Enter", "Ctrl+Alt+Meta+Enter"};
  return chords;
}

// Hidden from screen readers because the sentence beside it carries the meaning; currentColor
// makes the stroke follow the text colour.
Node shield_icon() {
  return svg("svg")
      .attr("width", "10")
      .attr("height", "10")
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

Node mode_switch(const ComposerView& view, const composer_copy::ComposerCopy& copy) {
  const auto& c = view.cells;
  const bool task = c.intent.read() == ChatIntent::Task;
  const bool tasks_available = view.tasks_available;
  return h("div")
      .cls("chat-mode-toggles")
      .attr("role", "radiogroup")
      .attr("aria-label", fmt::format("{} / {}", copy.chat, copy.task))
      .children({
          h("button")
              .attr("type", "button")
              .attr("role", "radio")
              .cls(task ? "chat-mode" : "chat-mode on")
              .attr("aria-checked", task ? "false" : "true")
              .attr("title", std::string(copy.chat_title))
              .flag("disabled", view.task_locked)
              .on_click([c](const Event&) {
                // Choosing Chat also closes the review, which would otherwise stay open for an
                // intent that is no longer chosen.
                c.intent.set(ChatIntent::Chat);
                c.review_open.set(false);
              })
              .child(std::string(copy.chat)),
          h("button")
              .attr("type", "button")
              .attr("role", "radio")
              .cls(task ? "chat-mode on" : "chat-mode")
              .attr("aria-checked", task ? "true" : "false")
              .attr("aria-disabled", tasks_available ? "false" : "true")
              .attr("aria-describedby",
                    tasks_available ? std::nullopt
                                    : std::optional<std::string>("chat-task-unavailable-help"))
              .attr("title", std::string(copy.task_title))
              .flag("disabled", view.task_locked)
              .on_click([c, tasks_available](const Event&) {
                // While Tasks are unavailable the button is marked aria-disabled but not disabled
                // for that reason, so it can still take the focus and lead a screen reader to the
                // notice it points at. Its clicks therefore still arrive and are turned away here.
                if (tasks_available) c.intent.set(ChatIntent::Task);
              })
              .child(std::string(copy.task)),
      });
}

// The message input and the send button, a component of its own: they read the message, and
// in Task mode the Task's conditions, so a key in the message (or a limit) renders them again
// and not the whole dock.
struct MessageRowProps {
  // A copy, so plain fields such as `task_locked` are those of the composer's last render, while
  // the signals inside still give current values.
  ComposerView view;
  Callback<> submit;
  bool operator==(const MessageRowProps&) const = default;
};

Node message_row(Scope& cx, const MessageRowProps& p) {
  const ComposerView& view = p.view;
  const auto& copy = i18n::copy_for(view.lang, composer_copy::TABLE);
  const auto& c = view.cells;
  const bool task = c.intent.read() == ChatIntent::Task;
  // A read-only conversation keeps the normal button text even if its busy signal is set.
  // Otherwise busy comes first: a busy Task shows "Sending…", an idle one "Review Task".
  const bool busy = !view.props.read_only && view.props.busy.read();
  const std::string& message = c.message_text.read();
  const bool coarse = c.coarse_pointer.read();

  // The same trimming as in send_chat, so a message of blanks disables the button here and would
  // be dropped there.
  bool send_disabled = view.task_locked || json::trim_unicode_white_space(message).empty();
  // The Task's conditions are worked out only once the lock and the empty message are ruled out.
  if (task && !send_disabled) {
    const auto conditions = task_conditions(view);
    // Two separate demands: a Task that is ready for review but fails its limits still keeps the
    // button disabled.
    send_disabled = !conditions.ready_for_review() || !conditions.limits;
  }

  auto submit = p.submit;
  // The field shows the cell's text, so clearing the cell after a send also empties the field.
  Node input = h("textarea")
                   .id("chat-input")
                   .cls("cinput chat-input")
                   .attr("name", "message")
                   .attr("autocomplete", "off")
                   .attr("rows", "3")
                   .attr("placeholder", std::string(copy.message))
                   .flag("disabled", view.task_locked)
                   .value(message)
                   .on_input([&cx, text = c.message_text](const Event& e) {
                     text.set(e.value);
                     run_script(cx, fit_input_script(false));
                   })
                   .on_keydown(
                       [submit, coarse](const Event& e) {
                         // On a coarse pointer Enter stays a line break and sending is left to the
                         // button. This test and the suppressed chords below have to agree, or a
                         // submit would also type a line. Enter does not look at send_disabled;
                         // submit has to cope with an empty or busy state itself, and send_chat
                         // returns on both.
                         if (e.key == "Enter" && !e.modifiers.shift && !coarse) submit();
                       },
                       coarse ? prevent::never() : prevent::chords(submit_chords()));
  return h("div")
      .cls("chat-dock-input")
      .children({
          h("label").cls("chat-sr-only").attr("for", "chat-input").child(std::string(copy.message)),
          std::move(input),
          h("button")
              .cls("btn-c pri chat-send")
              .attr("type", "button")
              .flag("disabled", send_disabled)
              .on_click([submit](const Event&) { submit(); })
              .child(std::string(busy   ? copy.sending
                                 : task ? copy.review_task
                                        : copy.send)),
      });
}

}  // namespace

// Takes the parts by value because their nodes are moved into the tree, so each can be placed
// once; the submit callback is copied into the message row.
Node composer_dock(Scope&, const ComposerView& view, DockParts parts) {
  const auto& copy = i18n::copy_for(view.lang, composer_copy::TABLE);
  const auto& c = view.cells;
  // The intent decides the Task panel and the foot sentence, so a change of mode draws the whole
  // dock again.
  const bool task = c.intent.read() == ChatIntent::Task;

  return h("div")
      .cls("chat-composer-dock")
      .children({
          std::move(parts.read_only_notice),
          h("div")
              .cls("chat-dock-bar")
              .children({
                  h("div")
                      .cls("chat-dock-toolbar")
                      .children({
                          mode_switch(view, copy),
                          std::move(parts.unavailable_notice),
                          h("details")
                              .cls("chat-advanced")
                              .children({
                                  h("summary")
                                      .attr("title", std::string(copy.advanced_title))
                                      .child(std::string(copy.advanced)),
                                  std::move(parts.model_picker),
                              }),
                      }),
                  when(task, TaskPanel(view)),
                  component(message_row, MessageRowProps{view, parts.submit}),
                  h("div")
                      .cls("chat-dock-foot")
                      .children({
                          h("span").cls("chat-dock-key").child(std::string(copy.key_hint)),
                          h("span")
                              .cls("chat-dock-assure")
                              .children({
                                  shield_icon(),
                                  std::string(task ? copy.assure_task : copy.assure_chat),
                              }),
                      }),
              }),
          // Always mounted (it draws nothing while closed): a Task step runs in its scope.
          TaskContractReview(view),
      });
}

}  // namespace tarno::ui::chat
