#pragma once

// How a step of a Passage plan reads, the same for the Task review and the
// Passage page: each member falls back when the step does not give it.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"

namespace tarno::ui::chat {

struct PlanStep {
  std::int64_t seq = 0;  // a signed 64-bit integer, else 0
  std::string title;     // "/input/tool", else "kind", else "step"
  std::optional<std::string> capability;
  std::string risk;  // "low" when missing
};

PlanStep read_plan_step(const nlohmann::json& step);

// The elements of the plan's "steps"; none when it is missing or not an array.
std::vector<const nlohmann::json*> plan_steps(const json::Value& plan);

}  // namespace tarno::ui::chat
