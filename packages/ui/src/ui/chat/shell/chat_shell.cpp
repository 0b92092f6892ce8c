/*
 * Builds the chat page in two stages: a body that owns eight loaders and the state cells, and a
 * frame that turns their contents into one view for the layout. The body suspends, leaving the
 * skeleton on screen, until the loaders have answered, then passes loaders and cells to the frame
 * as props. In the frame, effects seed the list, keep the model valid and start a conversation on
 * the index page, while callbacks change cells or navigate. A failed load still counts as an
 * answer, so the page renders and the failure shows up as a flag, an error text or an empty list.
 */
#include "ui/chat/shell/chat_shell.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "reactive/router.hpp"
#include "reactive/script.hpp"
#include "ui/chat/availability.hpp"
#include "ui/chat/shell/chat_list_sync.hpp"
#include "ui/chat/shell/default_model.hpp"
#include "ui/chat/shell/lang_footer.hpp"
#include "ui/chat/shell/open_conversation.hpp"
#include "ui/chat/shell/shell_calls.hpp"
#include "ui/chat/shell/shell_layout.hpp"
#include "ui/console/util.hpp"
#include "ui/shell_data.hpp"
#include "ui/styling.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

// A loader has three states: get() is null while the call runs, then points to a result that holds
// either the value or the error. The helpers below fold these states in different ways.
template <class T>
using Loader = Resource<api::CallResult<T>>;

// The body's loaders and the state cells whose first value needs no loaded
// data; the frame below them renders once every loader has answered.
struct ShellFrameProps {
  ChatShellProps shell;
  Loader<std::vector<api::ConversationView>> conversations_loader;
  Loader<std::vector<api::ModelView>> models_loader;
  Loader<api::PolicyView> policy_loader;
  Loader<api::ChatSettingsView> settings_loader;
  Loader<std::vector<api::FeatureFlagView>> flags_loader;
  Loader<std::vector<api::EligibleEnvironmentView>> environments_loader;
  Loader<std::vector<api::ChatDocView>> knowledge_loader;
  Loader<std::vector<api::PassageView>> passages_loader;
  Signal<bool> drawer_open;
  // The working copy of the list. It is seeded from the loader and then changed by new
  // conversations and new titles, which the loader's own result does not contain.
  Signal<std::vector<api::ConversationView>> conversations;
  // Tells a list that has not been seeded from one that was seeded empty. The automatic start
  // waits for it before it looks for a conversation to reuse.
  Signal<bool> conversations_loaded;
  Signal<std::string> search;
  // True while a create call is under way; both the New actions and the automatic start hold back
  // on it.
  Signal<bool> creating;
  // Stays true once the index page has started by itself, so a failed create is not repeated until
  // Retry clears it.
  Signal<bool> auto_started;
  Signal<std::optional<std::string>> create_error;
  bool operator==(const ShellFrameProps&) const = default;
};

// The loaded value, or nullptr while loading or after an error.
template <class T>
const T* value_of(const Loader<T>& loader) {
  const auto* result = loader.get();
  return result && *result ? &**result : nullptr;
}

// Null while loading as well as after success, so null alone does not prove that a value is there.
template <class T>
const api::ServiceCallError* error_of(const Loader<T>& loader) {
  const auto* result = loader.get();
  return result && !*result ? &result->error() : nullptr;
}

// A pending load, a failed load and a list that is really empty all give an empty vector. Where a
// failure must be told apart, ask error_of or value_of.
template <class T>
std::vector<T> list_of(const Loader<std::vector<T>>& loader) {
  const auto* list = value_of(loader);
  return list ? *list : std::vector<T>{};
}

// Removes an intent left by an earlier New Task, so that the next composer does not open as a
// task. The try block matters because browsers may throw on any access to sessionStorage when
// storage is blocked.
const char* const kChatIntentScript =
    "try{sessionStorage.removeItem('tarno.pending-composer-intent');}catch(_){}";
const char* const kTaskIntentScript =
    "try{sessionStorage.setItem('tarno.pending-composer-intent','task');}catch(_){}";

Node shell_frame(Scope& cx, const ShellFrameProps& p) {
  const auto lang = i18n::use_lang(cx);
  const auto calls = use_shell_calls(cx);
  const auto session = use_session_calls(cx);
  auto* router = use_context<Router>(cx);
  auto* shell_data = use_context<ShellData>(cx);
  const api::AccountView* account =
      shell_data ? loaded_account(shell_data->account.read()) : nullptr;
  const bool is_admin = account && api::is_org_admin(*account);

  // What the loaders returned.
  const auto* settings = value_of(p.settings_loader);
  const bool settings_failed = error_of(p.settings_loader) != nullptr;
  const bool chat_enabled = settings && settings->enabled;
  const auto* policy_value = value_of(p.policy_loader);
  const std::optional<api::PolicyView> policy =
      policy_value ? std::optional(*policy_value) : std::nullopt;
  const bool policy_failed = error_of(p.policy_loader) != nullptr;
  const auto* flags = value_of(p.flags_loader);
  // The body mounts the frame only after every loader has answered, so a missing value here means
  // the load failed.
  const bool flags_failed = !flags;
  const bool tasks_available = flags && availability::feature_usable(*flags, "passages");
  // A failed settings load makes chat_enabled false, so chat counts as available only when both
  // settings and policy arrived and the settings switch it on.
  const bool chat_available = chat_enabled && policy.has_value();
  const std::vector<std::string> no_allowlist;
  const auto models =
      allowed_models(list_of(p.models_loader), settings ? settings->model_allowlist : no_allowlist);
  // Ids of conversations with at least one passage; several passages of one conversation collapse
  // into one entry. When the passages load failed the set is empty and the list is grouped without
  // it.
  std::set<std::string> passage_conversations;
  for (const auto& passage : list_of(p.passages_loader))
    passage_conversations.insert(passage.conversation_id);

  // This cell lives in the frame and not with the others in the body because its first value needs
  // the loaded settings, models and policy.
  auto selected_model = use_signal_with(cx, [&] {
    return first_selected_model(settings ? std::optional(*settings) : std::nullopt, models, policy);
  });

  // Seeds the list once, from the first list the loader returns.
  use_effect(cx, [loaded = p.conversations_loaded, list = p.conversations,
                  loader = p.conversations_loader] {
    // Without this check a later run would overwrite created and retitled entries with the list as
    // first fetched.
    if (loaded.read()) return;
    const auto* result = loader.get();
    // After a failed load the flag stays false, which keeps the automatic start from running. The
    // New actions do not look at the flag and still work.
    if (!result || !*result) return;
    // The list goes in before the flag, because the automatic start wakes on the flag and then
    // only peeks at the list.
    list.set(**result);
    loaded.set(true);
  });

  // Keeps the model naming a selectable model of the allow-list.
  use_effect(cx, [selected_model, models_loader = p.models_loader, policy_loader = p.policy_loader,
                  settings_loader = p.settings_loader] {
    const auto* s = value_of(settings_loader);
    const std::vector<std::string> none;
    const auto allowed = allowed_models(list_of(models_loader), s ? s->model_allowlist : none);
    const auto* pv = value_of(policy_loader);
    const std::string current = selected_model.read();
    auto next = guarded_model(current, allowed, pv ? std::optional(*pv) : std::nullopt);
    // The effect reads the cell it also writes. Setting it only on a difference lets the run after
    // a correction end quietly, where an unconditional set could wake the effect again and again.
    if (next != current) selected_model.set(std::move(next));
  });

  const auto go_to = [router](const std::string& id) {
    if (router) (void)router->push(conversation_path(id));
  };
  // Focus goes back to the menu button, since the element that had it may sit in the drawer being
  // closed.
  const auto close_drawer = [&cx, drawer = p.drawer_open] {
    drawer.set(false);
    focus_menu_button(cx);
  };

  // Creates a conversation with `model`; the New actions also close the drawer.
  const auto create = [&cx, calls, go_to, close_drawer, list = p.conversations,
                       creating = p.creating,
                       error = p.create_error](std::string model, bool from_new_action) {
    // Set before the call is spawned, so a second press made while it runs finds the flag and
    // returns.
    creating.set(true);
    spawn(cx, calls.create_conversation(std::move(model)),
          [go_to, close_drawer, list, creating, error,
           from_new_action](api::CallResult<api::ConversationView> created) {
            if (created) {
              // The new entry goes to the front before navigation, so the list already holds it
              // when the route names its id.
              list.update([&](auto& all) { all.insert(all.begin(), *created); });
              go_to(created->id);
              if (from_new_action) close_drawer();
            } else {
              error.set(console::clean_error(created.error()));
            }
            // Reached on success and failure alike. Clearing the flag can wake the automatic
            // start, and auto_started is what stops that run from creating again after a failure.
            creating.set(false);
          });
  };

  auto open_conversation = use_callback<std::string>(cx, [go_to, close_drawer](std::string id) {
    go_to(id);
    close_drawer();
  });

  const auto* restart = use_context<ComposerRestart>(cx);
  // Behind both New Chat and New Task; the argument is true for a task. It reuses a conversation
  // when the list offers one and creates one otherwise. Cells are read with peek because a press
  // needs their current value, not a subscription.
  auto start_conversation = use_callback<bool>(
      cx, [&cx, restart, create, go_to, close_drawer, selected_model, chat_enabled,
           policy_loaded = policy.has_value(), tasks_available, list = p.conversations,
           creating = p.creating, error = p.create_error,
           open = p.shell.conversation_id](bool task) {
        const std::string model = selected_model.peek();
        // These checks come before the script, so a refused press leaves the stored intent alone.
        // For example, New Task with tasks_available false returns here and writes nothing.
        if (!chat_enabled || !policy_loaded || (task && !tasks_available) || model.empty()) return;
        if (creating.peek()) return;
        // The intent must be stored before the restart or the navigation below, as either can
        // mount the composer that takes it.
        run_script(cx, task ? kTaskIntentScript : kChatIntentScript);
        if (auto reuse = reusable_conversation(list.peek())) {
          // Landing on the open conversation mounts no composer: its own starts afresh to take
          // the intent. Any other conversation's composer takes it as it mounts, so the open one
          // must not read it first.
          if (restart && reuse == open) restart->count.set(restart->count.peek() + 1);
          go_to(*reuse);
          close_drawer();
          return;
        }
        error.set(std::nullopt);
        create(model, true);
      });

  // The index page starts (or reopens) a conversation by itself, once per shell: the index mounts
  // a new shell at each visit.
  use_effect(cx, deps(p.shell.conversation_id, chat_enabled, policy.has_value()),
             [create, go_to, index = !p.shell.conversation_id, usable = chat_available,
              auto_started = p.auto_started, creating = p.creating, loaded = p.conversations_loaded,
              selected_model, list = p.conversations] {
               if (!index || !usable) return;
               // Using read() subscribes the effect, so it runs again when the list has been
               // seeded or when Retry clears auto_started.
               if (auto_started.read() || creating.read() || !loaded.read()) return;
               const std::string model = selected_model.read();
               if (model.empty()) return;
               // Set before anything is started, so the runs caused by creating turning true and
               // false again stop at the check above. Unlike the New actions, this path leaves the
               // stored intent and the drawer as they are.
               auto_started.set(true);
               if (auto reuse = reusable_conversation(list.peek())) {
                 go_to(*reuse);
                 return;
               }
               create(model, false);
             });

  const std::string model = selected_model.read();
  ShellConditions c;
  c.settings_failed = settings_failed;
  c.chat_enabled = chat_enabled;
  c.policy_failed = policy_failed;
  // True only when there are models to choose from but none is selected. With three models and an
  // empty selection it is true; with no models it is false and models_empty reports the case
  // instead.
  c.no_usable_model = policy.has_value() && !models.empty() && model.empty();
  c.flags_failed = flags_failed;
  c.tasks_available = tasks_available;
  if (flags) c.missing_task_keys = availability::missing_feature_keys(*flags, "passages");
  c.create_error = p.create_error.read();
  c.models_empty = models.empty();
  c.selected_model_empty = model.empty();

  ShellView v;
  v.lang = lang;
  v.desktop_app = p.shell.desktop_app;
  v.drawer = p.drawer_open;
  v.drawer_open = p.drawer_open.read();
  v.search = p.search.read();
  v.blocked = !chat_available || c.no_usable_model;
  v.tasks_available = tasks_available;
  v.selected_model_empty = model.empty();
  v.creating = p.creating.read();
  v.notice = sidebar_notice(c);
  v.missing_task_keys = c.missing_task_keys;
  v.is_admin = is_admin;
  if (const auto* e = error_of(p.conversations_loader); e && chat_available)
    v.list_error = console::clean_error(*e);
  const auto& conversations = p.conversations.read();
  v.groups = group_conversations(conversations, v.search, passage_conversations);
  v.conversation_id = p.shell.conversation_id;
  if (account) {
    v.org_name = account->org_name;
    v.email = account->email;
  }
  if (p.shell.conversation_id) {
    // Filled by position. The last four values are all bool, so the compiler would not notice two
    // of them swapped.
    const ShellLoads loads{models,
                           policy,
                           list_of(p.environments_loader),
                           list_of(p.knowledge_loader),
                           chat_enabled,
                           settings_failed,
                           policy_failed,
                           tasks_available};
    v.open = active_conversation_props(*p.shell.conversation_id, conversations, loads, is_admin);
  } else {
    v.index = index_state(c);
    v.create_error = c.create_error.value_or("");
  }

  v.on_menu = use_callback<>(cx, [&cx, drawer = p.drawer_open] {
    drawer.set(true);
    // Waits for the next animation frame so that the opened drawer can be rendered before its
    // close button takes the focus.
    run_script(
        cx,
        "requestAnimationFrame(() => {\n"
        "  const close = document.querySelector(\"#chat-conversation-drawer .chat-side-close\");\n"
        "  if (close) close.focus();\n"
        "});\n");
  });
  v.on_close = use_callback<>(cx, close_drawer);
  v.on_escape = v.on_close;
  v.on_new = start_conversation;
  v.on_search = use_callback<std::string>(
      cx, [search = p.search](std::string text) { search.set(std::move(text)); });
  v.on_open = open_conversation;
  // Loads nothing again. It drops the error text, and clearing auto_started wakes the index page's
  // effect, which then makes another attempt to reuse or create.
  v.on_retry = use_callback<>(cx, [error = p.create_error, auto_started = p.auto_started] {
    error.set(std::nullopt);
    auto_started.set(false);
  });
  v.on_sign_out = use_callback<>(cx, [sign_out = session.sign_out] {
    if (sign_out) sign_out();
  });
  return shell_layout(v);
}

}  // namespace

// The stylesheet stands outside the suspense boundary, so it also applies to the skeleton shown
// while the body is suspended.
Node chat_shell(Scope&, const ChatShellProps& p) {
  return fragment({
      head_stylesheet(std::string(ui::CHAT_CSS)),
      h("section")
          .cls("chat-shell")
          .child(suspense(
              h("div")
                  .cls("chat-shell-skel")
                  .children({h("div").cls("chat-side-skel"), h("div").cls("chat-main-skel")}),
              component(chat_shell_body, p))),
  });
}

Node chat_shell_body(Scope& cx, const ChatShellBodyProps& p) {
  i18n::provide_console_lang(cx);
  const auto calls = use_shell_calls(cx);
  auto drawer_open = use_signal(cx, false);
  provide_context(cx, ChatDrawer{drawer_open});

  // All eight start together on the first render.
  auto conversations_loader = use_resource(cx, [calls] { return calls.conversations(); });
  auto models_loader = use_resource(cx, [calls] { return calls.models(); });
  auto policy_loader = use_resource(cx, [calls] { return calls.policy(); });
  auto settings_loader = use_resource(cx, [calls] { return calls.settings(); });
  auto flags_loader = use_resource(cx, [calls] { return calls.feature_flags(); });
  auto environments_loader = use_resource(cx, [calls] { return calls.environments(); });
  auto knowledge_loader = use_resource(cx, [calls] { return calls.knowledge(); });
  auto passages_loader = use_resource(cx, [calls] { return calls.passages(); });

  auto conversations = use_signal(cx, std::vector<api::ConversationView>{});
  auto conversations_loaded = use_signal(cx, false);
  auto search = use_signal(cx, std::string{});
  auto creating = use_signal(cx, false);
  auto auto_started = use_signal(cx, false);
  auto create_error = use_signal(cx, std::optional<std::string>{});

  // Works on a copy and sets the cell only when retitle reports a change, so an unknown id wakes
  // none of the list's readers.
  auto update_title = use_callback<std::string, std::string>(
      cx, [conversations](std::string id, std::string title) {
        auto list = conversations.peek();
        if (retitle(list, id, std::move(title))) conversations.set(std::move(list));
      });
  provide_context(cx, ChatListSync{update_title});
  provide_context(cx, ComposerRestart{use_signal(cx, std::uint64_t{0})});

  // Every hook call stands above this early return, so a suspended render and a finished one run
  // the same hooks in the same order. Keep new hooks above it.
  if (any_pending(conversations_loader, models_loader, policy_loader, settings_loader, flags_loader,
                  environments_loader, knowledge_loader, passages_loader))
    return suspend(cx);

  // The props are filled by position in the order of the struct. Four of the cells are
  // Signal<bool>, so a swapped pair would still compile.
  return component(
      shell_frame,
      ShellFrameProps{p, conversations_loader, models_loader, policy_loader, settings_loader,
                      flags_loader, environments_loader, knowledge_loader, passages_loader,
                      drawer_open, conversations, conversations_loaded, search, creating,
                      auto_started, create_error});
}

}  // namespace tarno::ui::chat
