/*
 * Turns raw service values into what the chat pages show: error messages, status words, a status
 * class, base64 text, the current time and conversation titles. The functions are independent of
 * each other and keep no state. Apart from the clock, each result depends on its argument alone,
 * and unknown or empty input gets a plain default.
 */
#include "ui/chat/page_text.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "api/service_call_error.hpp"
#include "json/base64.hpp"
#include "ui/console/text_case.hpp"
#include "ui/console/util.hpp"

namespace tarno::ui::chat {

// The two routes exclude each other: text after a matched prefix is returned unchanged, and
// clean_error sees just text without that prefix. The match is case-sensitive and tied to the
// start.
std::string error_text(std::string_view display_text) {
  constexpr std::string_view prefix = "Server function error: ";
  if (display_text.starts_with(prefix)) return std::string(display_text.substr(prefix.size()));
  return console::clean_error(display_text);
}

std::string error_text(const api::ServiceCallError& error) {
  return error_text(error.display_text());
}

std::string readable_token(std::string_view token) {
  std::string out(token);
  for (char& c : out)
    if (c == '_') c = ' ';
  // The empty test must come first because out[0] is read next. A first byte outside a to z stays
  // as it is.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// Matching is exact and case-sensitive, so an empty or unknown status, or "Active" with a capital,
// falls through to "quiet". A new status needs an entry in one of the lists to get another class.
std::string_view state_class(std::string_view status) {
  static constexpr std::array<std::string_view, 9> good{"active",    "sealed",    "passed",
                                                        "started",   "approved",  "restored",
                                                        "available", "committed", "compensated"};
  static constexpr std::array<std::string_view, 17> live{"busy",
                                                         "queued",
                                                         "running",
                                                         "offered",
                                                         "starting",
                                                         "proposed",
                                                         "scheduled",
                                                         "restoring",
                                                         "compensating",
                                                         "review_required",
                                                         "source_released",
                                                         "target_accepted",
                                                         "pending_approval",
                                                         "awaiting_approval",
                                                         "restore_requested",
                                                         "waiting_next_window",
                                                         "compensation_requested"};
  static constexpr std::array<std::string_view, 10> bad{
      "failed",      "revoked",     "expired",        "rejected",        "cancelled",
      "unavailable", "rolled_back", "restore_failed", "update_required", "compensation_failed"};
  for (auto w : good)
    if (w == status) return "good";
  for (auto w : live)
    if (w == status) return "live";
  for (auto w : bad)
    if (w == status) return "bad";
  return "quiet";
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  return json::encode_base64(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string base64_encode(std::string_view bytes) {
  return json::encode_base64(bytes);
}

std::int64_t wall_clock_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // The lower bound turns a negative count into 0. The explicit int64_t lets std::max take both
  // arguments even where the clock's count has another integer type.
  return std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

namespace title_util {
namespace {

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Splits at the last underscore: the tail must be digits, the head capitals or underscores, and
// neither may be empty. "EMAIL_ADDRESS_12" splits into "EMAIL_ADDRESS" and "12" and matches;
// "Email_1" and "TOTAL_" don't.
bool placeholder_token(std::string_view word) {
  const auto at = word.rfind('_');
  if (at == std::string_view::npos) return false;
  const auto head = word.substr(0, at);
  const auto tail = word.substr(at + 1);
  if (head.empty() || tail.empty()) return false;
  for (char c : tail)
    if (c < '0' || c > '9') return false;
  for (char c : head)
    if (!((c >= 'A' && c <= 'Z') || c == '_')) return false;
  return true;
}

}  // namespace

std::string display_conversation_title(std::string_view title) {
  const auto trimmed = console::trim(title);
  // One guillemet anywhere in the title is enough; no closing partner is required.
  if (trimmed.empty() || trimmed.find("«") != std::string_view::npos ||
      trimmed.find("»") != std::string_view::npos)
    return "New chat";
  // The loop has no step of its own: i moves by one over a separator or jumps to j, past a whole
  // word. Bytes outside ASCII count as separators. "Ask PERSON_1 now" stops at its second word and
  // gives "New chat", while "Plan 2024_1" is kept because the head "2024" holds digits.
  for (std::size_t i = 0; i < trimmed.size();) {
    if (!word_char(trimmed[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < trimmed.size() && word_char(trimmed[j])) ++j;
    if (placeholder_token(trimmed.substr(i, j - i))) return "New chat";
    i = j;
  }
  return std::string(trimmed);
}

}  // namespace title_util
}  // namespace tarno::ui::chat
