#pragma once

// The texts of the in-app alerts and the alert settings card, one record per language.

#include <string_view>

#include "ui/i18n/lang.hpp"

namespace tarno::desktop::notifications {

struct NotificationCopy {
  std::string_view link_rejected_title;
  std::string_view link_rejected_body;
  std::string_view dismiss;
  std::string_view open;
  std::string_view gate_review_title;
  std::string_view gate_review_body;
  std::string_view passage_attention_title;
  std::string_view passage_attention_body;
  std::string_view passage_changed_title;
  std::string_view passage_changed_body;
  std::string_view settings_title;
  std::string_view settings_body;
  std::string_view settings_toggle_label;
  std::string_view toggle_on;
  std::string_view toggle_off;
  std::string_view settings_note;
  std::string_view save_failed_text;
  std::string_view pairing_ready_title;
  std::string_view pairing_ready_body;
};

extern const NotificationCopy NOTIFICATION_EN, NOTIFICATION_FR, NOTIFICATION_DE, NOTIFICATION_ES,
    NOTIFICATION_IT, NOTIFICATION_PL, NOTIFICATION_NL;
// In language order: English, French, German, Spanish, Italian, Polish, Dutch.
extern const ui::i18n::CopyTable<NotificationCopy> NOTIFICATION_COPY;

}  // namespace tarno::desktop::notifications
