/*
 * Draws one Skill version as a checkbox row and keeps the shared selection signal in step with it.
 * SkillChoiceRow gives the row its key; skill_choice_row compares the version with the rendered
 * copy of the selection to decide whether it is ticked and whether it may be. The change handler
 * works on the signal itself, and compatibility_mark adds the verdict for the chosen environment,
 * worded through skill_reason_label.
 */
#include "ui/chat/composer/skill_choice_row.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ui/chat/composer/task_checks.hpp"
#include "ui/chat/composer/task_panel_copy.hpp"
#include "ui/chat/passage_text.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

// Both ids must match, so two versions of one Skill count as different choices.
bool same_pin(const api::SelectableSkillView& a, const api::SelectableSkillView& b) {
  return a.skill_id == b.skill_id && a.version_id == b.version_id;
}

Node compatibility_mark(const task_panel_copy::TaskPanelCopy& copy, i18n::Lang lang,
                        const api::SelectableSkillView& skill, std::string_view key) {
  const auto entry = std::ranges::find_if(skill.environments,
                                          [&](const auto& e) { return e.environment_id == key; });
  // Without an entry for the chosen environment the mark is an empty node, so the row claims
  // neither a fit nor a misfit.
  if (entry == skill.environments.end()) return {};
  if (entry->compatible)
    return h("i").cls("chat-skill-compatible").child(std::string(copy.compatible_here));
  // In English the single reason "network" gives "Not compatible here: network policy"; further
  // reasons follow after commas.
  std::string text = fmt::format("{}: ", copy.not_compatible_here);
  for (std::size_t i = 0; i < entry->reasons.size(); ++i) {
    if (i > 0) text += ", ";
    text += skill_reason_label(lang, entry->reasons[i]);
  }
  return h("i").cls("chat-skill-incompatible").child(std::move(text));
}

}  // namespace

// Codes are matched exactly, including case. The result is a view into the copy record, not a new
// string.
std::string_view skill_reason_label(i18n::Lang lang, std::string_view code) {
  const auto& copy = i18n::copy_for(lang, task_panel_copy::TABLE);
  if (code == "platform") return copy.reason_platform;
  if (code == "capability") return copy.reason_capability;
  if (code == "data_flow") return copy.reason_data_flow;
  if (code == "network") return copy.reason_network;
  if (code == "secret") return copy.reason_secret;
  if (code == "binding") return copy.reason_binding;
  return copy.not_compatible_here;
}

Node SkillChoiceRow(SkillChoiceRowProps props) {
  // Built before props is moved; skill "s1" with version "v2" gives "s1:v2".
  auto key = fmt::format("{}:{}", props.skill.skill_id, props.skill.version_id);
  return component(skill_choice_row, std::move(props), std::move(key));
}

Node skill_choice_row(Scope&, const SkillChoiceRowProps& p) {
  const auto& copy = i18n::copy_for(p.lang, task_panel_copy::TABLE);
  const auto& s = p.skill;
  const bool selected =
      std::ranges::any_of(p.selected, [&](const auto& pin) { return same_pin(pin, s); });
  // Tries the selection as it would be with this row ticked. A row already selected skips that
  // test and stays available, so it can be unticked even when the selection no longer shares an
  // environment.
  auto with_this = p.selected;
  if (!selected) with_this.push_back(s);
  const bool available = selected || skills_share_environment(with_this);

  auto selection = p.selected_skills;
  auto task_error = p.task_error;
  return h("label")
      .cls(available ? "chat-skill-choice" : "chat-skill-choice unavailable")
      .children({
          h("input")
              .attr("type", "checkbox")
              .attr("name", "task_skill")
              .attr("value", s.version_id)
              .checked(selected)
              .flag("disabled", !available || p.locked)
              .on_change([selection, task_error, s](const Event& e) {
                // Starts from the signal's present value, because p.selected is a copy from the
                // render and could undo a newer change.
                auto next = selection.peek();
                if (e.checked) {
                  // Keeps a version from being pinned twice if a tick arrives when it is already
                  // selected.
                  if (std::ranges::none_of(next, [&](const auto& pin) { return same_pin(pin, s); }))
                    next.push_back(s);
                } else {
                  std::erase_if(next, [&](const auto& pin) { return same_pin(pin, s); });
                }
                // Written only when the list differs, so a repeated event sets nothing.
                if (next != selection.peek()) selection.set(std::move(next));
                task_error.set(std::nullopt);
              }),
          h("span")
              .cls("chat-skill-choice-copy")
              .children({
                  h("strong").child(s.name),
                  h("span")
                      .cls("chat-skill-version")
                      .child(fmt::format("v{} · {} {}", s.semantic_version, copy.hash,
                                         short_form(s.content_hash))),
                  h("span")
                      .cls("chat-skill-facts")
                      .children({
                          h("i")
                              .cls(fmt::format("chat-skill-risk risk-{}", s.risk))
                              .child(fmt::format("{}: {}", copy.risk, s.risk)),
                          h("i").child(fmt::format("{}: {}", copy.data_flow, s.data_flow_mode)),
                          compatibility_mark(copy, p.lang, s, p.environment_key),
                      }),
              }),
      });
}

}  // namespace tarno::ui::chat
