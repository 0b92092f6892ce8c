#pragma once

// The chat shell's and transcript's texts, 98 per language by position (the
// ones filled so far are named below), the data-protection labels of the
// policy pills, the notice of a message that could not be sent, and the way back to the
// latest turn of a transcript the user scrolled up in.

#include <cstddef>

#include "ui/i18n/copy_record.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::chat_copy {

// The transcript: its empty state, turns, pills, tool and sub-agent rows.
inline constexpr std::size_t start_conversation = 4;
inline constexpr std::size_t pick_model_to_begin = 5;
inline constexpr std::size_t you = 9;
inline constexpr std::size_t assistant = 10;
inline constexpr std::size_t audit_receipt = 11;
inline constexpr std::size_t view_recorded_evidence = 12;
inline constexpr std::size_t residency_in_region = 13;  // the residency pill: "in-region"
inline constexpr std::size_t residency_fallback = 14;
inline constexpr std::size_t residency_blocked = 15;
inline constexpr std::size_t tool = 22;
inline constexpr std::size_t tool_ok = 23;
inline constexpr std::size_t tool_failed = 24;
inline constexpr std::size_t sub_agent = 25;
inline constexpr std::size_t running = 26;
inline constexpr std::size_t done = 27;
inline constexpr std::size_t failed = 28;
inline constexpr std::size_t streaming = 29;
inline constexpr std::size_t read_only = 33;
inline constexpr std::size_t blocked_by_residency = 66;
inline constexpr std::size_t review_policies = 71;

// The frame.
inline constexpr std::size_t sign_out = 57;
inline constexpr std::size_t console = 59;
inline constexpr std::size_t policies = 83;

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
