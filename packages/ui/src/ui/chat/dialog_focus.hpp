#pragma once

// The focus scripts every workbench dialog runs: keep the keyboard inside
// the dialog while it is open, and give the focus back when it closes.

#include <string_view>

namespace tarno::ui::chat {

// Remembers the focused element (unless one is remembered), focuses the
// first enabled control of the first dialog and makes Tab wrap inside it.
extern const std::string_view kDialogFocusTrapScript;
// Gives focus back to the remembered element on the next animation frame.
extern const std::string_view kDialogReturnFocusScript;

}  // namespace tarno::ui::chat
