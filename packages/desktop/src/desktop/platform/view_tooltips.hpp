#pragma once

// A click puts the web view's tooltips away until the pointer moves: the page it opens is not
// covered by the tooltip of what was under the pointer, which stays up while the pointer rests.

struct _GtkWidget;

namespace tarno::desktop::platform {

// From each button press on `view` until the pointer next moves, `view` shows no tooltip (one
// asked for with the keyboard still shows). Lasts as long as the view.
void hold_tooltips_after_presses(_GtkWidget* view);

}  // namespace tarno::desktop::platform
