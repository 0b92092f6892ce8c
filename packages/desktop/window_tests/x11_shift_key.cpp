/*
 * Sends one key press with Shift held to whatever has the keyboard focus, through XTest, and
 * reports whether the events were sent.
 */
#include "x11_shift_key.hpp"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace tarno::desktop::platform {

bool x11_press_shifted_key(unsigned long keysym) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const KeyCode key = XKeysymToKeycode(xdisplay, keysym);
  const KeyCode shift = XKeysymToKeycode(xdisplay, XK_Shift_L);
  // Both keycodes are needed before the first press; 0 means the keyboard has no such key.
  if (key == 0 || shift == 0) return false;
  bool sent = XTestFakeKeyEvent(xdisplay, shift, True, CurrentTime) &&
              XTestFakeKeyEvent(xdisplay, key, True, CurrentTime) &&
              XTestFakeKeyEvent(xdisplay, key, False, CurrentTime);
  // Shift is released even after a failure, or it would alter later input.
  sent = XTestFakeKeyEvent(xdisplay, shift, False, CurrentTime) && sent;
  XFlush(xdisplay);
  return sent;
}

}  // namespace tarno::desktop::platform
