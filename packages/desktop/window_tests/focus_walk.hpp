#pragma once

// Walks a page's tab order with real Tab presses, as a keyboard user would, and tells which
// focused elements showed no focus indicator: an outline or a box shadow that is visible and
// that the element (or, for an input drawn by its label, the label around it) does not show
// without the focus. After every Tab the focus must be somewhere a user sees it: on a visible
// element still in the page, showing a ring.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tarno::desktop::platform {

struct FocusWalk {
  std::vector<std::string> reached;   // the distinct elements that took the focus, by name
  std::vector<std::string> unmarked;  // those that showed no indicator, with their looks
  std::vector<std::string> lost;      // each Tab after which nobody could see the focus
};

// Runs a script in the page with `arg` (JSON text) bound, and gives its answer.
using PageEval = std::function<nlohmann::json(const std::string& script, const std::string& arg)>;

// Clicks the centre of `start` (an element that takes no focus, so the walk starts there with
// the window holding the keyboard), then presses Tab once per element the page can focus, and
// a few more to come round again.
FocusWalk walk_focus(const PageEval& eval, const std::string& start);

// The walk from `start`, with a test failure naming `page` for every element that showed no
// focus and every Tab that left the focus where nobody could see it.
FocusWalk expect_focus_shown(const PageEval& eval, const std::string& page,
                             const std::string& start);

}  // namespace tarno::desktop::platform
