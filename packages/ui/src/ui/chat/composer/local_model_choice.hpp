#pragma once

// The Station-local model the composer offers its picker while a Task is
// prepared: the one the chosen environment's Chamber runs, when it runs one.

#include <optional>
#include <span>
#include <string_view>

#include "api/records/environment.hpp"
#include "ui/chat/model_picker/model_picker.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

std::optional<LocalModelChoice> local_model_choice(
    std::span<const api::EligibleEnvironmentView> environments, std::string_view environment_key,
    i18n::Lang lang);

}  // namespace tarno::ui::chat
