#pragma once

// The banners that say why chatting or Tasks are not possible here, and the
// two decisions of the chat shell that pick a banner or start state from
// what its loaders returned.

#include <optional>
#include <string>
#include <vector>

#include "reactive/node.hpp"

namespace tarno::ui::chat {

struct ChatAvailabilityNoticeProps {
  std::string id;
  std::vector<std::string> missing_keys;  // read only about Tasks
  bool about_tasks = false;
  bool availability_unknown = false;  // wins over about_tasks
  bool is_admin = false;
  bool compact = false;
  bool operator==(const ChatAvailabilityNoticeProps&) const = default;
};
reactive::Node chat_availability_notice(reactive::Scope& cx, const ChatAvailabilityNoticeProps& p);
inline reactive::Node ChatAvailabilityNotice(ChatAvailabilityNoticeProps props) {
  return reactive::component(chat_availability_notice, std::move(props));
}

struct ChatModelPolicyNoticeProps {
  std::string id;
  bool compact = false;
  bool operator==(const ChatModelPolicyNoticeProps&) const = default;
};
reactive::Node chat_model_policy_notice(reactive::Scope& cx, const ChatModelPolicyNoticeProps& p);
inline reactive::Node ChatModelPolicyNotice(std::string id, bool compact) {
  return reactive::component(chat_model_policy_notice,
                             ChatModelPolicyNoticeProps{std::move(id), compact});
}

// What the shell knows once its loaders have answered.
struct ShellConditions {
  bool settings_failed = false;
  bool chat_enabled = false;  // settings loaded and enabled
  bool policy_failed = false;
  bool no_usable_model = false;
  bool flags_failed = false;
  bool tasks_available = false;
  std::vector<std::string> missing_task_keys;  // of "passages"
  std::optional<std::string> create_error;
  bool models_empty = false;  // after the allow-list
  bool selected_model_empty = false;
};

enum class NoticeKind {
  none,
  availability_unknown,
  chat_off,
  model_policy,
  tasks_unknown,  // about Tasks, availability unknown
  tasks_missing,
};

// The drawer's notice: the first condition that holds, in the order
// settings, Chat off, policy, model, flags, Tasks.
NoticeKind sidebar_notice(const ShellConditions& c);

enum class IndexState {
  availability_unknown,
  chat_off,
  start_error,
  no_provider,
  blocked,
  loading,
};

// The index page's main pane when no conversation is open.
IndexState index_state(const ShellConditions& c);

}  // namespace tarno::ui::chat
