#pragma once

// Text functions every workbench page uses the same way.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarno::api {
struct ServiceCallError;
}

namespace tarno::ui::chat {

// A view as the owned text an element's child or attribute takes.
inline std::string owned(std::string_view text) {
  return std::string(text);
}

// A failed load or action as shown: without a leading "Server function
// error: "; any other text is cleaned as clean_error does, so the
// transport's "error running server function: … (details: …)" never shows
// raw. The message composer shows its errors through this too.
std::string error_text(std::string_view display_text);
std::string error_text(const api::ServiceCallError& error);

// "review_required" -> "Review required".
std::string readable_token(std::string_view token);

// The wall clock in whole milliseconds since the epoch; 0 before it.
std::int64_t wall_clock_ms();

// "good", "live", "bad" or "quiet", for "workbench-state {}".
std::string_view state_class(std::string_view status);

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

namespace title_util {
// The title, or "New chat" for an empty one or one that still holds a
// placeholder token.
std::string display_conversation_title(std::string_view title);
}  // namespace title_util

}  // namespace tarno::ui::chat
