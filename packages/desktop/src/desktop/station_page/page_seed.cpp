/*
 * Translates the stored configuration into the setup form's starting values in two steps. The
 * first step gathers plain values into a seed, filling gaps with defaults, and the second wraps
 * them in the signals that the form edits. Lists become line-separated text and minutes become
 * clock text on the way, the reverse of what the form's parsers do on confirmation.
 */
#include "desktop/station_page/page_seed.hpp"

#include "station/runner/pairing.hpp"

namespace tarno::desktop::station_page {

ModelTexts model_texts(const std::optional<LocalModelConfig>& model) {
  if (!model)
    return {std::string(kDefaultModelEndpoint), "", "", std::string(kDefaultContextTokens),
            std::string(kDefaultOutputTokens)};
  return {model->endpoint, model->model_id, model->model_digest,
          std::to_string(model->context_tokens), std::to_string(model->output_tokens)};
}

// Puts a newline between entries and none at the end, so {"a", "b"} gives "a\nb" and an empty list
// gives an empty string.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) joined += (i == 0 ? "" : "\n") + lines[i];
  return joined;
}

PageSeed page_seed(const station::LocalConfig& config) {
  PageSeed seed;
  seed.station_name = config.station_name ? *config.station_name : station::default_runner_name();
  seed.saved = station::reviewed_chambers(config.chambers);
  // The form edits a copy of the first saved Chamber under its own id, so putting it back replaces
  // that entry. The fresh id in the other branch matches nothing saved, so that Chamber is
  // appended instead.
  if (!seed.saved.empty()) {
    seed.chamber = seed.saved.front();
  } else {
    seed.chamber.id = core::ChamberId::new_v4();
    seed.chamber.data_egress = core::DataEgressMode::Standard;
  }
  seed.sharing_mode = config.sharing_mode;
  seed.shared_user_ids = config.shared_user_ids;
  seed.owner_user_id = config.owner_user_id;
  seed.managed_service_chosen =
      std::holds_alternative<LocalAvailability::ManagedService>(config.availability.value);
  using enum AvailabilityWeekday;
  // These weekdays stay in place when there is no schedule, or when a stored schedule has no
  // windows.
  seed.schedule_days = {Monday, Tuesday, Wednesday, Thursday, Friday};
  if (const auto* scheduled =
          std::get_if<LocalAvailability::Scheduled>(&config.availability.value)) {
    seed.schedule_enabled = true;
    seed.schedule_timezone = scheduled->timezone;
    if (!scheduled->windows.empty()) {
      seed.schedule_days.clear();
      for (const auto& window : scheduled->windows) seed.schedule_days.push_back(window.start_day);
      // The form has a single start and end for all days, so the first window's times stand for
      // the schedule.
      const auto& first = scheduled->windows.front();
      seed.schedule_start = format_local_minute(first.start_minute);
      // The remainder wraps a window that runs past midnight: a start of 1320 (22:00) plus 600
      // minutes is 1920, which becomes 480, or "08:00".
      seed.schedule_end = format_local_minute((first.start_minute + first.duration_minutes) % 1440);
    }
  }
  return seed;
}

SetupCells make_cells(const PageSeed& seed) {
  const auto& first = seed.chamber;
  const auto flags = capability_flags(first.capabilities);
  const auto model = model_texts(first.local_model);
  // The values are matched to the cells by position, so their order must follow the declaration of
  // SetupCells. Swapping two neighbours of the same type would still compile.
  return SetupCells{
      Signal(SetupStep::Name),
      Signal(seed.station_name),
      Signal(first.id),
      Signal(first.name),
      Signal(first.paused),
      Signal(first.workspace_roots),
      Signal(first.workspace_roots.size() > 1),
      Signal(seed.saved),
      Signal(flags.read),
      Signal(flags.write),
      Signal(flags.host_shell),
      Signal(flags.sandbox_shell),
      Signal(flags.browser),
      Signal(flags.observe),
      Signal(flags.control),
      Signal(flags.local_model),
      Signal(model.endpoint),
      Signal(model.model_id),
      Signal(model.digest),
      Signal(model.context),
      Signal(model.output),
      Signal(first.local_model),
      Signal(join_lines(first.browser_origins)),
      Signal(first.browser_origins),
      Signal(join_lines(first.application_scope)),
      Signal(first.data_egress),
      Signal(seed.sharing_mode),
      Signal(seed.shared_user_ids),
      Signal(seed.schedule_enabled),
      Signal(seed.schedule_timezone),
      Signal(seed.schedule_days),
      Signal(seed.schedule_start),
      Signal(seed.schedule_end),
  };
}

}  // namespace tarno::desktop::station_page
