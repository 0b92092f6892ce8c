/*
 * Renders one binding as a list item and, for a manager, wires its buttons to service calls. Each
 * action takes the same path: clear the error, spawn the call, then bump `reload` on success or
 * put the failure's text in `error`. The row's own signals hold just the state of the interaction,
 * while the binding comes from the props, so a change shows up once new props arrive. The `busy`
 * flag belongs to the version change alone; enabling and removal neither set nor read it.
 */
#include "ui/chat/skills/binding_row.hpp"

#include <optional>

#include "api/records/skill_binding_form.hpp"
#include "reactive/hooks.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/skill_calls.hpp"
#include "ui/chat/skills/version_options.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/chat/workbench_pages.hpp"
#include "ui/console/search_select.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace copy_field = workbench_copy;

namespace {

// The bound version when it is offered, else the first offered one.
std::string initial_retarget(const std::string& current,
                             const std::vector<api::SkillVersionView>& versions) {
  // Bound to v2 with v1 and v2 offered, the picker starts on v2 and there is nothing to apply. If
  // v3 is the sole version offered, it starts on v3, which differs from the bound one, so the
  // update can be applied without picking first.
  for (const auto& v : versions)
    if (skill_version_id(v) == current) return current;
  return first_skill_version_id(versions);
}

// A counter gives every success a new value, 4 then 5, where a flag would need resetting. It is
// read with peek() because this runs in a callback, not while rendering.
void bump(const Signal<std::uint64_t>& reload) {
  reload.set(reload.peek() + 1);
}

}  // namespace

Node skill_binding_row(Scope& cx, const SkillBindingRowProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const SkillCalls calls = use_skill_calls(cx);
  // Compared with version ids below, both to choose where the picker starts and to keep the apply
  // button disabled while the choice changes nothing.
  const std::string current = api::selector_value(p.binding);
  auto armed = use_signal(cx, false);
  // After a successful move the choice is left as it is: once the props carry the new version,
  // `current` equals it and the apply button becomes disabled without a reset here.
  auto retarget_version =
      use_signal_with(cx, [&] { return initial_retarget(current, p.versions); });
  auto busy = use_signal(cx, false);
  auto error = use_signal(cx, std::optional<std::string>{});
  auto pick = use_callback<std::string>(
      cx, [retarget_version](std::string v) { retarget_version.set(std::move(v)); });

  std::vector<Node> facts{
      h("strong").child(p.label),
      h("code").child(p.binding.selector.dump()),
      h("span")
          .cls(p.binding.enabled ? "workbench-state good" : "workbench-state quiet")
          .child(std::string(copy[p.binding.enabled ? copy_field::enabled : copy_field::disabled])),
  };

  Node actions;
  if (p.can_manage) {
    // The handlers run after this function has returned, so what they need from the props is
    // copied and captured by value. `cx` is captured by reference and has to outlive them.
    const auto reload = p.reload;
    const std::string binding_id = p.binding.id;
    std::vector<Node> buttons;
    auto options = skill_version_options(p.versions);
    // With no version to offer there is nothing to move to, so the picker and its button are left
    // out; enabling and removal stay available.
    if (!options.empty()) {
      console::SearchSelectProps picker;
      picker.name = "skill_binding_retarget";
      picker.value = retarget_version();
      picker.options = std::move(options);
      picker.select_style = true;
      picker.aria_label = std::string(copy[copy_field::versions]);
      picker.disabled = busy();
      picker.on_select = pick;
      buttons.push_back(console::SearchSelect(std::move(picker)));

      // Bound to v1, choosing v2 enables the button, and going back to v1 disables it again.
      const bool apply_disabled =
          busy() || retarget_version().empty() || retarget_version() == current;
      buttons.push_back(
          h("button")
              .cls("btn-c")
              .attr("type", "button")
              .flag("disabled", apply_disabled)
              .on_click([&cx, calls, binding_id, current, retarget_version, busy, error,
                         reload](const Event&) {
                const std::string chosen = retarget_version.peek();
                // Checks the disabled condition again on the values at the moment of the click, as
                // the button may still show an earlier render. Since `busy` is set before the call
                // is spawned, a quick second click stops here.
                if (busy.peek() || chosen.empty() || chosen == current) return;
                busy.set(true);
                error.set(std::nullopt);
                spawn(cx, calls.retarget_binding(binding_id, chosen),
                      [busy, error, reload](api::CallResult<api::SkillBindingView> answer) {
                        if (answer)
                          bump(reload);
                        else
                          error.set(error_text(answer.error()));
                        // Cleared on both outcomes; if a failure skipped this, the picker and the
                        // button would stay disabled and the move could not be tried again.
                        busy.set(false);
                      });
              })
              .child(std::string(copy[copy_field::apply_exact_update])));
    }

    // No guard: each press sends the value the row last showed. A failure is
    // shown in the row's alert line, which the next attempt clears.
    const bool target = !p.binding.enabled;
    // An enabled binding offers "disable" and sends false, a disabled one sends true. The value is
    // fixed at render, so two presses before new props arrive ask for the same state instead of
    // toggling back.
    buttons.push_back(h("button")
                          .cls("btn-c")
                          .attr("type", "button")
                          .on_click([&cx, calls, binding_id, target, error, reload](const Event&) {
                            error.set(std::nullopt);
                            spawn(cx, calls.set_binding_enabled(binding_id, target),
                                  [error, reload](api::CallResult<api::SkillBindingView> answer) {
                                    if (answer)
                                      bump(reload);
                                    else
                                      error.set(error_text(answer.error()));
                                  });
                          })
                          .child(std::string(
                              copy[p.binding.enabled ? copy_field::disable : copy_field::enable])));

    // One read decides both the label and the class, so the button asks for confirmation exactly
    // when the render saw it armed.
    const bool is_armed = armed();
    const std::string remove_label = is_armed ? std::string(copy[copy_field::confirm]) + ": " +
                                                    std::string(copy[copy_field::remove])
                                              : std::string(copy[copy_field::remove]);
    buttons.push_back(h("button")
                          .cls(is_armed ? "btn-c danger armed" : "btn-c danger")
                          .attr("type", "button")
                          .on_click([&cx, calls, binding_id, armed, error, reload](const Event&) {
                            // The first press sends nothing: it arms the button, starts the delay
                            // that disarms it and returns. A press that finds it still armed goes
                            // on to the deletion.
                            if (!armed.peek()) {
                              armed.set(true);
                              // Never cancelled: it disarms whatever happened meanwhile.
                              spawn(cx, destructive_arm_delay(cx),
                                    [armed](Done) { armed.set(false); });
                              return;
                            }
                            // Disarmed before the call goes out, so a further press has to arm the
                            // button again and does not send a second deletion straight away.
                            armed.set(false);
                            error.set(std::nullopt);
                            spawn(cx, calls.delete_binding(binding_id),
                                  [error, reload](api::CallResult<void> answer) {
                                    if (answer)
                                      bump(reload);
                                    else
                                      error.set(error_text(answer.error()));
                                  });
                          })
                          .child(remove_label));

    actions =
        h("div").cls("workbench-inline-actions skill-binding-actions").children(std::move(buttons));
  }

  // Shared by the three actions, so it shows the latest failure whichever button caused it.
  // Without an error the node stays empty.
  Node alert;
  if (error()) alert = h("p").cls("workbench-form-error").attr("role", "alert").child(*error());

  return h("li").children({h("div").children(std::move(facts)), actions, alert});
}

}  // namespace tarno::ui::chat
