/*
 * Reads single steps and the step list out of a plan's loosely shaped JSON. Lookups go through one
 * null-returning helper, so a missing or mistyped member ends in a fallback rather than an
 * exception.
 */
#include "ui/chat/plan_step.hpp"

#include <limits>

#include "json/value_tree.hpp"

namespace tarno::ui::chat {

namespace {

// The pointer refers into the given object. A member holding JSON null is still found, so callers
// check its type too.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
  const auto* value = member(object, name);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::int64_t step_seq(const nlohmann::json& step) {
  const auto* value = member(step, "seq");
  if (!value) return 0;
  // Tested first because is_number_integer is also true for unsigned values; there
  // 9223372036854775808 would wrap to a negative number instead of giving 0.
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    return n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? 0
               : static_cast<std::int64_t>(n);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return 0;
}

}  // namespace

PlanStep read_plan_step(const nlohmann::json& step) {
  PlanStep out;
  out.seq = step_seq(step);
  std::optional<std::string> title;
  // A tool that is not a string counts as missing, so kind is tried next.
  if (const auto* input = member(step, "input")) title = string_member(*input, "tool");
  if (!title) title = string_member(step, "kind");
  out.title = title.value_or("step");
  out.capability = string_member(step, "capability");
  out.risk = string_member(step, "risk").value_or("low");
  return out;
}

// Returns pointers to the elements inside the plan's tree, not copies: they hold only while the
// plan lives unchanged.
std::vector<const nlohmann::json*> plan_steps(const json::Value& plan) {
  std::vector<const nlohmann::json*> out;
  const auto* steps = member(plan.tree(), "steps");
  if (!steps || !steps->is_array()) return out;
  out.reserve(steps->size());
  for (const auto& step : *steps) out.push_back(&step);
  return out;
}

}  // namespace tarno::ui::chat
