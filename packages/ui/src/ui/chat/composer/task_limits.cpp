/*
 * Reads the five typed limits into numbers and stops at the first that fails, so an error stands
 * for one field. Whole numbers go through read_bounded and cost through read_cost, which stays in
 * integers throughout so that no fraction is rounded; both end in read_digits. format_cost_units
 * goes the other way, from micro-units to text.
 */
#include "ui/chat/composer/task_limits.hpp"

#include <limits>
#include <string_view>

#include "json/white_space.hpp"

namespace tarno::ui::chat {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// True for empty text: read_cost needs that for "3" and "3.", while read_digits tests for empty
// itself.
bool is_digits(std::string_view text) {
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Digits only, with overflow refused.
std::optional<std::uint64_t> read_digits(std::string_view digits) {
  if (digits.empty() || !is_digits(digits)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, which would wrap. At 1844674407370955161 a next digit of 5
    // gives exactly the maximum and passes; a 6 is refused.
    if (value > (kMaxU64 - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// One optional leading "+", then digits.
std::optional<std::uint64_t> read_whole(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return read_digits(text);
}

std::optional<std::uint64_t> read_bounded(std::string_view text, std::uint64_t low,
                                          std::uint64_t high) {
  const auto value = read_whole(json::trim_unicode_white_space(text));
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> read_cost(std::string_view text) {
  const auto point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (fraction.find('.') != std::string_view::npos) return std::nullopt;
  // A seventh decimal is refused, not rounded, since a micro-unit is the smallest step.
  if (fraction.size() > 6 || !is_digits(fraction)) return std::nullopt;
  const auto units = read_digits(whole);
  if (!units || *units > kMaxU64 / 1'000'000) return std::nullopt;
  std::uint64_t micro = 0;
  // Pads the fraction to six places: "1.5" gives units 1 and micro 500000, so 1,500,000 in all.
  for (std::size_t i = 0; i < 6; ++i)
    micro = micro * 10 + (i < fraction.size() ? static_cast<std::uint64_t>(fraction[i] - '0') : 0);
  if (*units * 1'000'000 > kMaxU64 - micro) return std::nullopt;
  const std::uint64_t value = *units * 1'000'000 + micro;
  if (value < 1 || value > 1'000'000'000'000) return std::nullopt;
  return value;
}

// Unicode scalar values of valid UTF-8 (the statement has passed the trim).
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace

std::expected<TaskContractControls, TaskLimitError> TaskContractControlDraft::validate() const {
  const auto minutes = read_bounded(max_duration_minutes, 1, 10080);
  if (!minutes) return std::unexpected(TaskLimitError::InvalidDuration);
  const auto actions = read_bounded(max_actions, 1, 1000);
  if (!actions) return std::unexpected(TaskLimitError::InvalidActions);

  TaskContractControls controls;
  controls.max_duration_ms = *minutes * 60'000;
  controls.max_actions = static_cast<std::uint32_t>(*actions);

  const std::string_view tokens = json::trim_unicode_white_space(max_tokens);
  // Blank means no ceiling and leaves the optional empty; text that is present must be valid.
  if (!tokens.empty()) {
    controls.max_tokens = read_bounded(tokens, 1, 10'000'000);
    if (!controls.max_tokens) return std::unexpected(TaskLimitError::InvalidTokens);
  }
  const std::string_view cost = json::trim_unicode_white_space(max_cost_units);
  if (!cost.empty()) {
    controls.max_cost_microunits = read_cost(cost);
    if (!controls.max_cost_microunits) return std::unexpected(TaskLimitError::InvalidCost);
  }
  const std::string_view statement = json::trim_unicode_white_space(acceptance_criterion);
  // Counts characters, not bytes, so accented text gets the same 500 as plain ASCII.
  if (statement.empty() || scalar_count(statement) > 500)
    return std::unexpected(TaskLimitError::InvalidAcceptance);
  controls.acceptance_criterion = std::string(statement);
  return controls;
}

std::string format_cost_units(std::uint64_t micro_units) {
  std::string text = std::to_string(micro_units / 1'000'000);
  const std::uint64_t rest = micro_units % 1'000'000;
  if (rest == 0) return text;
  std::string fraction = std::to_string(rest);
  // Restores the leading zeros that to_string drops: for 1,050,000 the rest 50000 becomes
  // "050000", then "05", giving "1.05". The trimming loop ends because rest is not zero here.
  fraction.insert(0, 6 - fraction.size(), '0');
  while (fraction.back() == '0') fraction.pop_back();
  return text + "." + fraction;
}

}  // namespace tarno::ui::chat
