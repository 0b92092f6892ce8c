#pragma once

// The command palette: a modal search over the places a user can go, opened
// with Command/Control+K anywhere in the window or the navigation's button.
// The navigation owns `open` and `query`; the keyboard bridge turns global
// key presses into "toggle" and "close" messages, and the focus effect moves
// the focus into the palette and back.

#include <string>
#include <vector>

#include "reactive/node.hpp"
#include "reactive/signal.hpp"

namespace tarno::ui::chat {

struct PaletteCommand {
  std::string kind;
  std::string title;
  std::string route;
  std::string detail;
  bool operator==(const PaletteCommand&) const = default;
};

struct WorkbenchCommandPaletteProps {
  reactive::Signal<std::string> query;
  reactive::Signal<bool> open;
  bool show_stations = false;
  bool show_skills = false;
  bool show_activity = false;
  bool operator==(const WorkbenchCommandPaletteProps&) const = default;
};

// The rows for the query, in table order, at most nine.
std::vector<PaletteCommand> palette_commands(reactive::Scope& cx,
                                             const WorkbenchCommandPaletteProps& p,
                                             const std::string& query);

reactive::Node workbench_command_palette(reactive::Scope& cx,
                                         const WorkbenchCommandPaletteProps& p);

// Installs the page's keydown listener and follows its messages while the
// caller stays mounted.
void use_command_keys(reactive::Scope& cx, reactive::Signal<bool> open,
                      reactive::Signal<std::string> query);
// Focuses the search field on opening and gives the focus back on closing.
void use_command_focus(reactive::Scope& cx, reactive::Signal<bool> open);

}  // namespace tarno::ui::chat
