/*
 * Renders the two-step dialog that starts a custody handoff: the first step collects a target, the
 * remaining steps and a reason, and the second shows them for review and asks for an
 * acknowledgement. The choices live in signals that both steps share, so going back keeps them.
 * Buttons are disabled from the values read while rendering, and start_handoff checks the current
 * values again before it makes the call. Success closes the sheet and bumps the caller's reload
 * counter; failure leaves the sheet open with an error. Two page scripts handle keyboard focus
 * while the sheet is open and after it goes away.
 */
#include "ui/chat/custody_sheet.hpp"

#include <algorithm>

#include "reactive/hooks.hpp"
#include "reactive/script.hpp"
#include "ui/chat/custody.hpp"
#include "ui/chat/custody_copy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/passage_text.hpp"
#include "ui/console/search_select.hpp"
#include "ui/session_calls.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

// Records the focused element before moving focus, since the close script needs it to put focus
// back. The first focusable item is the × button in the header. Escape clicks the element marked
// data-custody-close, so closing runs through the same handler as a mouse click. Tab wraps from
// the last item to the first, and Shift+Tab the other way; the list is rebuilt on each Tab because
// the step and the disabled states change while the sheet is open. The sheet's id here must match
// the one set in the markup.
const char* const custody_sheet_open_script = R"JS(
const sheet = document.getElementById("custody-handoff-sheet");
if (!sheet) return;
window.__tarnoCustodyReturnFocus = document.activeElement;
document.documentElement.classList.add("custody-sheet-open");
const selector = 'button:not([disabled]),input:not([disabled]),textarea:not([disabled]),[href],[tabindex]:not([tabindex="-1"])';
const focusable = () => Array.from(sheet.querySelectorAll(selector));
const first = focusable()[0];
if (first) first.focus();
sheet.addEventListener("keydown", (event) => {
  if (event.key === "Escape") {
    event.preventDefault();
    const close = sheet.querySelector("[data-custody-close]");
    if (close) close.click();
  } else if (event.key === "Tab") {
    const items = focusable();
    if (items.length === 0) return;
    const active = document.activeElement;
    if (event.shiftKey && active === items[0]) {
      event.preventDefault();
      items[items.length - 1].focus();
    } else if (!event.shiftKey && active === items[items.length - 1]) {
      event.preventDefault();
      items[0].focus();
    }
  }
});
)JS";

// Undoes what the open script did, so the class name and the window property must be the same in
// both. The type check covers the case where no element was recorded, and the delete stops the
// page from holding on to an old element.
const char* const custody_sheet_close_script = R"JS(
document.documentElement.classList.remove("custody-sheet-open");
const back = window.__tarnoCustodyReturnFocus;
if (back && typeof back.focus === "function") back.focus();
delete window.__tarnoCustodyReturnFocus;
)JS";

// Decides which environments the sheet lists; all conditions must hold together. The source is
// excluded by Station id, so another Chamber on the same Station is not offered either. A Station
// on protocol 1, without a public key or with no active availability is dropped, and so is a good
// Station whose Chamber is not active.
bool custody_target_offered(const api::EligibleEnvironmentView& environment,
                            std::string_view source_station_id) {
  const auto& station = environment.station;
  return station.id != source_station_id && station.protocol_version >= 2 &&
         station.credential_state == "active" && station.owner_enabled && station.has_public_key &&
         station.operational_state == "available" && station.active_availability.has_value() &&
         environment.chamber.state == "active";
}

namespace {

// Makes an identifier readable, for example "read_only" becomes "read only". It works on a copy,
// so the raw value can still be used for choosing a style class.
std::string spaced(std::string_view text) {
  std::string out(text);
  std::ranges::replace(out, '_', ' ');
  return out;
}

// The two ids held in the select's single string value. Both are non-empty whenever split_target
// returns them.
struct TargetParts {
  std::string station;
  std::string chamber;
};

// Both parts of "{station}|{chamber}", or none when either is missing.
std::optional<TargetParts> split_target(std::string_view target) {
  // Splits at the first bar: "s1|c1" gives "s1" and "c1", and "a|b|c" gives "a" and "b|c", so a
  // Station id must not contain a bar. An empty target has no bar and gives none. For "s1|" the
  // second substr starts exactly at the end, which is allowed and yields an empty Chamber, caught
  // by the check below.
  const auto bar = target.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  TargetParts parts{owned(target.substr(0, bar)), owned(target.substr(bar + 1))};
  if (parts.station.empty() || parts.chamber.empty()) return std::nullopt;
  return parts;
}

// trailing is an optional node beside the heading; the remaining work section uses it for its
// counter.
Node section_head(std::string_view heading, std::string_view hint, Node trailing = {}) {
  return h("div")
      .cls("custody-sheet-section-head")
      .children({
          h("div").children({h("h3").child(owned(heading)), h("p").child(owned(hint))}),
          std::move(trailing),
      });
}

Node review_row(std::string_view label, Node value) {
  return h("div").children({h("dt").child(owned(label)), h("dd").child(std::move(value))});
}

}  // namespace

Node custody_handoff_sheet(Scope& cx, const CustodyHandoffSheetProps& p) {
  const auto& copy = i18n::use_copy(cx, custody_copy::TABLE);
  const auto calls = use_session_calls(cx);
  // Holds 1 or 2 and nothing else: it starts at 1, and only the review and back buttons set it.
  auto step = use_signal(cx, std::uint8_t{1});
  auto target = use_signal(cx, std::string());
  auto selected_steps = use_signal(cx, std::vector<std::string>());
  auto reason = use_signal(cx, std::string());
  auto confirmed = use_signal(cx, false);
  auto busy = use_signal(cx, false);
  auto error = use_signal(cx, std::optional<std::string>());
  use_page_script(cx, custody_sheet_open_script);
  // Tied to cleanup and not to a button, so focus and the page class are restored whichever way
  // the sheet goes away.
  on_cleanup(cx, [&cx] { run_script(cx, custody_sheet_close_script); });

  // These pointers refer to elements of p.environments and are good for this render only. No event
  // handler captures them; the options below copy the strings they need.
  std::vector<const api::EligibleEnvironmentView*> targets;
  for (const auto& env : p.environments)
    if (custody_target_offered(env, p.preview.source_station_id)) targets.push_back(&env);
  std::vector<console::SearchOption> target_options;
  for (const auto* env : targets) {
    // The value joins both ids in the form split_target reads back, so the separator must change
    // in both places or in neither.
    auto option = console::SearchOption::make(env->station.id + "|" + env->chamber.id,
                                              env->station.name + " / " + env->chamber.name);
    // The filter has already required "available", so the detail reads the same for each option
    // and the status flag can be a constant.
    option.detail = env->station.operational_state;
    option.status = true;
    target_options.push_back(std::move(option));
  }
  const auto artifacts = custody_artifacts(
      p.preview.remaining_step_ids,
      p.plan ? std::optional<json::Value>(p.plan->plan) : std::optional<json::Value>());
  // The complete set of ids for this render. It feeds the select-all button and is the set that
  // start_handoff compares the user's choice against.
  std::vector<std::string> all_step_ids;
  for (const auto& a : artifacts) all_step_ids.push_back(a.id);

  // Adds the id if it is absent and removes it if present, so toggling creates no duplicates. The
  // list ends up in click order, which is why it is sorted before comparison.
  auto toggle_step = use_callback<std::string>(cx, [selected_steps](std::string id) {
    selected_steps.update([&](std::vector<std::string>& list) {
      if (auto it = std::ranges::find(list, id); it != list.end())
        list.erase(it);
      else
        list.push_back(std::move(id));
    });
  });
  // Runs its checks in order and stops at the first failure, before busy is set, so the sheet
  // stays editable. Signals are read with peek() at the time of the click, not from values
  // captured while rendering. copy is captured by reference and also used in the reply, so it has
  // to refer to storage that outlives this render, as the constant language tables do.
  auto start_handoff = use_callback<>(
      cx, [&cx, calls, passage_id = p.passage_id, open = p.open, reload = p.reload, all_step_ids,
           target, selected_steps, reason, confirmed, busy, error, &copy] {
        // Covers a second click that arrives before the button is drawn as disabled, and a start
        // without the acknowledgement.
        if (busy.peek() || !confirmed.peek()) return;
        const auto parts = split_target(target.peek());
        if (!parts) {
          error.set(owned(copy.error_target));
          return;
        }
        // Both lists are copies, so sorting changes neither the signal nor the captured ids. With
        // sorted copies, a choice of {s2, s1} equals the expected {s1, s2}, while a missing, extra
        // or outdated id makes them differ.
        auto chosen = selected_steps.peek();
        auto expected = all_step_ids;
        std::ranges::sort(chosen);
        std::ranges::sort(expected);
        if (chosen != expected) {
          error.set(owned(copy.error_steps));
          return;
        }
        if (reason.peek().empty()) {
          error.set(owned(copy.error_reason));
          return;
        }
        // Tested before busy is set; otherwise a session without this call would leave the sheet
        // busy with no reply to release it.
        if (!calls.chat_initiate_passage_handoff) return;
        busy.set(true);
        error.set(std::nullopt);
        // The fields are filled by position, so their order must match the struct. The step ids go
        // out in sorted order, not in plan order.
        api::InitiatePassageHandoffInput input{
            parts->station,      parts->chamber,
            std::move(expected), "passage-custody:" + std::to_string(wall_clock_ms()),
            reason.peek(),       600000};
        spawn(cx, calls.chat_initiate_passage_handoff(passage_id, std::move(input)),
              [open, reload, busy, error, &copy](api::CallResult<api::PassageHandoffView> r) {
                if (r) {
                  open.set(false);
                  // The value itself carries no meaning here; raising it, say from 3 to 4, is what
                  // signals the change to the owner of the counter.
                  reload.set(reload.peek() + 1);
                } else {
                  // The plan error is recognised by a piece of its text, so this depends on the
                  // exact English wording. If the phrase is absent, the user sees the error text
                  // as it came.
                  const auto text = error_text(r.error());
                  error.set(text.find("Passage plan changed") != std::string::npos
                                ? owned(copy.error_plan_changed)
                                : text);
                }
                // Reached on both outcomes, so a failed attempt can be repeated with the choices
                // still in place.
                busy.set(false);
              });
      });

  auto on_target =
      use_callback<std::string>(cx, [target](std::string v) { target.set(std::move(v)); });
  auto on_reason =
      use_callback<std::string>(cx, [reason](std::string v) { reason.set(std::move(v)); });

  // Values for drawing are read once here, so both steps and the footer of one render agree with
  // each other.
  const bool is_busy = busy();
  const std::uint8_t current = step();
  const std::string chosen_target = target();
  const auto chosen_steps = selected_steps();
  const std::string chosen_reason = reason();
  const bool is_confirmed = confirmed();

  const auto close = [open = p.open] { open.set(false); };

  std::vector<Node> body;
  // The notice and the error sit above the step content and so appear on both steps. The roles
  // differ on purpose: assistive technology announces "status" politely and "alert" at once.
  if (p.notice)
    body.push_back(h("div")
                       .cls("workbench-notice custody-sheet-stale")
                       .attr("role", "status")
                       .child(*p.notice));
  if (const auto& e = error(); e)
    body.push_back(h("div").cls("workbench-notice error").attr("role", "alert").child(*e));

  if (current == 1) {
    console::SearchSelectProps target_select;
    target_select.value = chosen_target;
    target_select.options = target_options;
    target_select.on_select = on_target;
    target_select.placeholder = owned(copy.target_heading);
    target_select.name = "custody_destination";
    target_select.aria_label = owned(copy.target_heading);
    console::SearchSelectProps reason_select;
    reason_select.value = chosen_reason;
    reason_select.options = custody_reason_options(copy);
    reason_select.on_select = on_reason;
    reason_select.placeholder = owned(copy.reason_hint);
    reason_select.name = "custody_reason";
    reason_select.aria_label = owned(copy.reason_heading);

    std::vector<Node> rows;
    for (const auto& a : artifacts) {
      // Checked state comes from the signal alone, so an id that is selected but no longer in the
      // plan has no row here, yet still counts in chosen_steps.
      const bool checked = std::ranges::find(chosen_steps, a.id) != chosen_steps.end();
      rows.push_back(h("li").child(h("label").children({
          h("input")
              .attr("type", "checkbox")
              .attr("name", "custody_artifact")
              .checked(checked)
              .flag("disabled", is_busy)
              .on_change([toggle_step, busy, id = a.id](const Event&) {
                // The disabled flag reflects the last render; this check covers a change handled
                // after busy was set but before the new state is drawn.
                if (!busy.peek()) toggle_step(id);
              }),
          // A step the plan gives no sequence sorts last and shows a dash.
          h("span")
              .cls("custody-artifact-seq")
              .child(a.sequence == CustodyArtifact::no_sequence ? std::string("–")
                                                                : std::to_string(a.sequence)),
          h("span")
              .cls("custody-artifact-copy")
              .children({
                  h("strong").child(spaced(a.kind)),
                  short_code(a.id),
              }),
          h("span").cls("workbench-state " + owned(state_class(a.risk))).child(spaced(a.risk)),
      })));
    }
    body.push_back(h("section")
                       .cls("custody-sheet-section")
                       .children({
                           section_head(copy.target_heading, copy.target_hint),
                           console::SearchSelect(std::move(target_select)),
                       }));
    // The counter shows chosen against total, for example "2/5".
    body.push_back(h("section")
                       .cls("custody-sheet-section")
                       .children({
                           section_head(copy.remaining_heading, copy.remaining_hint,
                                        h("span")
                                            .cls("workbench-state quiet")
                                            .child(std::to_string(chosen_steps.size()) + "/" +
                                                   std::to_string(artifacts.size()))),
                           h("button")
                               .cls("btn-c custody-select-all")
                               .attr("type", "button")
                               .flag("disabled", is_busy || artifacts.empty())
                               .on_click([selected_steps, all_step_ids, busy](const Event&) {
                                 // Replaces the whole list instead of adding to it, so ids left
                                 // over from an earlier plan are dropped as well.
                                 if (!busy.peek() && !all_step_ids.empty())
                                   selected_steps.set(all_step_ids);
                               })
                               .child(owned(copy.include_all)),
                           h("ol").cls("custody-artifact-list").children(std::move(rows)),
                       }));
    body.push_back(h("section")
                       .cls("custody-sheet-section")
                       .children({
                           section_head(copy.reason_heading, copy.reason_hint),
                           console::SearchSelect(std::move(reason_select)),
                       }));
  } else {
    // Starts as the raw "station|chamber" value and becomes the readable names only if the pair is
    // still among the offered targets. If the environments change after the choice, the review
    // still shows what was chosen.
    std::string target_label = chosen_target;
    if (const auto parts = split_target(chosen_target)) {
      for (const auto* env : targets)
        if (env->station.id == parts->station && env->chamber.id == parts->chamber) {
          target_label = env->station.name + " / " + env->chamber.name;
          break;
        }
    }
    // Shows the choices without editing them. The epoch row shows the current value and the next
    // one, so a preview at epoch 4 reads "4 → 5".
    body.push_back(
        h("section")
            .cls("custody-review")
            .children({
                h("h3").child(owned(copy.review_heading)),
                h("dl").children({
                    review_row(copy.target_heading, target_label),
                    review_row(copy.custody_epoch,
                               h("code").child(std::to_string(p.preview.custody_epoch) + " → " +
                                               std::to_string(p.preview.custody_epoch + 1))),
                    review_row(copy.remaining_heading, std::to_string(chosen_steps.size())),
                    review_row(copy.reason_heading, h("code").child(chosen_reason)),
                    review_row(copy.checkpoint, short_code(p.preview.checkpoint_hash)),
                }),
                h("div")
                    .cls("custody-irreversible")
                    .attr("role", "note")
                    .child(h("strong").child(owned(copy.irreversible_note))),
                h("label")
                    .cls("custody-confirm")
                    .children({
                        h("input")
                            .attr("type", "checkbox")
                            .attr("name", "custody_confirm")
                            .checked(is_confirmed)
                            .flag("disabled", is_busy)
                            .on_change([confirmed, busy](const Event&) {
                              if (!busy.peek()) confirmed.set(!confirmed.peek());
                            }),
                        h("span").child(owned(copy.acknowledgement)),
                    }),
            }));
  }

  // The footer keeps its two places on both steps: back and start on the second, close and review
  // on the first.
  Node secondary, primary;
  if (current == 2) {
    secondary = h("button")
                    .cls("btn-c")
                    .attr("type", "button")
                    .flag("disabled", is_busy)
                    .on_click([step, confirmed, error, busy](const Event&) {
                      if (busy.peek()) return;
                      // Going back withdraws the acknowledgement, so it must be given again for
                      // whatever is chosen next. The target, steps and reason are kept.
                      confirmed.set(false);
                      error.set(std::nullopt);
                      step.set(1);
                    })
                    .child(owned(copy.back));
    primary = h("button")
                  .cls("btn-c danger")
                  .attr("type", "button")
                  .flag("disabled", is_busy || !is_confirmed)
                  .on_click([start_handoff](const Event&) { start_handoff(); })
                  .child(owned(is_busy ? copy.starting : copy.start));
  } else {
    // Compares only the number of steps, which is enough to enable the button; start_handoff
    // compares the ids. If the plan changes from {s1, s2} to {s2, s3}, two chosen still equals two
    // remaining here, and the start then reports error_steps. With no remaining steps, 0 equals 0
    // and the review is open.
    const bool ready = !is_busy && !chosen_target.empty() && !chosen_reason.empty() &&
                       chosen_steps.size() == artifacts.size();
    secondary = h("button")
                    .cls("btn-c")
                    .attr("type", "button")
                    .flag("disabled", is_busy)
                    .on_click([close, busy](const Event&) {
                      if (!busy.peek()) close();
                    })
                    .child(owned(copy.close));
    primary = h("button")
                  .cls("btn-c pri")
                  .attr("type", "button")
                  .flag("disabled", !ready)
                  .on_click([ready, step, error](const Event&) {
                    // ready is the value from the render that built this handler, the same one
                    // that set the disabled flag.
                    if (!ready) return;
                    // Clears an old error so that it does not carry over into the review.
                    error.set(std::nullopt);
                    step.set(2);
                  })
                  .child(owned(copy.step_review));
  }

  // The class marks progress: the first entry turns from "current" to "complete" once the review
  // is open, and the second from "pending" to "current".
  const auto step_item = [](const char* number, std::string_view label, const char* cls) {
    return h("li").cls(cls).children({h("span").child(number), h("strong").child(owned(label))});
  };

  // The title and intro ids are what aria-labelledby and aria-describedby point to, so they must
  // be renamed together. The scrim lies outside the section, so the focus script, which searches
  // inside the section, does not consider it.
  return h("div")
      .cls("custody-sheet-layer")
      .children({
          h("div").cls("custody-sheet-scrim").attr("aria-hidden", "true"),
          h("section")
              .cls("custody-sheet workbench-dialog")
              .id("custody-handoff-sheet")
              .attr("role", "dialog")
              .attr("aria-modal", "true")
              .attr("aria-labelledby", "custody-sheet-title")
              .attr("aria-describedby", "custody-sheet-intro")
              .children({
                  h("header")
                      .cls("custody-sheet-head")
                      .children({
                          h("div").child(h("span")
                                             .cls("custody-sheet-lock")
                                             .attr("aria-hidden", "true")
                                             .child(h("i"))),
                          h("div").children({
                              h("h2").id("custody-sheet-title").child(owned(copy.sheet_title)),
                              h("p").id("custody-sheet-intro").child(owned(copy.sheet_intro)),
                          }),
                          h("button")
                              .cls("custody-sheet-close")
                              .attr("type", "button")
                              .attr("aria-label", owned(copy.close))
                              .attr("data-custody-close", "true")
                              .on_click([close](const Event&) { close(); })
                              .child("×"),
                      }),
                  h("ol")
                      .cls("custody-sheet-steps")
                      .attr("aria-label", owned(copy.review_heading))
                      .children({
                          step_item("1", copy.step_prepare, current == 1 ? "current" : "complete"),
                          step_item("2", copy.step_review, current == 2 ? "current" : "pending"),
                      }),
                  h("div").cls("custody-sheet-body").children(std::move(body)),
                  h("footer")
                      .cls("custody-sheet-actions")
                      .children({
                          std::move(secondary),
                          h("span").cls("custody-sheet-action-spacer"),
                          std::move(primary),
                      }),
              }),
      });
}

}  // namespace tarno::ui::chat
