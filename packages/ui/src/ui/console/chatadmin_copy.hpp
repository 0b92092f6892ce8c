#pragma once

// The console's chat settings texts that the workbench shows: the "Chat
// enabled" setting and the sixteen rollout features, same keys and order in
// every language.

#include <array>
#include <optional>
#include <string_view>

#include "ui/i18n/lang.hpp"

namespace tarno::ui::console::chatadmin_copy {

struct RolloutFeature {
  std::string_view key;
  std::string_view label;
  std::string_view description;
  bool operator==(const RolloutFeature&) const = default;
};

struct ChatAdminCopy {
  std::string_view chat_enabled;
  std::string_view chat_enabled_description;
  const std::array<RolloutFeature, 16>* rollout;
};

extern const std::array<RolloutFeature, 16> ROLLOUT_FEATURES_EN, ROLLOUT_FEATURES_FR,
    ROLLOUT_FEATURES_DE, ROLLOUT_FEATURES_ES, ROLLOUT_FEATURES_IT, ROLLOUT_FEATURES_PL,
    ROLLOUT_FEATURES_NL;
extern const ChatAdminCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<ChatAdminCopy> TABLE;

// The row of `key` in that language's table, else none.
std::optional<RolloutFeature> rollout_feature(i18n::Lang lang, std::string_view key);

}  // namespace tarno::ui::console::chatadmin_copy
