/*
 * Flattens the bindings of the given targets into one list and puts the form for a new binding
 * above it. The form's cells are created here and handed down, so the section can draw their error
 * below the list. Rows and form receive the same `reload` signal.
 */
#include "ui/chat/skills/binding_ledger.hpp"

#include "reactive/hooks.hpp"
#include "ui/chat/skills/binding_form.hpp"
#include "ui/chat/skills/binding_row.hpp"
#include "ui/chat/skills/row_keys.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace field = workbench_copy;

Node skill_binding_ledger(Scope& cx, const SkillBindingLedgerProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const auto cells = use_skill_binding_form(cx, p.versions, p.targets);
  const std::string title(copy[field::bindings]);

  std::vector<Node> rows;
  // The key's position runs on across targets and is read before the push: with two bindings under
  // the first target, the second target's first row gets position 2.
  for (const auto& target : p.targets)
    for (const auto& binding : target.bindings)
      rows.push_back(SkillBindingRow({target.label, binding, p.versions, p.reload, p.can_manage},
                                     skill_row_key(binding.id, rows.size())));
  Node list = rows.empty()
                  ? Node(h("p").cls("skill-ledger-empty").child(std::string(copy[field::no_bindings])))
                  : Node(h("ul").cls("skill-binding-list").children(std::move(rows)));

  Node alert;
  if (const auto& error = cells.error(); error)
    alert = h("p").cls("workbench-form-error").attr("role", "alert").child(*error);

  return h("section")
      .cls("skill-ledger-section")
      .attr("aria-label", title)
      .children({
          h("h2").child(title),
          SkillBindingForm({p.skill_id, p.versions, p.targets, p.reload, p.can_manage, cells}),
          std::move(list),
          std::move(alert),
      });
}

}  // namespace tarno::ui::chat
