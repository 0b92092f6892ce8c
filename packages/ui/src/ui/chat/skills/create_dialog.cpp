/*
 * Renders the modal form that collects a scope, name, slug and description and creates a Skill
 * from them. Inputs write each edit to a signal; rendering derives the disabled state from these
 * signals, and submit reads them again when it fires. One request runs at a time: a success hands
 * the new id to the `created` callback, while a failure appears as a notice with the entered
 * values kept. Cancel, Escape and the backdrop share one way out, which calls `close` and then
 * returns the focus.
 */
#include "ui/chat/skills/create_dialog.hpp"

#include <optional>

#include "api/records/skill_text.hpp"
#include "reactive/hooks.hpp"
#include "reactive/script.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/skill_calls.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace field = workbench_copy;

namespace {

// Serves both the emptiness checks and the values sent, so the two agree: a name of three spaces
// counts as empty, and "  Audit " is sent as "Audit".
std::string trimmed(const std::string& text) {
  return std::string(api::trim_unicode_white_space(text));
}

// The control sits inside its label, which ties the caption to it without a matching pair of `for`
// and `id`.
Node field_label(std::string_view caption, Node control) {
  return h("label")
      .cls("workbench-field")
      .children({h("span").child(std::string(caption)), std::move(control)});
}

}  // namespace

Node create_skill_dialog(Scope& cx, const CreateSkillDialogProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const auto& glossary_copy = i18n::use_copy(cx, glossary::TABLE);
  const SkillCalls calls = use_skill_calls(cx);
  auto name = use_signal(cx, std::string());
  auto slug = use_signal(cx, std::string());
  auto description = use_signal(cx, std::string());
  // Private is preselected whenever it is allowed. When only one scope is allowed no radio buttons
  // are drawn, so this starting value is also the one submitted.
  auto scope = use_signal(cx, std::string(p.allow_private ? "private" : "organization"));
  auto busy = use_signal(cx, false);
  auto error = use_signal(cx, std::optional<std::string>{});
  use_page_script(cx, std::string(kDialogFocusTrapScript));

  // Backdrop, Escape and Cancel; the first two even while a request runs.
  const auto dismiss = [&cx, close = p.close] {
    close();
    // Closing through skill_dialog_close does no more than clear the open flag, so the focus is
    // handed back here, after the close.
    run_script(cx, std::string(kDialogReturnFocusScript));
  };

  const auto submit = [&cx, calls, name, slug, description, scope, busy, error,
                       created = p.created](const Event&) {
    // Covers the time between the first submit and the render that disables the button, in which a
    // second submit could still arrive.
    if (busy.peek()) return;
    // Both required fields are judged after trimming, and an incomplete form is left as it is
    // without a message. The slug's shape is not tested here: the browser checks its input's
    // pattern before the submit event fires.
    if (trimmed(name.peek()).empty() || trimmed(slug.peek()).empty()) return;
    busy.set(true);
    error.set(std::nullopt);
    // The fields are filled by position, with the slug ahead of the name, unlike the order on
    // screen. All four arguments are strings, so swapping two of them would still compile. The
    // description may be empty.
    api::NewSkillView input{scope.peek(), trimmed(slug.peek()), trimmed(name.peek()),
                            trimmed(description.peek())};
    spawn(cx, calls.create_skill(std::move(input)),
          [busy, error, created](api::CallResult<api::SkillView> answer) {
            // Cleared before either outcome is handled: after a failure the form can be submitted
            // again, and after a success `created` may close the dialog.
            busy.set(false);
            if (answer)
              created(answer->id);
            else
              error.set(error_text(answer.error()));
          });
  };

  Node scope_part;
  // A choice is drawn only when both scopes are allowed; otherwise a plain line of text names the
  // scope.
  if (p.allow_private && p.allow_organization) {
    // The helper captures by reference because it is called only during this render. The change
    // handler lives longer, so it copies the signal and the pointer, which stays valid because the
    // values passed are string literals.
    const auto radio = [&](const char* value, std::size_t label) {
      return h("label").children({
          h("input")
              .attr("type", "radio")
              .attr("name", "skill-scope")
              .attr("value", value)
              .checked(scope() == value)
              .on_change([scope, value](const Event&) { scope.set(value); }),
          h("span").child(std::string(copy[label])),
      });
    };
    scope_part = h("div")
                     .cls("workbench-scope-choice")
                     .attr("role", "radiogroup")
                     .attr("aria-label", std::string(copy[field::status]))
                     .children({radio("private", field::scope_private),
                                radio("organization", field::scope_organisation)});
  } else {
    scope_part = h("p")
                     .cls("workbench-fixed-scope")
                     .child(std::string(
                         copy[p.allow_private ? field::scope_private : field::scope_organisation]));
  }

  const bool is_busy = busy();
  // The same trimmed test as in submit, so the Create button is enabled only when submit would go
  // ahead. A name of spaces with the slug "audit" keeps it disabled.
  const bool incomplete = trimmed(name()).empty() || trimmed(slug()).empty();
  Node notice;
  if (error())
    notice = h("div").cls("workbench-notice error").attr("role", "alert").child(*error());

  // The backdrop is a sibling placed before the form, not its parent, so clicks inside the form do
  // not reach it and dismiss the dialog. Its tabindex of -1 keeps it out of the Tab order. The
  // form's default submission is always prevented, because the browser would otherwise navigate
  // away from the page.
  return fragment({
      h("button")
          .cls("workbench-dialog-backdrop")
          .attr("type", "button")
          .attr("tabindex", "-1")
          .attr("aria-label", std::string(copy[field::cancel]))
          .on_click([dismiss](const Event&) { dismiss(); }),
      h("form")
          .cls("workbench-dialog")
          .id("create-skill-dialog")
          .attr("role", "dialog")
          .attr("aria-modal", "true")
          .attr("aria-labelledby", "create-skill-title")
          .on_submit(submit, prevent::always())
          .on_keydown(
              [dismiss](const Event& e) {
                // Key presses bubble up from the inputs, so Escape works from any field. Its
                // default action alone is prevented, which leaves typing and the Tab key
                // untouched.
                if (e.key == "Escape") dismiss();
              },
              prevent::keys({"Escape"}))
          .children({
              h("h2").id("create-skill-title").child(std::string(copy[field::new_skill])),
              h("p").child(std::string(glossary_copy[glossary::skill_definition])),
              notice,
              scope_part,
              field_label(copy[field::name],
                          h("input")
                              .attr("name", "skill-name")
                              .attr("maxlength", "128")
                              .attr("autocomplete", "off")
                              .value(name())
                              .on_input([name](const Event& e) { name.set(e.value); })),
              field_label(copy[field::slug],
                          h("input")
                              .attr("name", "skill-slug")
                              .attr("maxlength", "64")
                              .attr("pattern", "[a-z0-9]+(?:-[a-z0-9]+)*")
                              .attr("autocomplete", "off")
                              .value(slug())
                              .on_input([slug](const Event& e) { slug.set(e.value); })),
              field_label(copy[field::description], h("textarea")
                                                        .attr("name", "skill-description")
                                                        .attr("maxlength", "4096")
                                                        .attr("autocomplete", "off")
                                                        .value(description())
                                                        .on_input([description](const Event& e) {
                                                          // The description is optional: it plays no part in
                                                          // enabling Create and is trimmed only when sent, so
                                                          // spaces stay in the box while typing.
                                                          description.set(e.value);
                                                        })),
              h("div")
                  .cls("workbench-dialog-actions")
                  .children({
                      h("button")
                          .cls("btn-c")
                          .attr("type", "button")
                          .flag("disabled", is_busy)
                          .on_click([dismiss](const Event&) { dismiss(); })
                          .child(std::string(copy[field::cancel])),
                      h("button")
                          .cls("btn-c pri")
                          .attr("type", "submit")
                          .flag("disabled", is_busy || incomplete)
                          .child(std::string(copy[field::create])),
                  }),
          }),
  });
}

}  // namespace tarno::ui::chat
