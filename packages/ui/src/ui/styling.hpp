#pragma once

// Where the UI package's stylesheets are served (its assets folder under
// "/ui/"); every value in them comes from the shared theme tokens.

#include <string_view>

namespace tarno::ui {

inline constexpr std::string_view TARNO_CSS = "/ui/styling/tarno.css";
inline constexpr std::string_view CONSOLE_CSS = "/ui/styling/console.css";
inline constexpr std::string_view WORKBENCH_CSS = "/ui/styling/workbench.css";
// The chat column: the transcript's rows, tool calls, sub-agents, pills and notices.
inline constexpr std::string_view CHAT_CSS = "/ui/styling/chat.css";

}  // namespace tarno::ui
