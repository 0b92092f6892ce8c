#pragma once

// The chat shell's own texts: the drawer, the main pane's start states, the
// model policy notice and the language selector. "Start a conversation" and
// "Console" come from chat_copy (start_conversation and console).

#include <string_view>

#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::shell_copy {

struct ShellCopy {
  std::string_view conversations;        // drawer title
  std::string_view chat;                 // New Chat button
  std::string_view task;                 // New Task button
  std::string_view open_menu;
  std::string_view close_conversations;
  std::string_view search;               // search field label and placeholder
  std::string_view failed_to_load;       // followed by one space and the error
  std::string_view no_conversations;
  std::string_view signed_in;            // account block without an account
  std::string_view desktop_app;
  std::string_view sign_out;
  std::string_view new_button;           // retry of a failed start
  std::string_view loading_messages;
  std::string_view language;
  std::string_view residency_title;
  std::string_view residency_message;
  std::string_view review_policies;
};

// The same in every language.
inline constexpr std::string_view connect_provider = "Connect a provider to start chatting.";
inline constexpr std::string_view providers = "Providers";

extern const ShellCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<ShellCopy> TABLE;

}  // namespace tarno::ui::chat::shell_copy
