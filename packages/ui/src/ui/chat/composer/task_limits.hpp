#pragma once

// The five limits of a Task Contract, kept as typed and read into numbers only
// when something needs them. A failure names the first offending field, in the
// order the fields are checked.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace tarno::ui::chat {

struct TaskContractControls {
  std::optional<std::uint64_t> max_tokens;           // 1 to 10,000,000
  std::optional<std::uint64_t> max_cost_microunits;  // 1 to 10^12
  std::string acceptance_criterion;                  // trimmed, 1 to 500 characters
  std::uint64_t max_duration_ms = 0;                 // minutes × 60,000
  std::uint32_t max_actions = 0;                     // 1 to 1000
  bool operator==(const TaskContractControls&) const = default;
};

// In the order of the checks; the position is also that of the message in the
// copy record.
enum class TaskLimitError : std::uint8_t {
  InvalidDuration,
  InvalidActions,
  InvalidTokens,
  InvalidCost,
  InvalidAcceptance,
};

struct TaskContractControlDraft {
  std::string max_duration_minutes;
  std::string max_actions;
  std::string max_tokens;
  std::string max_cost_units;
  std::string acceptance_criterion;
  bool operator==(const TaskContractControlDraft&) const = default;

  std::expected<TaskContractControls, TaskLimitError> validate() const;
};

// Micro-units as billing units: "3" for 3,000,000, "1.5", "0.000001"; no grouping.
std::string format_cost_units(std::uint64_t micro_units);

}  // namespace tarno::ui::chat
