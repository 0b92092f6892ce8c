#pragma once

// Display texts of a turn's data-protection tag ("dlp:mask:email,person_name").

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/chat/chat_copy.hpp"

namespace tarno::ui::chat::gate_labels {

struct DlpTag {
  std::string action;
  std::vector<std::string> categories;  // never empty
  bool operator==(const DlpTag&) const = default;
};

std::optional<DlpTag> dlp_action(std::string_view tag);
std::string category_label(std::string_view category, const chat_copy::ChatCopy& copy);
std::string humanize_tag(std::string_view name);
// The pill's short text and its long title.
std::pair<std::string, std::string> dlp_pill_summary(std::string_view action,
                                                     const std::vector<std::string>& categories,
                                                     const chat_copy::ChatCopy& copy);

}  // namespace tarno::ui::chat::gate_labels
