/*
 * Turns one ShellView into the element tree of the chat shell: the backdrop, the conversation
 * drawer and the main pane. shell_layout puts the drawer beside a pane that holds the open
 * conversation or, without one, what index_content draws for the index state. User actions go back
 * through the view's callbacks, which the handlers capture by value because they run after the
 * view reference may be gone. The view's drawer_open drives the drawer's class, its Escape
 * handling, the pane's inert state and the menu button's aria-expanded, so these agree within a
 * render.
 */
#include "ui/chat/shell/shell_layout.hpp"

#include "ui/chat/chat_copy.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/shell/lang_footer.hpp"
#include "ui/chat/shell/shell_copy.hpp"
#include "ui/chat/workbench.hpp"
#include "ui/console/console_link.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

// Shared by the drawer's notices and the aria-describedby of the New buttons; the two must stay
// equal or the buttons point at nothing. The main pane has its own id because chat_off or
// availability_unknown can put a notice in both places at once, and element ids must be unique in
// a page.
constexpr const char* kSidebarNotice = "chat-sidebar-availability";
constexpr const char* kMainNotice = "chat-main-availability";

// Picks at most one notice for the drawer. The kinds map to two flags: the first says whether the
// notice is about Tasks, the second whether availability is unknown rather than known to be off.
// Only tasks_missing passes on the missing keys; the other kinds send an empty list.
Node sidebar_notice_node(const ShellView& v) {
  auto availability = [&](bool about_tasks, bool unknown, std::vector<std::string> keys) {
    return ChatAvailabilityNotice(
        {kSidebarNotice, std::move(keys), about_tasks, unknown, v.is_admin, true});
  };
  switch (v.notice) {
    case NoticeKind::availability_unknown: return availability(false, true, {});
    case NoticeKind::chat_off: return availability(false, false, {});
    case NoticeKind::model_policy: return ChatModelPolicyNotice(kSidebarNotice, true);
    case NoticeKind::tasks_unknown: return availability(true, true, {});
    case NoticeKind::tasks_missing: return availability(true, false, v.missing_task_keys);
    case NoticeKind::none: break;
  }
  // An empty node, so the drawer keeps its other children and shows nothing in the notice's place.
  return {};
}

// Fills the main pane when no conversation is open. Every state but loading returns from inside
// the switch; loading breaks out of it to the status text at the end.
Node index_content(const ShellView& v) {
  const auto& copy = i18n::copy_for(v.lang, shell_copy::TABLE);
  const auto& chat = i18n::copy_for(v.lang, chat_copy::TABLE);
  // Shared wrapper of the states other than loading. The lambda below captures it by reference,
  // and each case returns at once, so it is filled only once per call.
  auto empty = h("div").cls("chat-empty");
  auto main_notice = [&](bool unknown) {
    return empty.child(ChatAvailabilityNotice({kMainNotice, {}, false, unknown, v.is_admin, false}));
  };
  switch (v.index) {
    case IndexState::availability_unknown: return main_notice(true);
    case IndexState::chat_off: return main_notice(false);
    // A failed start shows the fixed text, one space and create_error, then a button that runs
    // on_retry.
    case IndexState::start_error:
      return empty.children({
          h("h2").child(owned(chat[chat_copy::start_conversation])),
          h("p").cls("chat-turn-err").child(owned(copy.failed_to_load) + " " + v.create_error),
          h("button")
              .cls("btn-c pri")
              .attr("type", "button")
              .on_click([retry = v.on_retry](const Event&) { retry(); })
              .child(owned(copy.new_button)),
      });
    // The provider texts are constants outside the copy table, so they read the same in every
    // language, while the heading above them is translated.
    case IndexState::no_provider:
      return empty.children({
          h("h2").child(owned(chat[chat_copy::start_conversation])),
          h("p").child(owned(shell_copy::connect_provider)),
          console::ConsoleLink("/console/providers", "chat-banner-link",
                               owned(shell_copy::providers)),
      });
    case IndexState::blocked:
      return empty.children({
          h("h2").child(owned(copy.residency_title)),
          h("p").child(owned(copy.residency_message)),
          console::ConsoleLink("/console/policies", "chat-banner-link",
                               owned(copy.review_policies)),
      });
    case IndexState::loading: break;
  }
  // A polite live region, so assistive technology announces the loading text without interrupting
  // what it is reading.
  return h("div")
      .cls("chat-loading")
      .attr("role", "status")
      .attr("aria-live", "polite")
      .child(owned(copy.loading_messages));
}

// Builds either New button from the same view; task selects the label, icon and style, and is what
// on_new receives, so one callback serves both buttons.
Node new_button(const ShellView& v, bool task) {
  const auto& copy = i18n::copy_for(v.lang, shell_copy::TABLE);
  // Missing Task support affects only the New Task button. With blocked false, tasks_available
  // false, a model selected and nothing being created, New Chat stays enabled while New Task is
  // disabled and refers to the sidebar notice.
  const bool unavailable = v.blocked || (task && !v.tasks_available);
  // An empty model selection or a creation in progress also disables both buttons, but without
  // aria-describedby, since only unavailable ties a button to the notice. Disabling during
  // creation keeps a second click from starting another one.
  const bool disabled = unavailable || v.selected_model_empty || v.creating;
  return h("button")
      .cls(task ? "btn-c chat-new-btn" : "btn-c pri chat-new-btn")
      .attr("type", "button")
      .flag("disabled", disabled)
      .attr("aria-describedby",
            unavailable ? std::optional<std::string>(kSidebarNotice) : std::nullopt)
      .on_click([on_new = v.on_new, task](const Event&) { on_new(task); })
      .children({task ? task_icon("1.9", true) : chat_icon("1.9", true),
                 text(owned(task ? copy.task : copy.chat))});
}

// Lays out the drawer from top to bottom: navigation, title and close button, New buttons, notice,
// search, list error, the two groups, account block and language footer. The search field is
// controlled by v.search: typing only calls on_search, and the filtering is done before the groups
// arrive here.
Node drawer(const ShellView& v) {
  const auto& copy = i18n::copy_for(v.lang, shell_copy::TABLE);
  const auto& chat = i18n::copy_for(v.lang, chat_copy::TABLE);
  const auto& terms = i18n::copy_for(v.lang, glossary::TABLE);
  // Judged by the groups as given, so a search that leaves both empty shows the same text as an
  // empty list. It doesn't look at list_error; the error line above the list is decided
  // separately.
  const bool nothing_listed = v.groups.tasks.empty() && v.groups.chats.empty();

  std::vector<Node> account;
  // The organisation name decides whether an account is shown. Without it the email is left out
  // too, even if set, and the signed-in text takes their place.
  if (v.org_name) {
    account = {h("div").cls("chat-acct-org").child(*v.org_name),
               h("div").cls("chat-acct-email").child(v.email)};
  } else {
    account = {h("div").cls("chat-acct-org").child(owned(copy.signed_in))};
  }

  // The element id must match the menu button's aria-controls. Escape has its default action
  // prevented only while the drawer is open, so a closed drawer leaves the key to the browser.
  return h("aside")
      .id("chat-conversation-drawer")
      .cls(v.drawer_open ? "chat-side open" : "chat-side")
      .on_keydown(
          [open = v.drawer_open, escape = v.on_escape](const Event& e) {
            // The handler stays attached when the drawer is closed, hence the check of the open
            // state as well as the key. Both this state and the prevention rule come from the same
            // render.
            if (open && e.key == "Escape") escape();
          },
          v.drawer_open ? prevent::keys({"Escape"}) : prevent::never())
      .children({
          WorkbenchNav("chat", false),
          h("div")
              .cls("chat-side-h")
              .children({
                  h("h1").cls("chat-side-t").child(owned(copy.conversations)),
                  h("button")
                      .cls("chat-side-close")
                      .attr("type", "button")
                      .attr("aria-label", owned(copy.close_conversations))
                      .on_click([close = v.on_close](const Event&) { close(); })
                      .child("×"),
              }),
          h("div")
              .cls("chat-new chat-new-split")
              .children({new_button(v, false), new_button(v, true)}),
          sidebar_notice_node(v),
          h("div")
              .cls("chat-thread-search-wrap")
              .children({
                  h("label")
                      .cls("chat-sr-only")
                      .attr("for", "chat-conversation-search")
                      .child(owned(copy.search)),
                  h("input")
                      .id("chat-conversation-search")
                      .cls("cinput chat-thread-search")
                      .attr("type", "search")
                      .attr("name", "conversation_search")
                      .attr("autocomplete", "off")
                      .attr("placeholder", owned(copy.search))
                      .value(v.search)
                      .on_input([on_search = v.on_search](const Event& e) { on_search(e.value); }),
              }),
          v.list_error ? Node(h("div")
                                  .cls("chat-side-err")
                                  .child(owned(copy.failed_to_load) + " " + *v.list_error))
                       : Node(),
          h("nav")
              .cls("chat-list")
              .children({
                  nothing_listed
                      ? Node(h("div").cls("chat-list-empty").child(owned(copy.no_conversations)))
                      : Node(),
                  ThreadGroup({owned(terms[glossary::task]), v.groups.tasks, true,
                               v.conversation_id, v.on_open}),
                  ThreadGroup({owned(terms[glossary::chat]), v.groups.chats, false,
                               v.conversation_id, v.on_open}),
              }),
          h("div")
              .cls("chat-acct")
              .children({
                  h("div").cls("chat-acct-id").children(std::move(account)),
                  h("div")
                      .cls("chat-acct-actions")
                      .children({
                          console::ConsoleLink("/console", "chat-acct-desktop",
                                               owned(chat[chat_copy::console])),
                          v.desktop_app ? Node()
                                        : Node(h("a")
                                                   .cls("chat-acct-desktop")
                                                   .attr("href", "/download")
                                                   .attr("target", "_blank")
                                                   .attr("rel", "noopener")
                                                   .child(owned(copy.desktop_app))),
                          h("button")
                              .cls("btn-c")
                              .attr("type", "button")
                              .on_click([sign_out = v.on_sign_out](const Event&) { sign_out(); })
                              .child(owned(copy.sign_out)),
                      }),
              }),
          ChatLangFooter(),
      });
}

}  // namespace

// While the drawer is open the main pane is inert, which keeps focus and clicks out of the content
// behind it. HTML treats inert as on whenever it is present, even as "false", so the closed state
// passes nullopt instead of a value. The open conversation is keyed by its id, so switching from
// one id to another gives a new component rather than carrying the former one's state over.
Node shell_layout(const ShellView& v) {
  const auto& copy = i18n::copy_for(v.lang, shell_copy::TABLE);
  return h("div")
      .cls("chat-grid")
      .children({
          ChatMobileBackdrop(v.drawer),
          drawer(v),
          h("main")
              .cls("chat-pane")
              .attr("inert", v.drawer_open ? std::optional<std::string>("true") : std::nullopt)
              .children({
                  h("div")
                      .cls("chat-pane-top")
                      .child(h("button")
                                 .id("chat-nav-open")
                                 .cls("chat-hamburger")
                                 .attr("type", "button")
                                 .attr("aria-label", owned(copy.open_menu))
                                 .attr("aria-controls", "chat-conversation-drawer")
                                 .attr("aria-expanded", v.drawer_open ? "true" : "false")
                                 .on_click([menu = v.on_menu](const Event&) { menu(); })
                                 .children({h("span"), h("span"), h("span")})),
                  v.open ? with_key(ActiveConversation(*v.open), v.open->conversation_id)
                         : index_content(v),
              }),
      });
}

}  // namespace tarno::ui::chat
