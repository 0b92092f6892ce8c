/*
 * Builds the picker entry for a local model from the Chamber of the environment whose key is
 * chosen. There is no entry when the key matches no environment or its Chamber has no local model.
 */
#include "ui/chat/composer/local_model_choice.hpp"

#include <fmt/format.h>

#include "api/records/environment_local_model.hpp"
#include "ui/chat/composer/composer_copy.hpp"
#include "ui/chat/composer/task_checks.hpp"

namespace tarno::ui::chat {

std::optional<LocalModelChoice> local_model_choice(
    std::span<const api::EligibleEnvironmentView> environments, std::string_view environment_key,
    i18n::Lang lang) {
  const auto* environment = matched_environment(environments, environment_key);
  if (!environment) return std::nullopt;
  const auto local = api::station_local_model(environment->chamber);
  if (!local) return std::nullopt;
  const auto& copy = i18n::copy_for(lang, composer_copy::TABLE);
  // Held as a view so that taking the prefix copies nothing; a digest shorter than 12 characters
  // is shown whole, since substr clamps the length.
  const std::string_view digest = local->model_digest;
  return LocalModelChoice{
      .id = local->id,
      .label = fmt::format("{} · {}", copy.local_model, local->model_id),
      .description = std::string(copy.local_model_description),
      .detail = fmt::format("sha256:{}… · {} ctx", digest.substr(0, 12), local->context_tokens),
  };
}

}  // namespace tarno::ui::chat
