/*
 * Plays pointer and key input into the X display that GTK is using, through the XTest extension.
 * Pointer calls find where the view lies on the screen and add the caller's view coordinates to
 * that origin. Key presses skip this and go to whatever has the keyboard focus, so the page must
 * be focused first. A true result means the events were sent, not that the page has handled them;
 * the caller still has to run the main loop.
 */
#include "x11_click.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <optional>
#include <tuple>

#include "shown_view.hpp"

namespace tarno::desktop::platform {

namespace {

// The X display and the view's origin on the screen; none when there is no view.
std::optional<std::tuple<Display*, int, int>> view_on_screen() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  GtkWidget* view = shown_view();
  if (view == nullptr || gtk_widget_get_window(view) == nullptr) return std::nullopt;
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(view), &origin_x, &origin_y);
  // A widget without its own window reports its parent's, so its offset inside that window is
  // added: an origin of 100 and an allocation at 20 give 120.
  if (!gtk_widget_get_has_window(view)) {
    GtkAllocation box;
    gtk_widget_get_allocation(view, &box);
    origin_x += box.x;
    origin_y += box.y;
  }
  return std::tuple(GDK_DISPLAY_XDISPLAY(display), origin_x, origin_y);
}

// Moves the pointer to (x, y) of the view and presses and releases `button` `times` times.
bool press_in_view(int x, int y, unsigned button, int times) {
  const auto screen = view_on_screen();
  if (!screen) return false;
  const auto [xdisplay, origin_x, origin_y] = *screen;
  // Screen -1 means the one the pointer is on.
  bool sent = XTestFakeMotionEvent(xdisplay, -1, origin_x + x, origin_y + y, CurrentTime);
  for (int i = 0; i < times && sent; ++i)
    sent = XTestFakeButtonEvent(xdisplay, button, True, CurrentTime) &&
           XTestFakeButtonEvent(xdisplay, button, False, CurrentTime);
  // Xlib buffers requests, and without the flush the events could wait there while the caller
  // waits for their effect.
  XFlush(xdisplay);
  return sent;
}

}  // namespace

bool x11_click_in_view(int x, int y) {
  return press_in_view(x, y, 1, 1);
}

bool x11_wheel_up_in_view(int x, int y, int steps) {
  // Button 4 is the wheel turned up one step.
  return press_in_view(x, y, 4, steps);
}

}  // namespace tarno::desktop::platform

namespace tarno::desktop::platform {

bool x11_press_key(unsigned long keysym, bool control) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const KeyCode key = XKeysymToKeycode(xdisplay, keysym);
  const KeyCode ctrl = XKeysymToKeycode(xdisplay, XK_Control_L);
  // Checked before anything is pressed, so a missing key cannot leave Control held down.
  if (key == 0 || (control && ctrl == 0)) return false;
  bool sent = true;
  if (control) sent = sent && XTestFakeKeyEvent(xdisplay, ctrl, True, CurrentTime);
  sent = sent && XTestFakeKeyEvent(xdisplay, key, True, CurrentTime) &&
         XTestFakeKeyEvent(xdisplay, key, False, CurrentTime);
  // The release comes first in the expression, so it runs even when an earlier event failed.
  if (control) sent = XTestFakeKeyEvent(xdisplay, ctrl, False, CurrentTime) && sent;
  XFlush(xdisplay);
  return sent;
}

}  // namespace tarno::desktop::platform
