/*
 * Builds the list items of the review dialog from Skill records and plan JSON, with labels taken
 * from the copy table for the given language. Single steps and whole plans both end in step_item,
 * which draws on read_plan_step for most fields and on the raw JSON for the attempts. Nothing is
 * kept between calls.
 */
#include "ui/chat/composer/task_review_items.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "json/value_tree.hpp"
#include "ui/chat/composer/task_review_copy.hpp"
#include "ui/chat/plan_step.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

// Returns a pointer into `object`, not a copy, so it is good only while that JSON lives unchanged.
// A key holding JSON null still gives a non-null pointer.
const nlohmann::json* item_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A non-negative integer, else 1.
std::uint64_t step_attempts(const nlohmann::json& step) {
  const auto* value = item_member(step, "max_attempts");
  if (!value) return 1;
  // The unsigned test comes first because is_number_integer is also true for unsigned values, and
  // one above the int64 maximum would not survive the signed read. So 3 gives 3, 0 gives 0, and
  // -2, 2.5 or "3" give 1.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return 1;
}

Node step_item(i18n::Lang lang, const nlohmann::json& json_step) {
  const auto& copy = i18n::copy_for(lang, task_review_copy::TABLE);
  const auto step = read_plan_step(json_step);
  // Stays a default Node when the step has no capability, and is passed to the child list either
  // way.
  Node capability_code;
  if (step.capability) capability_code = h("code").child(*step.capability);
  return h("li").children({
      h("span").cls("chat-task-plan-seq").child(std::to_string(step.seq)),
      h("div").children({h("strong").child(step.title), capability_code}),
      h("span").cls("chat-task-plan-risk").child(fmt::format("{}: {}", copy.risk, step.risk)),
      h("span").child(fmt::format("{}: {}", copy.attempts, step_attempts(json_step))),
  });
}

}  // namespace

Node contract_skill_item(i18n::Lang lang, const api::SelectableSkillView& skill) {
  const auto& copy = i18n::copy_for(lang, task_review_copy::TABLE);
  return h("li")
      .key(skill.version_id)
      .children({
          h("strong").child(fmt::format("{} v{}", skill.name, skill.semantic_version)),
          h("code").child(fmt::format("{} {}", copy.hash, skill.content_hash)),
          h("span").child(fmt::format("{}: {}", copy.risk, skill.risk)),
      });
}

Node skill_egress_row(Scope&, const SkillEgressRowProps& p) {
  std::string flow = p.skill.data_flow_mode;
  // Mode "m" with destinations a and b reads "m · a, b"; with no destinations the mode stands
  // alone.
  for (std::size_t i = 0; i < p.skill.data_destinations.size(); ++i)
    flow += (i == 0 ? " · " : ", ") + p.skill.data_destinations[i];
  return h("li").children({h("strong").child(fmt::format("{}: ", p.skill.name)), text(flow)});
}

Node plan_step_item(i18n::Lang lang, const json::Value& step) {
  return step_item(lang, step.tree());
}

std::vector<Node> plan_step_items(i18n::Lang lang, const json::Value& plan) {
  std::vector<Node> items;
  // plan_steps hands out pointers, so each step is rendered here while `plan` is still alive.
  for (const auto* step : plan_steps(plan)) items.push_back(step_item(lang, *step));
  return items;
}

}  // namespace tarno::ui::chat
