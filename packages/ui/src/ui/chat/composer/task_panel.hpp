#pragma once

// The composer's Task form, shown in the dock while the intent is Task: the
// environment, reliability evidence, limits, timing, Skills and Sources. It
// has no state of its own; everything lives in the composer's cells.

#include <cstdint>
#include <optional>
#include <string_view>

#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "ui/chat/composer/composer_state.hpp"

namespace tarno::ui::chat {

// The start-window choice as an unsigned decimal (an optional leading "+");
// none for anything else, which leaves the window as it was.
std::optional<std::uint64_t> parse_start_window(std::string_view text);

reactive::Node task_panel(reactive::Scope& cx, const ComposerView& view);
inline reactive::Node TaskPanel(ComposerView view) {
  return reactive::component(task_panel, std::move(view));
}

}  // namespace tarno::ui::chat
