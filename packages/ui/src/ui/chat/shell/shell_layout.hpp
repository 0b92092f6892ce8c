#pragma once

// The chat shell's element tree, built from what the shell computed on this
// render: no hooks, no state.

#include <optional>
#include <string>
#include <vector>

#include "reactive/callback.hpp"
#include "reactive/node.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/shell/active_conversation.hpp"
#include "ui/chat/shell/notices.hpp"
#include "ui/chat/shell/thread_groups.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

struct ShellView {
  i18n::Lang lang = i18n::Lang::En;
  bool desktop_app = false;
  reactive::Signal<bool> drawer;
  bool drawer_open = false;
  std::string search;

  // The New buttons
  bool blocked = false;
  bool tasks_available = false;
  bool selected_model_empty = false;
  bool creating = false;

  NoticeKind notice = NoticeKind::none;
  std::vector<std::string> missing_task_keys;
  bool is_admin = false;

  std::optional<std::string> list_error;  // cleaned
  ConversationGroups groups;
  std::optional<std::string> conversation_id;

  std::optional<std::string> org_name;  // with the email when an account is loaded
  std::string email;

  // Main pane: the open conversation, else the index page's state.
  std::optional<ActiveConversationProps> open;
  IndexState index = IndexState::loading;
  std::string create_error;

  reactive::Callback<> on_menu;
  reactive::Callback<> on_close;
  reactive::Callback<> on_escape;
  reactive::Callback<bool> on_new;  // true: New Task
  reactive::Callback<std::string> on_search;
  reactive::Callback<std::string> on_open;
  reactive::Callback<> on_retry;
  reactive::Callback<> on_sign_out;
};

reactive::Node shell_layout(const ShellView& v);

}  // namespace tarno::ui::chat
