/*
 * Lets a manager bind one version of a Skill to one target. use_skill_binding_form creates the
 * cells that hold the two choices, the busy flag and the error; skill_binding_form receives them
 * in its props, draws two selects and a button, and writes the choices back. The button sends the
 * current choices and, on success, raises the reload counter. The form records a failure in the
 * error cell but doesn't draw it, so whoever holds the cells has it at hand.
 */
#include "ui/chat/skills/binding_form.hpp"

#include <fmt/format.h>

#include "api/records/skill_binding_form.hpp"
#include "reactive/hooks.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/skill_calls.hpp"
#include "ui/chat/skills/version_options.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace field = workbench_copy;

// Starts with the first version and the first target selected. The initialisers run when the
// signals are created, so lists that change later don't replace a choice already made.
SkillBindingFormCells use_skill_binding_form(Scope& cx,
                                             std::span<const api::SkillVersionView> versions,
                                             std::span<const SkillBindingTarget> targets) {
  return SkillBindingFormCells{
      use_signal_with(cx, [&] { return first_skill_version_id(versions); }),
      use_signal_with(cx,
                      [&] {
                        // Built by the same function as the option values, so the initial choice
                        // equals the first option's value. A target of kind "chamber" with id "42"
                        // gives "chamber|42"; no targets gives an empty string.
                        return targets.empty() ? std::string()
                                               : api::target_choice_text(targets.front().kind,
                                                                         targets.front().id);
                      }),
      use_signal(cx, false),
      use_signal(cx, std::optional<std::string>{}),
  };
}

std::vector<console::SearchOption> skill_binding_target_options(
    std::span<const SkillBindingTarget> targets) {
  std::vector<console::SearchOption> options;
  // Keeps the order of the targets, so the first option is the one preselected by
  // use_skill_binding_form. The label adds the readable kind, which tells apart targets of
  // different kinds with the same name.
  for (const auto& t : targets)
    options.push_back(
        console::SearchOption::make(api::target_choice_text(t.kind, t.id),
                                    fmt::format("{} · {}", t.label, readable_token(t.kind))));
  return options;
}

Node skill_binding_form(Scope& cx, const SkillBindingFormProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const SkillCalls calls = use_skill_calls(cx);
  const auto cells = p.cells;
  // Both callbacks are hooks and come before the early return below, so each render calls the same
  // hooks in the same order, whether or not the form is shown.
  auto pick_version =
      use_callback<std::string>(cx, [cells](std::string v) { cells.version.set(std::move(v)); });
  auto pick_target =
      use_callback<std::string>(cx, [cells](std::string v) { cells.target.set(std::move(v)); });
  // Without the right to manage, or with either list empty, there is nothing to bind and the form
  // disappears.
  if (!p.can_manage || p.versions.empty() || p.targets.empty()) return Node();

  const bool busy = cells.busy();
  console::SearchSelectProps version;
  version.name = "skill_binding_version";
  version.value = cells.version();
  version.options = skill_version_options(p.versions);
  version.aria_label = std::string(copy[field::versions]);
  version.disabled = busy;
  version.on_select = pick_version;

  console::SearchSelectProps target;
  target.name = "skill_binding_target";
  target.value = cells.target();
  target.options = skill_binding_target_options(p.targets);
  target.aria_label = std::string(copy[field::chamber]);
  target.disabled = busy;
  target.on_select = pick_target;

  const auto create = [&cx, calls, cells, skill_id = p.skill_id, reload = p.reload](const Event&) {
    // Reads the flag at the time of the click, so a second click that comes before the disabled
    // button is drawn sends nothing.
    if (cells.busy.peek()) return;
    // Nothing is sent without a version and a "{kind}|{id}" target.
    auto input = api::new_skill_binding(skill_id, cells.version.peek(), cells.target.peek());
    // Returns before busy is set; setting it earlier would leave the form disabled with no answer
    // to clear it.
    if (!input) return;
    cells.busy.set(true);
    cells.error.set(std::nullopt);
    // The choices were read with peek at the click, so the request carries the values of that
    // moment, and the selects stay disabled while it runs.
    spawn(cx, calls.create_binding(std::move(*input)),
          [cells, reload](api::CallResult<api::SkillBindingView> answer) {
            if (answer)
              reload.set(reload.peek() + 1);
            else
              cells.error.set(error_text(answer.error()));
            // Cleared after either outcome. The chosen version and target are kept, so a failed
            // attempt can be repeated without choosing again.
            cells.busy.set(false);
          });
  };

  return h("div")
      .cls("skill-binding-form")
      .children({
          h("div")
              .cls("workbench-field compact")
              .children({
                  h("span").child(std::string(copy[field::versions])),
                  console::SearchSelect(std::move(version)),
              }),
          h("div")
              .cls("workbench-field compact")
              .children({
                  h("span").child(std::string(copy[field::chamber])),
                  console::SearchSelect(std::move(target)),
              }),
          h("button")
              .cls("btn-c")
              .attr("type", "button")
              .flag("disabled", busy)
              .on_click(create)
              .child(std::string(copy[field::create_exact_binding])),
      });
}

}  // namespace tarno::ui::chat
