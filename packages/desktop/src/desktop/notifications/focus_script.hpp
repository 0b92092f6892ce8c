#pragma once

// Moves keyboard focus to the page's main region once it exists, after an intent opened its
// page: looked for at most 9 times, 25 ms apart.

#include <string_view>

namespace tarno::desktop::notifications {

inline constexpr std::string_view FOCUS_INTENT_SCRIPT = R"JS(
function focusTarnoIntent(remaining) {
  const target = document.getElementById("main-content");
  if (!target) {
    if (remaining > 0) setTimeout(() => focusTarnoIntent(remaining - 1), 25);
    return;
  }
  if (!target.hasAttribute("tabindex")) target.setAttribute("tabindex", "-1");
  target.focus();
}
setTimeout(() => focusTarnoIntent(8), 0);
)JS";

}  // namespace tarno::desktop::notifications
