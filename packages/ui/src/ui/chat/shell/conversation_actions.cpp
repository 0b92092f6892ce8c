/*
 * Binds the actions on one open conversation to its service calls, and renders the menu, the
 * rename field and the result line around them. The actions return nothing: they start a call and
 * write its outcome into the shared ActionCells, which the render functions read. Title,
 * visibility and turns change only after the service has confirmed, so a failed call leaves them
 * as they were and sets a notice. Clearing and deleting take two presses: the first arms the
 * action for a limited time, the second sends the call.
 */
#include "ui/chat/shell/conversation_actions.hpp"

#include <fmt/format.h>

#include "api/service_call_error.hpp"
#include "json/white_space.hpp"
#include "reactive/hooks.hpp"
#include "reactive/router.hpp"
#include "reactive/script.hpp"
#include "ui/chat/workbench_pages.hpp"
#include "ui/console/util.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

// Waits a frame so the menu can be in the document, then focuses its first enabled item. The data
// mark keeps a repeated run from adding a second key listener to the same element. Arrow keys
// wrap: with four items, ArrowDown on index 3 gives (3+1+4)%4 = 0, and ArrowUp on index 0 gives
// (0-1+4)%4 = 3. Escape clicks the menu's own button, whose handler toggles the menu shut, and
// then focuses it.
const std::string_view kMenuKeysScript =
    "requestAnimationFrame(function(){\n"
    "  var m=document.getElementById('chat-conversation-menu');\n"
    "  if(!m)return;\n"
    "  var items=Array.prototype.filter.call(m.querySelectorAll('[role=\"menuitem\"]'),\n"
    "    function(e){return !e.hasAttribute('disabled');});\n"
    "  if(items[0])items[0].focus();\n"
    "  if(m.dataset.tarnoKeys)return;\n"
    "  m.dataset.tarnoKeys='true';\n"
    "  m.addEventListener('keydown',function(e){\n"
    "    var n=items.length,i=items.indexOf(document.activeElement);\n"
    "    if(e.key==='Escape'){\n"
    "      e.preventDefault();\n"
    "      var b=document.getElementById('chat-conversation-actions');\n"
    "      if(b){b.click();b.focus();}\n"
    "      return;\n"
    "    }\n"
    "    if(e.key!=='ArrowDown'&&e.key!=='ArrowUp'&&e.key!=='Home'&&e.key!=='End')return;\n"
    "    e.preventDefault();\n"
    "    if(!n)return;\n"
    "    var next=e.key==='Home'?0:e.key==='End'?n-1:\n"
    "      e.key==='ArrowDown'?(i+1+n)%n:(i-1+n)%n;\n"
    "    items[next].focus();\n"
    "  });\n"
    "});\n";

// Does nothing when the button is no longer in the document.
const std::string_view kFocusActionsScript =
    "var b=document.getElementById('chat-conversation-actions');if(b){b.focus();}";

Future<Done> conversation_destructive_arm_delay(Scope& cx) {
  return destructive_arm_delay(cx);
}

namespace {

// "{text} {cleaned error}", or the text alone when the error cleans to nothing.
std::string failure_text(std::string_view text, const api::ServiceCallError& error) {
  const std::string detail = console::clean_error(error);
  // Avoids a trailing space after the text when there is no detail to add.
  if (detail.empty()) return std::string(text);
  return fmt::format("{} {}", text, detail);
}

// A later success of another action makes an old failure line stale.
void drop_failure(const Signal<std::optional<ActionNotice>>& notice) {
  // Only failure lines go. A failed rename's line disappears once making the conversation private
  // succeeds, while the line saying that messages were cleared stays.
  if (notice.peek() && !notice.peek()->ok) notice.set(std::nullopt);
}

}  // namespace

// The returned lambdas hold the scope by reference and the cells by value, so they must not be run
// after the scope has ended.
ConversationActions bind_conversation_actions(Scope& cx, std::string conversation_id,
                                              const ActionCells& c, ConversationCalls calls,
                                              ChatListSync list_sync,
                                              const conversation_copy::ConversationCopy& copy) {
  const Router* in_context = use_context<Router>(cx);
  // Held by value so that the delete callback, which runs after the call returns, does not depend
  // on a pointer into the context. It is empty when no Router is provided.
  std::optional<Router> router = in_context ? std::optional(*in_context) : std::nullopt;
  // The lambdas and their pending callbacks keep this pointer, so the copy object has to outlive
  // them. Passing a temporary would leave it dangling.
  const auto* text = &copy;
  ConversationActions a;

  a.rename = [&cx, id = conversation_id, c, calls, list_sync, text] {
    // The title is fixed at this point. Typing on while the call runs does not change what is
    // stored when it succeeds.
    const std::string title(json::trim_unicode_white_space(c.title_input.peek()));
    // A title of nothing but white space ends here: no call is made and the field stays open.
    if (title.empty()) return;
    spawn(cx, calls.rename(id, title), [id, title, c, list_sync, text](api::CallResult<void> r) {
      if (!r) {
        // The editor is left open on failure, with the typed text still in title_input for another
        // try.
        c.action_notice.set(ActionNotice{false, failure_text(text->rename_failed, r.error())});
        return;
      }
      drop_failure(c.action_notice);
      c.title.set(title);
      // The shell keeps its own list of conversations, so the new title has to be sent there as
      // well as to this pane's cell.
      list_sync.update_title(id, title);
      c.editing_title.set(false);
    });
  };

  a.make_private = [&cx, id = conversation_id, c, calls, text] {
    // Already private, so there is nothing to send.
    if (c.visibility.peek() == "private") return;
    spawn(cx, calls.set_visibility(id, "private"), [c, text](api::CallResult<void> r) {
      if (!r) {
        c.action_notice.set(ActionNotice{false, failure_text(text->private_failed, r.error())});
        return;
      }
      drop_failure(c.action_notice);
      c.visibility.set("private");
    });
  };

  a.clear_messages = [&cx, id = conversation_id, c, calls, text] {
    // The first press lands here and sends nothing. It arms the action and starts the delay that
    // will disarm it if no second press follows.
    if (!c.clear_armed.peek()) {
      c.clear_armed.set(true);
      // Arming one destructive action disarms the other, so a press can confirm only the action
      // armed last.
      c.delete_armed.set(false);
      c.action_notice.set(std::nullopt);
      spawn(cx, conversation_destructive_arm_delay(cx), [c](Done) { c.clear_armed.set(false); });
      return;
    }
    spawn(cx, calls.cleanup(id), [c, text](api::CallResult<void> r) {
      if (!r) {
        // Disarmed after a failure too, so trying again takes two presses.
        c.clear_armed.set(false);
        c.action_notice.set(ActionNotice{false, failure_text(text->clear_failed, r.error())});
        return;
      }
      // The shown turns are emptied only now, once the service has removed them; on failure they
      // remain on screen.
      realtime::replace_turns(c.turns, {});
      c.clear_armed.set(false);
      c.action_notice.set(ActionNotice{true, std::string(text->cleared)});
    });
  };

  a.delete_conversation = [&cx, id = conversation_id, c, calls, router, text] {
    if (!c.delete_armed.peek()) {
      c.delete_armed.set(true);
      c.clear_armed.set(false);
      spawn(cx, conversation_destructive_arm_delay(cx), [c](Done) { c.delete_armed.set(false); });
      return;
    }
    spawn(cx, calls.remove(id), [c, router, text](api::CallResult<void> r) {
      if (!r) {
        // Does not disarm here; the delay started by the first press does that.
        c.action_notice.set(ActionNotice{false, failure_text(text->delete_failed, r.error())});
        return;
      }
      // Leaves the page of the conversation that no longer exists. Without a Router the deletion
      // still happens but the page stays where it is.
      if (router) (void)router->push("/chat/app");
    });
  };
  return a;
}

namespace {

Node dots_icon() {
  auto dot = [](const char* cx) {
    return svg("circle")
        .attr("cx", cx)
        .attr("cy", "12")
        .attr("r", "1.6")
        .attr("fill", "currentColor");
  };
  return svg("svg")
      .attr("width", "15")
      .attr("height", "15")
      .attr("viewBox", "0 0 24 24")
      .attr("fill", "none")
      .attr("aria-hidden", "true")
      .children({dot("5"), dot("12"), dot("19")});
}

// Each item carries the menuitem role, which is what the key script searches for; without it an
// item could not be reached with the arrow keys.
El menu_item(std::string_view label, std::function<void()> run, bool danger = false) {
  return std::move(h("button")
                       .cls(danger ? "chat-action-menu-item danger" : "chat-action-menu-item")
                       .attr("type", "button")
                       .attr("role", "menuitem")
                       .on_click([run = std::move(run)](const Event&) { run(); })
                       .child(std::string(label)));
}

}  // namespace

Node conversation_menu(Scope& cx, const ActionCells& c, const ConversationActions& a,
                       const conversation_copy::ConversationCopy& copy) {
  const bool open = c.menu_open.read();
  Node button = h("button")
                    .id("chat-conversation-actions")
                    .cls("btn-c chat-topbar-action")
                    .attr("type", "button")
                    .attr("aria-label", std::string(copy.more_actions))
                    .attr("aria-haspopup", "menu")
                    .attr("aria-expanded", open ? "true" : "false")
                    .attr("aria-controls", "chat-conversation-menu")
                    .on_click([menu = c.menu_open](const Event&) { menu.set(!menu.peek()); })
                    .child(dots_icon());
  // A closed menu is left out of the tree and not just hidden, so the scrim and the items exist
  // only while menu_open is true.
  if (!open) return button;

  const auto close = [menu = c.menu_open] { menu.set(false); };
  Node scrim = h("button")
                   .cls("chat-action-menu-scrim")
                   .attr("type", "button")
                   .attr("aria-label", std::string(copy.more_actions))
                   .on_click([&cx, close](const Event&) {
                     // Closing removes the menu, and the focused element may go with it, so focus
                     // is put on the button afterwards.
                     close();
                     run_script(cx, std::string(kFocusActionsScript));
                   });
  // Confirming a destructive item closes the menu; arming it keeps it open.
  const auto destructive = [close](Signal<bool> armed, std::function<void()> run) {
    return [close, armed, run = std::move(run)] {
      // Must be read before run(), which itself arms the cell. On the first press it is false,
      // run() arms, and the menu stays open with the confirming label. On the second it is true,
      // run() sends the call, and the menu closes. Read afterwards, it would be true on the first
      // press as well and close the menu too early.
      const bool was_armed = armed.peek();
      run();
      if (was_armed) close();
    };
  };
  Node menu =
      h("div")
          .id("chat-conversation-menu")
          .cls("chat-action-menu")
          .attr("role", "menu")
          .attr("aria-label", std::string(copy.more_actions))
          .children({
              menu_item(copy.rename,
                        [close, editing = c.editing_title] {
                          editing.set(true);
                          close();
                        }),
              menu_item(copy.make_private,
                        [close, run = a.make_private] {
                          // The menu closes without waiting for the call; a failure appears later
                          // in the notice line.
                          run();
                          close();
                        }),
              menu_item(c.clear_armed.read() ? copy.clear_confirm : copy.clear_messages,
                        destructive(c.clear_armed, a.clear_messages)),
              h("div").cls("chat-action-menu-separator").attr("role", "separator"),
              menu_item(c.delete_armed.read() ? copy.delete_confirm : copy.delete_conversation,
                        destructive(c.delete_armed, a.delete_conversation), true),
          });
  return fragment({std::move(button), std::move(scrim), std::move(menu)});
}

Node rename_field(const ActionCells& c, const ConversationActions& a,
                  const conversation_copy::ConversationCopy& copy) {
  return fragment({
      h("input")
          .cls("cinput chat-title-input")
          .attr("name", "conversation_title")
          .attr("autocomplete", "off")
          .attr("maxlength", "128")
          .attr("placeholder", std::string(copy.title_placeholder))
          .value(c.title_input.read())
          .on_input([input = c.title_input](const Event& e) { input.set(e.value); })
          .on_keydown([rename = a.rename, editing = c.editing_title](const Event& e) {
            // Enter does the same as the save button. Escape only closes the field: no call is
            // made and the conversation's title is untouched.
            if (e.key == "Enter")
              rename();
            else if (e.key == "Escape")
              editing.set(false);
          }),
      h("button")
          .cls("btn-c pri")
          .attr("type", "button")
          .on_click([rename = a.rename](const Event&) { rename(); })
          .child(std::string(copy.save)),
  });
}

// Gives an empty node when there is no notice. The polite live region lets screen readers announce
// the text without interrupting what they are reading.
Node action_notice_line(const std::optional<ActionNotice>& notice) {
  if (!notice) return Node();
  return h("div")
      .cls(notice->ok ? "chat-notice ok" : "chat-notice err")
      .attr("role", "status")
      .attr("aria-live", "polite")
      .child(notice->text);
}

}  // namespace tarno::ui::chat
