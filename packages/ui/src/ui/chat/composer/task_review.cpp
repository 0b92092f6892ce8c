/*
 * Builds the modal dialog in which a Task is checked before it starts, in two stages driven by one
 * primary button. At first the button prepares a passage; once the stored passage carries the same
 * review key as the present form, the dialog adds the preflight section and the button confirms
 * the start instead. A change that alters the key makes the stored passage stale and brings the
 * prepare stage back. The small helpers turn cells, Task conditions and the passage into nodes,
 * and the state itself stays in the composer's cells, which the close and discard handlers reset.
 */
#include "ui/chat/composer/task_review.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "api/records/environment_local_model.hpp"
#include "api/records/skill_text.hpp"
#include "reactive/hooks.hpp"
#include "reactive/script.hpp"
#include "ui/chat/composer/composer_calls.hpp"
#include "ui/chat/composer/task_check_copy.hpp"
#include "ui/chat/composer/task_checks.hpp"
#include "ui/chat/composer/task_review_copy.hpp"
#include "ui/chat/composer/task_review_items.hpp"
#include "ui/chat/composer/task_step_copy.hpp"
#include "ui/chat/page_text.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

// Focuses the dialog's safe first control on the next frame and, once per
// dialog element, keeps Tab and Shift+Tab cycling inside it.
const std::string_view kTaskReviewFocusTrapScript =
    "\n"
    "requestAnimationFrame(function(){\n"
    "  var d=document.getElementById('chat-task-contract');\n"
    "  if(!d)return;\n"
    "  var first=d.querySelector('[data-safe-focus]');\n"
    "  if(first)first.focus();\n"
    "  if(d.dataset.tarnoTrap)return;\n"
    "  d.dataset.tarnoTrap='true';\n"
    "  var q='button:not([disabled]),select:not([disabled]),input:not([disabled]),"
    "textarea:not([disabled]),[href],[tabindex]:not([tabindex=\"-1\"])';\n"
    "  d.addEventListener('keydown',function(e){\n"
    "    if(e.key!=='Tab')return;\n"
    "    var items=Array.from(d.querySelectorAll(q));\n"
    "    if(!items.length)return;\n"
    "    var a=items[0],z=items[items.length-1];\n"
    "    if(e.shiftKey&&document.activeElement===a){e.preventDefault();z.focus();}\n"
    "    else if(!e.shiftKey&&document.activeElement===z){e.preventDefault();a.focus();}\n"
    "  });\n"
    "});\n";

// Run after the dialog is closed or discarded, so that keyboard focus returns to the chat input
// instead of being lost with the removed dialog. Does nothing if the input is not on the page.
const std::string_view kTaskReviewCloseFocusScript =
    "var i=document.getElementById('chat-input');if(i){i.focus();}";

namespace {

using Copy = task_review_copy::TaskReviewCopy;
using CheckCopy = task_check_copy::TaskCheckCopy;

// One term and value pair of the contract grid. The div around dt and dd is the grouping HTML
// allows inside a dl, and lets a pair be styled as one unit.
Node row(std::string_view term, Node value) {
  return h("div").children({h("dt").child(owned(term)), h("dd").child(std::move(value))});
}

// Shows a short form while the complete hash stays available as the tooltip, so the caller passes
// both and may add a label to the shown text.
Node hash_code(std::string_view full, std::string shown) {
  return h("code").attr("title", owned(full)).child(std::move(shown));
}

// Start-window labels read the same in every language.
std::string_view window_label(std::uint64_t ms) {
  // The values are milliseconds: 900'000 / 60'000 gives 15 minutes and 14'400'000 / 3'600'000
  // gives 4 hours.
  switch (ms) {
    case 900'000:
      return "15 min";
    case 3'600'000:
      return "1 h";
    case 14'400'000:
      return "4 h";
    // Another window length has no label here, so a new choice needs its own case or the timing
    // row shows nothing after the start-within term.
    default:
      return "";
  }
}

// Falls back to normal for any other value, the empty string included, so an unknown priority is
// displayed as normal rather than reported.
std::string_view priority_label(const Copy& copy, std::string_view priority) {
  if (priority == "urgent") return copy.urgent;
  if (priority == "background") return copy.background;
  return copy.normal;
}

// Like the priority label, an unrecognized policy takes the last branch and reads as expire.
std::string_view missed_label(const Copy& copy, std::string_view policy) {
  if (policy == "wait_for_next_window") return copy.wait_for_next_window;
  if (policy == "require_review") return copy.require_review;
  return copy.expire;
}

// Tells a missing ceiling from a ceiling of zero: only an empty optional reads as not set, while 0
// is formatted as an amount.
std::string cost_text(const CheckCopy& check, const std::optional<std::uint64_t>& microunits) {
  if (!microunits) return owned(check.not_set);
  return fmt::format("{} {}", format_cost_units(*microunits), check.billing_units);
}

// The cloud key is tested first, so a cloud Task gets its own text whether or not an environment
// was resolved. For another key, a missing environment means the chosen one cannot be shown and
// the row says unavailable.
Node environment_value(const Copy& copy, const ComposerView& view, const TaskConditions& t) {
  if (view.cells.environment_key.read() == api::kCloudEnvironment) return owned(copy.cloud_only);
  if (!t.environment) return owned(copy.unavailable);
  return fmt::format("{} / {}", t.environment->station.name, t.environment->chamber.name);
}

Node skills_value(const Copy& copy, i18n::Lang lang,
                  const std::vector<api::SelectableSkillView>& skills) {
  if (skills.empty()) return owned(copy.no_skills);
  std::vector<Node> items;
  for (const auto& skill : skills) items.push_back(contract_skill_item(lang, skill));
  return h("ul").cls("chat-task-contract-skills").children(std::move(items));
}

Node sources_value(const Copy& copy, std::size_t count) {
  if (count == 0) return owned(copy.no_sources);
  return fmt::format("{} {}", count, copy.sources_selected);
}

// The names are printed as code in their raw form, since they are identifiers such as
// filesystem.read and are not translated.
Node capabilities_value(const Copy& copy, const std::vector<std::string>& capabilities) {
  if (capabilities.empty()) return owned(copy.no_capabilities);
  std::vector<Node> items;
  for (const auto& name : capabilities) items.push_back(h("li").child(h("code").child(name)));
  return h("ul").cls("chat-task-contract-tokens").children(std::move(items));
}

// Each row is keyed by its Skill, for example "egress-abc" for the id "abc". The keys are distinct
// only if no Skill id occurs twice in the list.
std::vector<Node> egress_rows(const std::vector<api::SelectableSkillView>& skills) {
  std::vector<Node> rows;
  for (const auto& skill : skills)
    rows.push_back(with_key(SkillEgressRow(skill), fmt::format("egress-{}", skill.skill_id)));
  return rows;
}

// Explains where data goes, in three shapes. A Station-local model gets the local inference text,
// its binding hash and the egress of the Skills; another model without Skills gets one line of
// text; another model with Skills gets the Skill rows followed by the model output.
Node data_leaving_value(const Copy& copy, const std::string& model,
                        const std::vector<api::SelectableSkillView>& skills,
                        const TaskConditions& t) {
  const std::string model_line = fmt::format("{}: {}", copy.model_output, model);
  if (model.starts_with(api::kStationLocalModelPrefix)) {
    // Stays an empty node when no environment is resolved or its Chamber has no local model
    // record, so the local inference text then stands without a hash.
    Node binding;
    if (t.environment) {
      if (const auto local = api::station_local_model(t.environment->chamber))
        binding = hash_code(local->binding_hash,
                            fmt::format("{} · {}", model, api::short_hash(local->binding_hash)));
    }
    Node egress;
    if (!skills.empty())
      egress = h("ul").cls("chat-task-contract-egress").children(egress_rows(skills));
    return fragment({h("p").child(owned(copy.local_inference)), binding, egress});
  }
  if (skills.empty()) return model_line;
  auto rows = egress_rows(skills);
  // The model output goes last in the same list, under the name Tarno, so that it is read as one
  // more destination beside those of the Skills.
  rows.push_back(h("li").children({h("strong").child("Tarno: "), text(model_line)}));
  return h("ul").cls("chat-task-contract-egress").children(std::move(rows));
}

// Without a later start the row is one sentence and the schedule cells are not consulted.
// Otherwise it joins the local time, the optional zone, the start window, the priority and the
// missed-start policy, and adds the availability policy if the Station has an active one.
Node timing_value(const Copy& copy, const ComposerView& view, const TaskConditions& t) {
  const auto& c = view.cells;
  if (!c.schedule_later.read()) return owned(copy.start_after_review);
  std::vector<Node> parts{h("strong").child(c.schedule_local_text.read())};
  const std::string& zone = c.schedule_time_zone.read();
  if (!zone.empty()) parts.push_back(text(fmt::format(" ({})", zone)));
  parts.push_back(h("br"));
  // Each piece ends with the label of the next value. With a window of 3'600'000 the first piece
  // is the start-within term, "1 h", a dot and the priority term; the next piece then begins with
  // the priority itself.
  parts.push_back(text(fmt::format("{}: {} · {}: ", copy.start_within,
                                   window_label(c.start_window_ms.read()), copy.priority)));
  parts.push_back(text(
      fmt::format("{} · {}: ", priority_label(copy, c.schedule_priority.read()), copy.if_missed)));
  parts.push_back(text(owned(missed_label(copy, c.missed_start_policy.read()))));
  if (t.environment && t.environment->station.active_availability) {
    const auto& binding = *t.environment->station.active_availability;
    parts.push_back(h("br"));
    // The visible text carries the revision and the short hash, so revision 3 reads "v3", and the
    // tooltip has the full policy hash.
    parts.push_back(hash_code(binding.policy_hash,
                              fmt::format("{} v{} · {}", copy.environment, binding.policy_revision,
                                          api::short_hash(binding.policy_hash))));
  }
  return fragment(std::move(parts));
}

// True only on a shared Station and only if some capability goes beyond reading files and running
// the local model. A shared Task with just those two, or with none, gives false, and one further
// name makes it true. The result selects the wording of the approvals row and grants or blocks
// nothing itself.
bool needs_approvals(bool shared, const std::vector<std::string>& capabilities) {
  return shared && std::ranges::any_of(capabilities, [](const std::string& name) {
           return name != "filesystem.read" && name != "model.local";
         });
}

Node metric(std::string_view term, std::string value) {
  return h("div").children({h("dt").child(owned(term)), h("dd").child(std::move(value))});
}

// Takes over the items and draws the heading even for an empty list, so callers test for emptiness
// first.
Node policy_list(std::string classes, std::string_view heading, std::vector<Node> items) {
  return h("div")
      .cls(std::move(classes))
      .children({h("strong").child(owned(heading)), h("ul").children(std::move(items))});
}

// Draws the result of the preparation: ceilings, acceptance statement, blocking items, warnings
// and plan. The caller must have checked that the passage belongs to the present form, because the
// limits come from the form while the other ceilings come from the stored simulation.
Node preflight(const Copy& copy, const CheckCopy& check, i18n::Lang lang,
               const PreparedPassage& prepared, const TaskConditions& t,
               std::string_view reviewer) {
  const auto& sim = prepared.simulation;
  std::vector<Node> metrics;
  // The duration is shown in whole minutes by integer division: 5'400'000 ms gives 90, and 90'000
  // ms gives 1.
  if (t.limits)
    metrics.push_back(
        metric(check.maximum_duration,
               fmt::format("{} {}", t.limits->max_duration_ms / 60'000, check.minutes)));
  metrics.push_back(metric(check.action_ceiling, std::to_string(sim.action_ceiling)));
  metrics.push_back(metric(check.token_ceiling, sim.token_ceiling
                                                    ? std::to_string(*sim.token_ceiling)
                                                    : owned(check.not_set)));
  metrics.push_back(metric(check.cost_ceiling, cost_text(check, sim.cost_ceiling_microunits)));
  metrics.push_back(metric(copy.authorized_tools, std::to_string(sim.authorized_tool_count)));

  Node acceptance;
  if (t.limits)
    acceptance = h("div")
                     .cls("chat-task-preflight-acceptance")
                     .children({
                         h("strong").child(owned(copy.acceptance_statement)),
                         h("p").child(t.limits->acceptance_criterion),
                         h("small").child(owned(reviewer)),
                     });

  // Four separate lists are merged in a fixed order: flags, capabilities, gates, then data flow
  // conflicts. The eligible badge does not depend on this list; it follows the simulation's own
  // flag.
  std::vector<Node> blocking;
  for (const auto* list : {&sim.missing_flags, &sim.missing_capabilities, &sim.missing_gates,
                           &sim.data_flow_conflicts})
    for (const auto& item : *list) blocking.push_back(h("li").child(h("code").child(item)));
  std::vector<Node> warnings;
  for (const auto& item : sim.warnings) warnings.push_back(h("li").child(item));

  // Left empty when the passage has no plan. The dialog then keeps the start button disabled, even
  // if the simulation is eligible.
  Node plan;
  if (prepared.plan) {
    const auto& p = *prepared.plan;
    plan = fragment({
        h("div")
            .cls("chat-task-plan-head")
            .children({
                h("div").children({h("h4").child(owned(copy.passage_plan)),
                                   h("p").child(owned(copy.plan_intro))}),
                hash_code(p.plan_hash, owned(api::short_hash(p.plan_hash))),
            }),
        h("ol").cls("chat-task-plan-steps").children(plan_step_items(lang, p.plan)),
        h("p")
            .cls("chat-task-plan-route")
            .children({
                text(fmt::format("{}: ", copy.planned_by)),
                h("code").child(p.proposed_by_model),
                text(fmt::format(" · {}", p.provider_family)),
            }),
    });
  }

  return h("section")
      .cls("chat-task-preflight")
      .attr("aria-label", owned(copy.policy_preflight))
      .children({
          h("div")
              .cls("chat-task-preflight-head")
              .children({
                  h("div").children({h("h4").child(owned(copy.policy_preflight)),
                                     h("p").child(owned(copy.preflight_intro))}),
                  sim.eligible
                      ? h("span").cls("chat-task-policy ready").child(owned(copy.eligible))
                      : h("span").cls("chat-task-policy blocked").child(owned(copy.blocked)),
              }),
          h("dl").cls("chat-task-preflight-metrics").children(std::move(metrics)),
          acceptance,
          blocking.empty() ? Node()
                           : policy_list("chat-task-policy-list blocked", copy.must_resolve,
                                         std::move(blocking)),
          warnings.empty()
              ? Node()
              : policy_list("chat-task-policy-list warning", copy.warnings, std::move(warnings)),
          plan,
      });
}

// The test for busy and current together has to precede the plain busy test, or a running start
// would be labelled as preparing. Idle with a current passage offers start or schedule, and idle
// without one offers to accept and prepare.
std::string_view primary_label(const Copy& copy, bool busy, bool current, bool schedule) {
  if (busy && current) return schedule ? copy.scheduling : copy.starting;
  if (busy) return copy.preparing;
  if (current) return schedule ? copy.schedule : copy.start;
  return copy.accept_and_prepare;
}

}  // namespace

Node task_contract_review(Scope& cx, const ComposerView& view) {
  const auto& c = view.cells;
  // Both conditions are needed: switching the intent away from Task hides the dialog even while
  // the review flag is still set.
  const bool open = c.intent.read() == ChatIntent::Task && c.review_open.read();
  // Registered before the early return below, so the effect also sees the change to closed and can
  // run again at the next opening. The script waits for an animation frame because the dialog
  // element may not be in the page yet.
  use_effect(cx, open, [&cx, open] {
    if (open) run_script(cx, owned(kTaskReviewFocusTrapScript));
  });
  if (!open) return Node();

  const auto& copy = i18n::copy_for(view.lang, task_review_copy::TABLE);
  const auto& check = i18n::copy_for(view.lang, task_check_copy::TABLE);
  const TaskSteps steps = use_task_steps(cx);

  // The labels follow the Task step; the controls also lock for a read-only
  // conversation or an awaited chat reply.
  const bool task_busy = view.props.task_busy.read();
  const bool locked = task_busy || view.task_locked;
  // Repeats the lock test when an event arrives. The busy state is peeked at that moment, so a
  // second click that comes before the buttons are redrawn as disabled is ignored; the disabled
  // flag is the one from this render.
  const auto locked_now = [disabled = view.composer_disabled, busy = view.props.task_busy] {
    return disabled || busy.peek();
  };

  const TaskConditions t = task_conditions(view);
  const auto& prepared = c.prepared_passage.read();
  // A passage counts only while its key equals the key computed from the present form. After an
  // edit that changes the key it stays stored, but no longer leads to confirm.
  const bool current = prepared && prepared->review_key == current_review_key(view, t);
  // Applies only to a current passage. A stale or missing one must leave the button usable, since
  // pressing it is how a new passage is prepared.
  const bool start_blocked = current && (!prepared->plan || !prepared->simulation.eligible);
  const bool schedule = c.schedule_later.read();
  const bool primary_disabled = locked || !t.ready_for_review() || !t.limits || start_blocked;

  const auto& skills = c.selected_skills.read();
  const std::string model = contract_model(view.props.selected_model.read());
  const auto capabilities = required_task_capabilities(skills, model);
  // Without a resolved environment the Task counts as not shared, so the reviewer is the
  // requester.
  const bool shared = t.environment && !t.environment->station.owned;
  const std::string_view reviewer = shared ? copy.owner_reviews : copy.requester_reviews;

  // Only hides the dialog. The prepared passage and its request key are kept, so reopening with an
  // unchanged form goes straight to the start stage. The backdrop and Escape use this path.
  const auto close = [&cx, cells = c] {
    cells.review_open.set(false);
    run_script(cx, owned(kTaskReviewCloseFocusScript));
  };

  // Drops the preparation as well as closing. The passage id and key are copied out before the
  // cells are cleared, because the cancel call afterwards still needs them.
  const auto discard = [&cx, cells = c, locked_now] {
    if (locked_now()) return;
    std::optional<std::string> passage_id;
    // A finished passage takes precedence; the checkpoint supplies the id when preparation began
    // but left no passage.
    if (const auto& held = cells.prepared_passage.peek())
      passage_id = held->passage_id;
    else if (const auto& checkpoint = cells.preparation_checkpoint.peek())
      passage_id = checkpoint->passage_id;
    // Derived from the stored request key, so "k1" becomes "k1:discard": the same for each discard
    // of that request, yet different from the key itself. If the key or the passage id is missing,
    // the discard stays local and no call is made.
    std::optional<std::string> key;
    if (const auto& keys = cells.passage_request_key.peek())
      key = fmt::format("{}:discard", keys->second);
    cells.prepared_passage.set(std::nullopt);
    cells.preparation_checkpoint.set(std::nullopt);
    cells.passage_request_key.set(std::nullopt);
    cells.review_open.set(false);
    run_script(cx, owned(kTaskReviewCloseFocusScript));
    // Fire and forget: the draft is released on the service or left to expire.
    if (passage_id && key)
      use_composer_calls(cx).passage_action(*passage_id, "cancel", std::string("draft"),
                                            std::nullopt, *key);
  };

  // The stage is the one captured at render, so the action matches the label the user saw on the
  // button.
  const auto primary = [&cx, steps, view, current, locked_now](const Event&) {
    if (locked_now()) return;
    if (current)
      steps.confirm(cx, view);
    else
      steps.prepare(cx, view);
  };

  Node error;
  if (const auto& message = c.task_error.read())
    error = h("p").cls("chat-task-start-error").attr("role", "alert").child(*message);

  return fragment({
      h("button")
          .cls("chat-task-contract-backdrop")
          .attr("type", "button")
          .attr("aria-label", owned(copy.keep_editing))
          .flag("disabled", locked)
          .on_click([close, locked_now](const Event&) {
            if (!locked_now()) close();
          }),
      h("section")
          .id("chat-task-contract")
          .cls("chat-task-contract")
          .attr("role", "dialog")
          .attr("aria-modal", "true")
          .attr("aria-labelledby", "chat-task-contract-title")
          .on_keydown(
              [close, locked_now](const Event& e) {
                // Escape is ignored while a step runs. The key's default action is suppressed only
                // if the dialog was drawn unlocked.
                if (e.key == "Escape" && !locked_now()) close();
              },
              locked ? prevent::never() : prevent::keys({"Escape"}))
          .children({
              h("div")
                  .cls("chat-task-contract-head")
                  .child(h("div").children({
                      h("span")
                          .cls("chat-task-contract-mark")
                          .attr("aria-hidden", "true")
                          .child(h("i")),
                      h("h3").id("chat-task-contract-title").child(owned(copy.title)),
                      h("p").child(owned(copy.intro)),
                  })),
              h("dl")
                  .cls("chat-task-contract-grid")
                  .children({
                      row(copy.intended_outcome, c.message_text.read()),
                      row(copy.environment, environment_value(copy, view, t)),
                      row(copy.skills, skills_value(copy, view.lang, skills)),
                      row(copy.sources, sources_value(copy, c.selected_source_ids.read().size())),
                      row(copy.capabilities, capabilities_value(copy, capabilities)),
                      row(copy.data_leaving, data_leaving_value(copy, model, skills, t)),
                      row(copy.budget, budget_summary(view.lang, t.limits)),
                      row(copy.timing, timing_value(copy, view, t)),
                      row(copy.verification, fragment({h("p")
                                                           .cls("chat-task-acceptance-statement")
                                                           .child(c.acceptance_statement.read()),
                                                       h("small").child(owned(reviewer))})),
                      row(copy.approvals,
                          owned(needs_approvals(shared, capabilities) ? copy.shared_approvals
                                                                      : copy.gate_stops)),
                      row(copy.rollback,
                          owned(i18n::copy_for(view.lang, task_step_copy::TABLE).rollback_reason)),
                  }),
              current ? preflight(copy, check, view.lang, *prepared, t, reviewer) : Node(),
              h("div")
                  .cls("chat-task-contract-actions")
                  .children({
                      error,
                      h("button")
                          .cls("btn-c")
                          .attr("type", "button")
                          .attr("data-safe-focus", "true")
                          .flag("disabled", locked)
                          .on_click([discard](const Event&) { discard(); })
                          .child(owned(copy.keep_editing)),
                      h("button")
                          .cls("btn-c pri")
                          .attr("type", "button")
                          .flag("disabled", primary_disabled)
                          .on_click(primary)
                          .child(owned(primary_label(copy, task_busy, current, schedule))),
                  }),
          }),
  });
}

}  // namespace tarno::ui::chat
