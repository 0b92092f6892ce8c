/*
 * Turns the composer's current inputs into a set of conditions, the first reason to refuse a Task,
 * and a key that identifies exactly what was reviewed. task_conditions gathers the facts once from
 * the cells and props; task_refusal and current_review_key then take that result, so they judge
 * the same environment and timing. The conditions point into the view's environments, so they must
 * not outlive them. The skill helpers, the limit texts and the budget line can also be called on
 * their own.
 */
#include "ui/chat/composer/task_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "api/records/environment_local_model.hpp"
#include "json/canonical_writer.hpp"
#include "json/white_space.hpp"
#include "ui/chat/availability.hpp"
#include "ui/chat/availability_copy.hpp"
#include "ui/chat/composer/task_check_copy.hpp"

namespace tarno::ui::chat {

namespace {

constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();

// Needs b to be zero or more, since kMaxI64 - b would itself overflow for a negative b. With a =
// kMaxI64 - 10 and b = 30000 the sum is capped at kMaxI64 instead of wrapping to a negative time.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  return a > kMaxI64 - b ? kMaxI64 : a + b;
}

bool blank(std::string_view text) {
  return json::trim_unicode_white_space(text).empty();
}

bool lists_compatible(const api::SelectableSkillView& skill, std::string_view key) {
  return std::ranges::any_of(
      skill.environments, [&](const auto& e) { return e.compatible && e.environment_id == key; });
}

bool is_station_local(std::string_view model) {
  return model.starts_with(api::kStationLocalModelPrefix);
}

}  // namespace

const api::EligibleEnvironmentView* matched_environment(
    std::span<const api::EligibleEnvironmentView> environments, std::string_view key) {
  // Null means both "cloud" and no match, so a caller that must tell them apart compares the key
  // itself, as task_conditions_without_limits does.
  if (key == api::kCloudEnvironment) return nullptr;
  for (const auto& environment : environments)
    if (api::environment_key(environment) == key) return &environment;
  return nullptr;
}

bool selection_supports_environment(std::span<const api::SelectableSkillView> skills,
                                    std::string_view key) {
  if (skills.empty()) return true;
  if (key == api::kCloudEnvironment) return false;
  return std::ranges::all_of(skills,
                             [&](const auto& skill) { return lists_compatible(skill, key); });
}

// Tries each listed environment against the whole selection. If one Skill lists e1 and e2 and
// another e2 and e3, e1 fails on the second Skill and e2 succeeds. A Skill with no compatible
// environment makes the result false.
bool skills_share_environment(std::span<const api::SelectableSkillView> skills) {
  if (skills.empty()) return true;
  for (const auto& skill : skills)
    for (const auto& e : skill.environments)
      if (e.compatible && selection_supports_environment(skills, e.environment_id)) return true;
  return false;
}

std::vector<std::string> required_task_capabilities(
    std::span<const api::SelectableSkillView> skills, std::string_view model) {
  std::vector<std::string> capabilities;
  for (const auto& skill : skills)
    capabilities.insert(capabilities.end(), skill.capabilities.begin(), skill.capabilities.end());
  if (is_station_local(model)) capabilities.emplace_back("model.local");
  // unique removes only neighboring repeats, so the sort has to come first.
  std::ranges::sort(capabilities);
  const auto repeats = std::ranges::unique(capabilities);
  capabilities.erase(repeats.begin(), repeats.end());
  return capabilities;
}

std::string contract_model(std::string_view selected_model) {
  return blank(selected_model) ? std::string(kAutoModel) : std::string(selected_model);
}

TaskContractControlDraft limits_draft(const ComposerCells& c) {
  return {c.limit_duration_minutes.read(), c.limit_actions.read(), c.limit_tokens.read(),
          c.limit_cost_units.read(), c.acceptance_statement.read()};
}

TaskConditions task_conditions(const ComposerView& view) {
  TaskConditions t = task_conditions_without_limits(view);
  // A default std::expected holds a value, so without this step task_refusal would take the limits
  // as valid. Pass it conditions from here, not from task_conditions_without_limits.
  t.limits = limits_draft(view.cells).validate();
  return t;
}

TaskConditions task_conditions_without_limits(const ComposerView& view) {
  const auto& c = view.cells;
  const std::string& key = c.environment_key.read();
  const auto& skills = c.selected_skills.read();
  TaskConditions t;
  t.environment = matched_environment(view.props.environments, key);
  const bool cloud = key == api::kCloudEnvironment;
  t.environment_schedulable =
      cloud || (t.environment && t.environment->station.active_availability.has_value());
  const auto& at = c.not_before_ms.read();
  // The lead is exclusive and the far end inclusive. With now_ms = 1000000, a start at 1030000 is
  // refused and 1030001 accepted. The next line may dereference the start because start_after_lead
  // is true only when one is set.
  t.start_after_lead = at && *at > saturating_add(view.now_ms, kEarliestStartLeadMs);
  t.start_in_range = t.start_after_lead && *at <= saturating_add(view.now_ms, kLatestStartAheadMs);
  t.missed_start_allowed = !(cloud && c.missed_start_policy.read() == "wait_for_next_window");
  // A Task that starts after review is ready whatever the schedule cells hold. For a scheduled
  // one, every condition must hold and no parsing may be under way.
  t.timing_ready = !c.schedule_later.read() ||
                   (t.environment_schedulable && view.scheduling_available && t.start_in_range &&
                    t.missed_start_allowed && !c.schedule_parsing.read());
  const std::string& model = view.props.selected_model.read();
  if (is_station_local(model)) {
    const auto local = t.environment ? api::station_local_model(t.environment->chamber)
                                     : std::optional<api::StationLocalModel>{};
    // Without a matched environment, "cloud" included, there is no local model to compare, so a
    // Station-local choice fails. Other models keep the default of true.
    t.local_model_ok = local && local->id == model;
  }
  t.skills_share_environment = skills_share_environment(skills);
  t.selection_fits_environment = selection_supports_environment(skills, key);
  return t;
}

std::optional<std::string> timing_review_text(const ComposerView& view,
                                              const TaskConditions& conditions) {
  const auto& c = view.cells;
  if (!c.schedule_later.read()) return std::nullopt;
  // An environment without an active policy also reads "cloud" here; the review key carries the
  // environment key separately, so the two still differ. For a policy, its revision and hash are
  // part of the text, so a changed policy changes the review key.
  std::string environment = "cloud";
  if (conditions.environment && conditions.environment->station.active_availability) {
    const auto& binding = *conditions.environment->station.active_availability;
    environment =
        fmt::format("{}:{}:{}", binding.station_id, binding.policy_revision, binding.policy_hash);
  }
  return fmt::format("{}:{}:{}:{}:{}", c.not_before_ms.read().value_or(0), c.start_window_ms.read(),
                     c.schedule_priority.read(), c.missed_start_policy.read(), environment);
}

// Sources and Skill pins are copied and sorted, so picking "b" then "a" gives the same key as "a"
// then "b". The limits go in as typed: "20" and "020" give different keys. Object keys are written
// in byte order at both levels, the order canonical JSON needs; a new one has to go in its sorted
// place.
std::string task_review_key(std::string_view content, std::string_view environment_key,
                            std::string_view model, std::span<const std::string> source_ids,
                            std::span<const api::SelectableSkillView> skills,
                            const std::optional<std::string>& timing_text,
                            const TaskContractControlDraft& limits) {
  std::vector<std::string> sources(source_ids.begin(), source_ids.end());
  std::ranges::sort(sources);
  std::vector<std::string> pins;
  pins.reserve(skills.size());
  for (const auto& skill : skills)
    pins.push_back(fmt::format("{}:{}", skill.version_id, skill.content_hash));
  std::ranges::sort(pins);

  json::CanonicalWriter w;
  w.begin_object();
  w.key("content");
  w.string(json::trim_unicode_white_space(content));
  w.key("contract_controls");
  w.begin_object();
  w.key("acceptance_criterion");
  w.string(limits.acceptance_criterion);
  w.key("max_actions");
  w.string(limits.max_actions);
  w.key("max_cost_units");
  w.string(limits.max_cost_units);
  w.key("max_duration_minutes");
  w.string(limits.max_duration_minutes);
  w.key("max_tokens");
  w.string(limits.max_tokens);
  w.end_object();
  w.key("environment");
  w.string(environment_key);
  w.key("model");
  w.string(model);
  w.key("skills");
  w.begin_array();
  for (const auto& pin : pins) w.string(pin);
  w.end_array();
  w.key("sources");
  w.begin_array();
  for (const auto& id : sources) w.string(id);
  w.end_array();
  w.key("timing");
  if (timing_text)
    w.string(*timing_text);
  else
    w.null();
  w.end_object();
  // A written key is at least an object, so the empty string can't equal one.
  if (w.failed()) return {};
  return w.take();
}

std::string current_review_key(const ComposerView& view, const TaskConditions& conditions) {
  const auto& c = view.cells;
  return task_review_key(c.message_text.read(), c.environment_key.read(),
                         contract_model(view.props.selected_model.read()),
                         c.selected_source_ids.read(), c.selected_skills.read(),
                         timing_review_text(view, conditions), limits_draft(c));
}

std::optional<TaskRefusal> task_refusal(const ComposerView& view,
                                        const TaskConditions& conditions) {
  const auto& copy = i18n::copy_for(view.lang, task_check_copy::TABLE);
  const auto& c = view.cells;
  if (!view.tasks_available)
    return TaskRefusal{
        std::string(i18n::copy_for(view.lang, availability::TABLE)[availability::tasks_off_text])};
  // The true marks the limit fields; the other refusals leave it false.
  if (!conditions.limits)
    return TaskRefusal{std::string(limit_message(view.lang, conditions.limits.error())), true};
  if (!conditions.local_model_ok) return TaskRefusal{std::string(copy.local_model_elsewhere)};
  if (c.schedule_later.read()) {
    // A missing policy outranks a bad time: a start 10 seconds away in an environment that can't
    // be scheduled reports the policy, since no other time would help there.
    const bool policy = conditions.environment_schedulable;
    if (!conditions.start_after_lead || !policy)
      return TaskRefusal{
          std::string(policy ? copy.choose_exact_time : copy.no_availability_policy)};
    if (!conditions.timing_ready) return TaskRefusal{std::string(copy.choose_exact_time)};
  }
  if (!conditions.selection_fits_environment)
    return TaskRefusal{std::string(copy.choose_compatible_environment)};
  return std::nullopt;
}

// The index is not range-checked, so TaskLimitError must stay in step with the five messages. The
// view points at a literal and needs no owner.
std::string_view limit_message(i18n::Lang lang, TaskLimitError error) {
  return i18n::copy_for(lang, task_check_copy::TABLE)
      .limit_messages[static_cast<std::size_t>(error)];
}

// Whole-number division turns 900000 ms into 15 minutes and drops any part of a minute. An absent
// token or cost ceiling prints not_set, never 0.
std::string budget_summary(i18n::Lang lang,
                           const std::expected<TaskContractControls, TaskLimitError>& limits) {
  const auto& copy = i18n::copy_for(lang, task_check_copy::TABLE);
  if (!limits) return std::string(copy.incomplete_limits);
  const std::string tokens =
      limits->max_tokens ? std::to_string(*limits->max_tokens) : std::string(copy.not_set);
  const std::string cost =
      limits->max_cost_microunits
          ? fmt::format("{} {}", format_cost_units(*limits->max_cost_microunits),
                        copy.billing_units)
          : std::string(copy.not_set);
  return fmt::format("{} {} · {} {} · {}: {} · {}: {}", limits->max_duration_ms / 60'000,
                     copy.minutes, limits->max_actions, copy.actions, copy.token_ceiling, tokens,
                     copy.cost_ceiling, cost);
}

}  // namespace tarno::ui::chat
