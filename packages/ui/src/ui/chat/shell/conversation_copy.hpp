#pragma once

// The texts of the open conversation's pane and of its actions.

#include <string_view>

#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::conversation_copy {

struct ConversationCopy {
  std::string_view loading_messages;
  std::string_view failed_to_load;
  std::string_view station_available;
  std::string_view station_unavailable;
  std::string_view contract;  // follows the glossary's "Task" in the Passage link
  std::string_view passage_details;
  std::string_view more_actions;
  std::string_view rename;
  std::string_view make_private;
  std::string_view clear_messages;
  std::string_view clear_confirm;
  std::string_view delete_conversation;
  std::string_view delete_confirm;
  std::string_view title_placeholder;
  std::string_view save;
  std::string_view cleared;
  std::string_view clear_failed;
  std::string_view rename_failed;
  std::string_view private_failed;
  std::string_view delete_failed;
};

extern const ConversationCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<ConversationCopy> TABLE;

}  // namespace tarno::ui::chat::conversation_copy
