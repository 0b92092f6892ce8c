#pragma once

// What the open conversation hands the composer. The cells belong to the
// conversation and are shared with the realtime link; the composer reads and
// writes their values but never replaces them. Equal by value for the lists
// and the policy, by identity for the cells.

#include <optional>
#include <string>
#include <vector>

#include "api/records/conversation.hpp"
#include "api/records/environment.hpp"
#include "api/records/model.hpp"
#include "api/records/organisation.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/realtime_turns.hpp"

namespace tarno::ui::chat {

struct ComposerProps {
  std::string conversation_id;
  realtime::TurnsSignal turns;
  // A sent chat message waits for its reply; the realtime link clears it.
  reactive::Signal<bool> busy;
  // A Task is being prepared or started: one Task operation at a time, kept
  // apart from the chat's `busy`.
  reactive::Signal<bool> task_busy;
  std::vector<api::ModelView> models;
  std::optional<api::PolicyView> policy;
  std::vector<api::EligibleEnvironmentView> environments;
  std::vector<api::ChatDocView> knowledge;
  reactive::Signal<bool> has_passage;
  reactive::Signal<std::optional<std::string>> passage_id;
  reactive::Signal<std::string> selected_model;
  bool read_only = false;
  bool operator==(const ComposerProps&) const = default;
};

}  // namespace tarno::ui::chat
