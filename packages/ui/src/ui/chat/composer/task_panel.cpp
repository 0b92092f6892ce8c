/*
 * Renders the composer's Task panel from a ComposerView. task_panel works out the Task's
 * conditions, makes the selection callbacks and lays out the sections; the handlers write to the
 * view's cells, and the sections read those cells to draw the new state. Limits follow a path of
 * their own: the inputs store raw text, and limits_part and summary_part each turn it into a
 * LimitsCheck through validate(). Scheduling depends on the environment too, so the environment
 * callback and schedule_fields must agree on which missed-start policies the cloud allows.
 */
#include "ui/chat/composer/task_panel.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "reactive/hooks.hpp"
#include "ui/chat/availability.hpp"
#include "ui/chat/availability_copy.hpp"
#include "ui/chat/composer/earliest_start.hpp"
#include "ui/chat/composer/reliability_card.hpp"
#include "ui/chat/composer/reliability_copy.hpp"
#include "ui/chat/composer/skill_choice_row.hpp"
#include "ui/chat/composer/source_row.hpp"
#include "ui/chat/composer/task_check_copy.hpp"
#include "ui/chat/composer/task_checks.hpp"
#include "ui/chat/composer/task_environment_select.hpp"
#include "ui/chat/composer/task_panel_copy.hpp"
#include "ui/chat/composer/timing_copy.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/console/console_link.hpp"
#include "ui/console/search_select.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
using console::SearchOption;

namespace {

// Serves as the option's value in schedule_fields and as the value the environment callback looks
// for, so both sides must use this one constant.
constexpr std::string_view kWaitForNextWindow = "wait_for_next_window";

// Holds references into the copy tables, not copies of the text. Build it with texts_for during a
// render and pass it down; limits_part and summary_part look it up again from view.lang instead of
// receiving it.
struct TaskPanelTexts {
  const task_panel_copy::TaskPanelCopy& task;
  const task_check_copy::TaskCheckCopy& check;
  const timing_copy::TimingCopy& timing;
  const reliability_copy::ReliabilityCopy& reliability;
};

// The panel's selection callbacks, stable across renders.
struct Handlers {
  Callback<std::string> environment;
  Callback<std::string> start_window;
  Callback<std::string> priority;
  Callback<std::string> missed_start;
};

std::string str(std::string_view text) {
  return std::string(text);
}

// The caller picks the role by urgency: "alert" interrupts a screen reader at once, "status" waits
// until it is idle.
Node inline_error(std::string_view role, std::string message) {
  return h("p").cls("chat-task-inline-error").attr("role", str(role)).child(std::move(message));
}

// Shows one status line at most, with loading ahead of an error and an error ahead of "no
// evidence". The cards don't depend on that line: whatever advisory_recommendations returns is
// drawn, even while loading or after an error.
Node reliability_section(const ComposerView& view, const TaskPanelTexts& t) {
  const auto& copy = t.reliability;
  const auto& loaded = view.recommendations;
  const auto used = api::advisory_recommendations(loaded.items);
  Node status;
  if (loaded.loading) {
    status = h("p")
                 .cls("chat-reliability-status")
                 .attr("role", "status")
                 .attr("aria-live", "polite")
                 .child(str(copy.loading));
  } else if (loaded.error) {
    status = h("p")
                 .cls("chat-reliability-status error")
                 .attr("role", "alert")
                 .child(str(copy.unavailable));
  } else if (used.empty()) {
    status = h("p").cls("chat-reliability-status").child(str(copy.no_evidence));
  }
  std::vector<Node> cards;
  cards.reserve(used.size());
  for (const auto& recommendation : used)
    cards.push_back(ReliabilityCard({.recommendation = recommendation,
                                     .selected_skills = view.cells.selected_skills(),
                                     .environment_key = view.cells.environment_key,
                                     .task_error = view.cells.task_error,
                                     .lang = view.lang,
                                     .locked = view.task_locked}));
  Node footer;
  // The guard is needed because front() on an empty list is undefined. The version shown is that
  // of the first recommendation.
  if (!used.empty())
    footer = h("footer").child(fmt::format("{} · v{}", copy.last_30_days,
                                           used.front().reliability.threshold_policy_version));
  return h("details")
      .cls("chat-reliability-compare")
      .children({
          h("summary").children({h("span").child(str(copy.verified_reliability)),
                                 h("small").child(str(copy.advisory_only))}),
          h("p").child(str(copy.intro)),
          status,
          h("div").cls("chat-reliability-grid").children(std::move(cards)),
          footer,
      });
}

// The range here only guides the browser; the cell receives the raw text and validate() decides.
// Keep each max equal to the upper bound in validate(), or the field and the check will disagree:
// 10080 minutes, 1000 actions and 10000000 tokens.
El number_input(std::string name, std::string max) {
  return h("input")
      .attr("type", "number")
      .attr("name", std::move(name))
      .attr("min", "1")
      .attr("step", "1")
      .attr("inputmode", "numeric")
      .attr("autocomplete", "off")
      .attr("max", std::move(max));
}

// One limits input, a component of its own: a text cell typed as is, marked when the last
// preparation found the limits invalid and this field still fails first. A key in it renders
// this control again, not the fieldset around it.
struct LimitInputProps {
  // Selects the element to draw, and is also compared with the check's error to decide whether
  // this field is marked.
  TaskLimitError kind;
  // The signal itself, not its text: limit_input reads it, so the fieldset can build these props
  // without reading what was typed.
  Signal<std::string> cell;
  Signal<std::optional<std::string>> task_error;
  // Worked out by limits_fieldset, which sees all five limits; a single field can't tell whether
  // an earlier one failed first.
  bool invalid = false;
  bool locked = false;
  std::string placeholder;  // the acceptance statement's
  bool operator==(const LimitInputProps&) const = default;
};

// Only the duration and action fields are marked required here, since validate() takes a blank
// token or cost field as "no ceiling". The acceptance statement leaves the switch and gets the
// textarea at the end.
El limit_element(TaskLimitError kind, const std::string& placeholder) {
  switch (kind) {
    case TaskLimitError::InvalidDuration:
      return number_input("task_max_duration_minutes", "10080").flag("required", true);
    case TaskLimitError::InvalidActions:
      return number_input("task_max_actions", "1000").flag("required", true);
    case TaskLimitError::InvalidTokens:
      return number_input("task_max_tokens", "10000000");
    case TaskLimitError::InvalidCost:
      // A text field, because the cost is a decimal that must reach read_cost as typed. The
      // pattern follows read_cost: "3", "3." and "0.000001" match, while ".5" and a seventh
      // decimal don't. Blank is left to validate(), which allows it.
      return h("input")
          .attr("type", "text")
          .attr("name", "task_max_cost_units")
          .attr("inputmode", "decimal")
          .attr("pattern", "[0-9]+([.][0-9]{0,6})?")
          .attr("autocomplete", "off")
          .attr("aria-describedby", "chat-task-cost-note");
    case TaskLimitError::InvalidAcceptance:
      break;
  }
  // The browser counts UTF-16 units and validate() counts code points after trimming, so typing
  // within this maximum can't exceed the 500 of the check. An emoji outside the basic plane takes
  // two here and one there.
  return h("textarea")
      .attr("name", "task_acceptance_criterion")
      .attr("rows", "2")
      .attr("aria-describedby", "chat-task-acceptance-note")
      .attr("maxlength", "500")
      .attr("placeholder", placeholder);
}

// Reading p.cell() here is what ties the typed text to this small component; reading it in the
// fieldset would render the whole group on each key.
Node limit_input(Scope&, const LimitInputProps& p) {
  return limit_element(p.kind, p.placeholder)
      .flag("disabled", p.locked)
      .value(p.cell())
      .attr("aria-invalid", p.invalid ? "true" : "false")
      .on_input([cell = p.cell, task_error = p.task_error](const Event& e) {
        // The text is stored unchecked, so a half-typed value such as "1." stays as it is. The
        // task error is dropped with it because it was about the earlier input.
        cell.set(e.value);
        task_error.set(std::nullopt);
      });
}

using LimitsCheck = std::expected<TaskContractControls, TaskLimitError>;

// The braces fill TaskPanelTexts by position, so a new copy record must be added at the same place
// in the struct and here.
TaskPanelTexts texts_for(i18n::Lang lang) {
  return {i18n::copy_for(lang, task_panel_copy::TABLE),
          i18n::copy_for(lang, task_check_copy::TABLE), i18n::copy_for(lang, timing_copy::TABLE),
          i18n::copy_for(lang, reliability_copy::TABLE)};
}

// Expects limits to hold either the real result of the check or, while errors are hidden, a
// default value that counts as success. It takes nothing but the error from it; the numbers inside
// are not shown.
Node limits_fieldset(const ComposerView& view, const LimitsCheck& limits, const TaskPanelTexts& t) {
  const auto& c = view.cells;
  // One field is marked at a time, because validate() stops at its first failure. With duration
  // "0" and actions "5000" only the duration is marked; once it reads "60", the mark moves to the
  // actions. The test also guards every limits.error() below, which is undefined on a result that
  // holds a value.
  const bool marking = c.show_limit_errors() && !limits.has_value();
  const auto control = [&](TaskLimitError kind, Signal<std::string> cell,
                           std::string placeholder = {}) {
    return component(limit_input,
                     LimitInputProps{kind, cell, c.task_error, marking && limits.error() == kind,
                                     view.task_locked, std::move(placeholder)});
  };
  const auto optional_label = [&](std::string_view label) {
    return fmt::format("{} ({})", label, t.task.optional);
  };

  // Each label encloses its control, which ties the two together without an id. The notes do need
  // ids, because limit_element points to them by name through aria-describedby.
  auto grid =
      h("div")
          .cls("chat-task-limits-grid")
          .children({
              h("label").children({
                  h("span").child(str(t.check.maximum_duration)),
                  h("span")
                      .cls("chat-task-number-field")
                      .children({
                          control(TaskLimitError::InvalidDuration, c.limit_duration_minutes),
                          h("small").child(str(t.check.minutes)),
                      }),
              }),
              h("label").children({
                  h("span").child(str(t.check.action_ceiling)),
                  h("span")
                      .cls("chat-task-number-field")
                      .children({
                          control(TaskLimitError::InvalidActions, c.limit_actions),
                          h("small").child(str(t.check.actions)),
                      }),
              }),
              h("label").children({
                  h("span").child(optional_label(t.check.token_ceiling)),
                  control(TaskLimitError::InvalidTokens, c.limit_tokens),
              }),
              h("label").children({
                  h("span").child(optional_label(t.check.cost_ceiling)),
                  h("span")
                      .cls("chat-task-number-field")
                      .children({
                          control(TaskLimitError::InvalidCost, c.limit_cost_units),
                          h("small").child(str(t.check.billing_units)),
                      }),
              }),
              h("label")
                  .cls("chat-task-acceptance")
                  .children({
                      h("span").child(str(t.task.acceptance)),
                      control(TaskLimitError::InvalidAcceptance, c.acceptance_statement,
                              str(t.task.acceptance_placeholder)),
                      h("small").id("chat-task-acceptance-note").child(str(t.task.acceptance_note)),
                  }),
          });

  // Stays an empty node unless a field is marked, so the message and the mark appear and vanish
  // together.
  Node error;
  if (marking)
    error = h("p")
                .cls("chat-task-inline-error")
                .id("chat-task-contract-error")
                .attr("role", "alert")
                .child(str(limit_message(view.lang, limits.error())));
  return h("fieldset")
      .cls("chat-task-limits")
      .attr("aria-describedby", "chat-task-limits-note")
      .children({
          h("legend").child(str(t.task.task_limits)),
          h("p").id("chat-task-limits-note").child(str(t.task.limits_note)),
          std::move(grid),
          h("p")
              .id("chat-task-cost-note")
              .cls("chat-task-limits-footnote")
              .child(str(t.task.cost_note)),
          error,
      });
}

Node summary_item(std::string_view label, std::string value) {
  return h("span").children({h("strong").child(str(label)), text(std::move(value))});
}

// Takes the check's result whole, failure included, and leaves the wording of the budget to
// budget_summary. A count of zero is replaced by its own phrase instead of being printed as "0".
Node summary(const ComposerView& view, const LimitsCheck& limits, const TaskPanelTexts& t) {
  const auto count = [](std::size_t n, std::string_view selected, std::string_view none) {
    return n > 0 ? fmt::format("{} {}", n, selected) : str(none);
  };
  return h("div")
      .cls("chat-task-summary")
      .children({
          summary_item(t.task.skills, count(view.cells.selected_skills().size(),
                                            t.task.skills_selected, t.task.no_skills)),
          summary_item(t.task.sources, count(view.cells.selected_source_ids().size(),
                                             t.task.sources_selected, t.task.no_sources)),
          summary_item(t.task.budget, budget_summary(view.lang, limits)),
      });
}

// Explains which settings keep scheduling off. Its id is what the disabled "later" radio in
// timing_fieldset refers to, so the two strings must stay equal.
Node scheduling_unavailable(const ComposerView& view) {
  const auto& copy = i18n::copy_for(view.lang, availability::TABLE);
  const auto missing = availability::missing_feature_keys(view.flags, "scheduled_passages");
  // The singular heading also covers an empty list; two or more missing features take the plural.
  std::vector<Node> keys{
      text(fmt::format("{}: ", missing.size() < 2 ? copy[availability::required_setting]
                                                  : copy[availability::required_settings]))};
  // The separator goes before each name but the first, so two names read "A, B" with nothing
  // trailing.
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) keys.push_back(text(", "));
    keys.push_back(h("b").child(availability::feature_requirement(view.lang, missing[i]).label));
  }
  // The settings link is offered to administrators only; other members get a plain hint in its
  // place.
  Node next = view.is_admin ? console::ConsoleLink("/console/chat", "chat-task-unavailable-link",
                                                   str(copy[availability::open_chat_settings]))
                            : text(str(copy[availability::member_hint]));
  return h("div")
      .id("chat-schedule-unavailable-help")
      .cls("chat-task-option-unavailable")
      .attr("role", "note")
      .children({
          h("strong").child(str(copy[availability::not_available])),
          h("span").child(str(copy[availability::setting_description])),
          h("small").children(std::move(keys)),
          next,
      });
}

Node schedule_select(std::string_view label, console::SearchSelectProps props) {
  return h("div")
      .cls("chat-task-schedule-field")
      .children({
          h("span").child(str(label)),
          console::SearchSelect(std::move(props)),
      });
}

// Gathers what the schedule selects have in common, above all the lock: a select built without
// this helper would have to set disabled from task_locked itself. The label doubles as placeholder
// and accessible name because the visible caption is a plain span, not a label element.
console::SearchSelectProps select_props(const ComposerView& view, std::string name,
                                        std::string value, std::string_view label,
                                        std::vector<SearchOption> options,
                                        Callback<std::string> on_select) {
  console::SearchSelectProps p;
  p.name = std::move(name);
  p.value = std::move(value);
  p.options = std::move(options);
  p.aria_label = str(label);
  p.placeholder = str(label);
  p.disabled = view.task_locked;
  p.on_select = std::move(on_select);
  return p;
}

// Draws the start time, window, priority and missed-start policy, then at most one error. The
// scope is needed by earliest_start_input, which the change handler calls later, so cx has to
// outlive this call.
Node schedule_fields(Scope& cx, const ComposerView& view, const TaskConditions& conditions,
                     const TaskPanelTexts& t, const Handlers& on) {
  const auto& c = view.cells;
  const auto& tc = t.timing;
  const std::string& zone = c.schedule_time_zone();
  std::string note = str(tc.local_time_note);
  // The zone is added only when it is known; otherwise the note would end in empty brackets.
  if (!zone.empty()) note += fmt::format(" ({})", zone);

  auto wait = SearchOption::make(str(kWaitForNextWindow), str(tc.wait_for_next_window));
  // Goes with the environment callback in task_panel, which resets this policy to "expire" on a
  // move to the cloud. Without both, a cloud Task could keep a policy that its own list shows as
  // disabled.
  wait.disabled = c.environment_key() == api::kCloudEnvironment;
  auto missed =
      select_props(view, "task_missed_start", c.missed_start_policy(), tc.missed_start,
                   {SearchOption::make("expire", str(tc.expire)),
                    SearchOption::make("require_review", str(tc.require_review)), std::move(wait)},
                   on.missed_start);

  // A copy for the change handler, which runs after this function has returned and so must not
  // hold the reference into view.
  auto cells = c;
  // One text for two uses: it is handed to earliest_start_input with each change and shown below
  // when the start is out of range.
  const std::string refusal = str(t.check.choose_exact_time);
  // The start windows are milliseconds written as text, 900000 being 15 minutes. They must match
  // std::to_string of the stored number for the current choice to be found, and parse_start_window
  // turns the picked one back into a number.
  auto fields =
      h("div")
          .cls("chat-task-schedule-fields")
          .children({
              h("label").children({
                  h("span").child(str(tc.earliest_start)),
                  h("input")
                      .attr("type", "datetime-local")
                      .attr("name", "task_schedule_at")
                      .attr("aria-describedby", "chat-task-schedule-time-note")
                      .value(c.schedule_local_text())
                      .flag("disabled", view.task_locked)
                      .on_change([&cx, cells, refusal](const Event& e) {
                        earliest_start_input(cx, cells, e.value, refusal);
                      }),
                  h("small").id("chat-task-schedule-time-note").child(std::move(note)),
              }),
              schedule_select(tc.start_within,
                              select_props(view, "task_start_window",
                                           std::to_string(c.start_window_ms()), tc.start_within,
                                           {SearchOption::make("900000", "15 min"),
                                            SearchOption::make("3600000", "1 h"),
                                            SearchOption::make("14400000", "4 h")},
                                           on.start_window)),
              schedule_select(
                  tc.priority,
                  select_props(view, "task_priority", c.schedule_priority(), tc.priority,
                               {SearchOption::make("background", str(tc.background)),
                                SearchOption::make("normal", str(tc.normal)),
                                SearchOption::make("urgent", str(tc.urgent))},
                               on.priority)),
              h("div")
                  .cls("chat-task-schedule-field chat-task-schedule-missed")
                  .children({
                      h("span").child(str(tc.missed_start)),
                      console::SearchSelect(std::move(missed)),
                  }),
          });

  // The order matters. An environment that can't be scheduled comes first, since no start time
  // would help; then the stored message about the time; last the range. The range error waits
  // until there is text and no check is running, so an untouched or still unread field shows no
  // error.
  Node error;
  if (!conditions.environment_schedulable)
    error = inline_error("alert", str(t.check.no_availability_policy));
  else if (const auto& message = c.schedule_error())
    error = inline_error("alert", *message);
  else if (!conditions.start_in_range && !c.schedule_local_text().empty() && !c.schedule_parsing())
    error = inline_error("alert", refusal);
  return fragment({std::move(fields), error});
}

// The shared name makes the radios one group, so the browser lets only one be chosen. described_by
// is given only when there is a note on the page to point to.
Node timing_choice(bool chosen, bool disabled, std::optional<std::string> described_by,
                   std::string_view title, std::string_view detail, EventHandler on_change) {
  return h("label")
      .cls(chosen ? "selected" : "")
      .children({
          h("input")
              .attr("type", "radio")
              .attr("name", "task_timing")
              .checked(chosen)
              .flag("disabled", disabled)
              .attr("aria-describedby", std::move(described_by))
              .on_change(std::move(on_change)),
          h("span").children({h("strong").child(str(title)), h("small").child(str(detail))}),
      });
}

// The "later" choice is disabled without scheduling, but the first one stays open unless the Task
// is locked. A Task already set to start later can therefore still be turned back.
Node timing_fieldset(Scope& cx, const ComposerView& view, const TaskConditions& conditions,
                     const TaskPanelTexts& t, const Handlers& on) {
  const auto& c = view.cells;
  const bool later = c.schedule_later();
  auto cells = c;
  return h("fieldset")
      .cls("chat-task-timing")
      .children({
          h("legend").child(str(t.timing.timing)),
          h("div")
              .cls("chat-task-timing-choices")
              .children({
                  timing_choice(!later, view.task_locked, std::nullopt, t.timing.start_after_review,
                                t.timing.start_after_review_detail,
                                [cells](const Event&) {
                                  // The schedule's message is cleared because it no longer
                                  // applies, while the typed time and the other schedule cells are
                                  // kept, so choosing "later" again brings them back.
                                  cells.schedule_later.set(false);
                                  cells.schedule_error.set(std::nullopt);
                                  cells.task_error.set(std::nullopt);
                                }),
                  timing_choice(later, !view.scheduling_available || view.task_locked,
                                view.scheduling_available
                                    ? std::nullopt
                                    : std::optional<std::string>("chat-schedule-unavailable-help"),
                                t.timing.schedule_for_later, t.timing.schedule_for_later_detail,
                                [cells](const Event&) {
                                  // Leaves schedule_error alone; only the general task error,
                                  // which was about the earlier timing, is dropped.
                                  cells.schedule_later.set(true);
                                  cells.task_error.set(std::nullopt);
                                }),
              }),
          when(!view.scheduling_available, scheduling_unavailable(view)),
          when(later, schedule_fields(cx, view, conditions, t, on)),
      });
}

Node skill_picker(const ComposerView& view, const TaskPanelTexts& t) {
  const auto& selected = view.cells.selected_skills();
  // An empty list alone doesn't hide the picker: it goes only when nothing is selected either. The
  // rows themselves come from the loaded list.
  if (view.skills.items.empty() && selected.empty()) return {};
  std::vector<Node> rows;
  rows.reserve(view.skills.items.size());
  for (const auto& skill : view.skills.items)
    rows.push_back(SkillChoiceRow({.skill = skill,
                                   .selected = selected,
                                   .environment_key = view.cells.environment_key(),
                                   .lang = view.lang,
                                   .locked = view.task_locked,
                                   .selected_skills = view.cells.selected_skills,
                                   .task_error = view.cells.task_error}));
  return h("details")
      .cls("chat-skill-picker")
      .children({
          h("summary").child(str(t.task.select_skills)),
          h("div").cls("chat-skill-list").children(std::move(rows)),
      });
}

// Gives one note at most. Skills that share no environment are reported first and as an alert,
// since no choice in the environment picker can settle that. A mere mismatch with the current
// environment gets the milder "status", because picking another one resolves it.
Node skill_note(const ComposerView& view, const TaskConditions& conditions,
                const TaskPanelTexts& t) {
  if (view.cells.selected_skills().empty()) return {};
  if (!conditions.skills_share_environment)
    return inline_error("alert", str(t.task.skills_no_common_environment));
  if (!conditions.selection_fits_environment)
    return inline_error("status", str(t.check.choose_compatible_environment));
  return {};
}

Node source_picker(const ComposerView& view, const TaskPanelTexts& t) {
  // Without documents there is no picker at all, rather than an empty list to open.
  if (view.props.knowledge.empty()) return {};
  std::vector<Node> rows;
  rows.reserve(view.props.knowledge.size());
  for (const auto& document : view.props.knowledge)
    rows.push_back(
        SourceRow({.document = document, .selected_sources = view.cells.selected_source_ids}));
  return h("details")
      .cls("chat-source-picker")
      .children({
          h("summary").child(str(t.task.sources)),
          h("div").cls("chat-source-list").children(std::move(rows)),
      });
}

// The two parts that read the five limit cells, each a component of its own: a key in a limit
// renders these again and nothing else of the panel.
Node limits_part(Scope&, const ComposerView& view) {
  // The check is read only while its errors show: otherwise a key renders its own field only.
  const auto& c = view.cells;
  // A default LimitsCheck holds a value, so limits_fieldset marks nothing. Its zero limits were
  // never checked and must not be used as numbers.
  return limits_fieldset(view, c.show_limit_errors() ? limits_draft(c).validate() : LimitsCheck{},
                         texts_for(view.lang));
}

// Validates on every render, unlike limits_part, because the budget line has to follow the typed
// limits whether or not errors are showing.
Node summary_part(Scope&, const ComposerView& view) {
  return summary(view, limits_draft(view.cells).validate(), texts_for(view.lang));
}

}  // namespace

// Reads the whole text as one unsigned number or refuses it. from_chars takes no "+", so a single
// one is removed first: "+900000" gives 900000, while "++900000" fails at the digit test.
std::optional<std::uint64_t> parse_start_window(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first non-digit, so the end must be compared as well or
  // "15min" would pass as 15. A number beyond 64 bits is caught by ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Node task_panel(Scope& cx, const ComposerView& view) {
  const TaskPanelTexts t = texts_for(view.lang);
  const auto& c = view.cells;
  // Leaves the limits out on purpose: a condition that read the limit cells here would render the
  // whole panel on every key typed in a limit.
  const auto conditions = task_conditions_without_limits(view);

  // The lambdas hold their own copy of the cells, since they are called long after this render's
  // view is gone.
  const Handlers on{
      .environment = use_callback<std::string>(
          cx,
          [c](std::string key) {
            // The policy is changed before the key, so the cloud is never stored together with the
            // waiting policy. The key is compared before it is moved from, and peek reads the
            // policy without making anything depend on it.
            if (key == api::kCloudEnvironment && c.missed_start_policy.peek() == kWaitForNextWindow)
              c.missed_start_policy.set("expire");
            c.environment_key.set(std::move(key));
            c.task_error.set(std::nullopt);
          }),
      .start_window = use_callback<std::string>(cx,
                                                [c](std::string value) {
                                                  // Text that can't be read leaves the stored window
                                                  // as it was.
                                                  if (const auto ms = parse_start_window(value))
                                                    c.start_window_ms.set(*ms);
                                                }),
      .priority = use_callback<std::string>(
          cx, [c](std::string value) { c.schedule_priority.set(std::move(value)); }),
      .missed_start = use_callback<std::string>(
          cx, [c](std::string value) { c.missed_start_policy.set(std::move(value)); }),
  };

  // A check still marked running when the panel appears was started by an
  // earlier panel whose answer can no longer arrive: ask again.
  use_effect(cx, deps(0), [&cx, c, refusal = str(t.check.choose_exact_time)] {
    // The constant dependency keeps this from running again on later renders, and peek keeps it
    // from following the cells; later changes go through the input's own handler.
    if (c.schedule_parsing.peek())
      earliest_start_input(cx, c, c.schedule_local_text.peek(), refusal);
  });

  // A failed load is reported beside the picker, not instead of it, so Skills already in the list
  // can still be shown.
  Node skills_error;
  if (view.skills.error)
    skills_error =
        inline_error("alert", fmt::format("{}: {}", t.task.skills_load_failed, *view.skills.error));
  Node local_model_note;
  if (!conditions.local_model_ok)
    local_model_note = inline_error("alert", str(t.check.local_model_elsewhere));

  // limits_part and summary_part are mounted as components, while sections such as timing_fieldset
  // are called directly and render with the panel. Calling the two parts directly as well would
  // make the panel itself depend on the limit cells.
  return h("div")
      .cls("chat-task-context")
      .attr("aria-label", str(i18n::copy_for(view.lang, glossary::TABLE)[glossary::task]))
      .children({
          TaskEnvironmentSelect({
              .value = c.environment_key(),
              .environments = view.props.environments,
              .selected_skills = c.selected_skills(),
              .disabled = view.task_locked,
              .label = str(t.task.environment),
              .help = str(t.task.environment_help),
              .cloud_label = fmt::format("{} · {}", t.task.cloud_only, t.task.no_local_files),
              .on_select = on.environment,
          }),
          when(view.reliability_available, reliability_section(view, t)),
          component(limits_part, view),
          component(summary_part, view),
          timing_fieldset(cx, view, conditions, t, on),
          skills_error,
          skill_picker(view, t),
          skill_note(view, conditions, t),
          local_model_note,
          source_picker(view, t),
      });
}

}  // namespace tarno::ui::chat
