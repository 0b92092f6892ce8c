#pragma once

// The chat shell's and transcript's texts, 98 per language by position (the
// frame uses 57 "Sign out", 59 "Console" and 83 "Policies"; the transcript 4,
// 5, 9 to 15, 22 to 29, 33, 66 and 71), the data-protection labels of the
// policy pills, the notice of a message that could not be sent, and the way back to the
// latest turn of a transcript the user scrolled up in.

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::chat_copy {

struct ChatCopy {
  i18n::PositionalCopy<98> text;
  std::string_view tokenized;
  std::string_view masked;
  std::string_view blocked;
  std::string_view flagged;
  std::string_view person_name;
  std::string_view email;
  std::string_view not_sent;
  std::string_view retry;
  std::string_view jump_to_latest;  // back to the bottom of the transcript
  std::string_view operator[](std::size_t i) const { return text[i]; }
};

extern const ChatCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<ChatCopy> TABLE;

}  // namespace tarno::ui::chat::chat_copy
