/*
 * Types text key by key through XTest into the focused widget, running the main loop after each
 * key so that the app can react. A character that cannot be typed ends the call with false, and
 * the characters before it stay typed.
 */
#include "x11_typing.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "desktop/platform/main_loop.hpp"

namespace tarno::desktop::platform {

bool x11_type_text(std::string_view text, std::chrono::milliseconds per_key) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const KeyCode shift = XKeysymToKeycode(xdisplay, XK_Shift_L);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e) return false;
    // Printable ASCII characters are their own keysyms.
    const KeySym keysym = byte == ' ' ? XK_space : static_cast<KeySym>(byte);
    const KeyCode key = XKeysymToKeycode(xdisplay, keysym);
    if (key == 0) return false;
    // For "A" the key's plain level gives "a", which differs, so Shift is needed; the next line
    // confirms that the shifted level gives "A" and refuses characters that need another modifier.
    const bool shifted = XkbKeycodeToKeysym(xdisplay, key, 0, 0) != keysym;
    if (shifted && (shift == 0 || XkbKeycodeToKeysym(xdisplay, key, 0, 1) != keysym)) return false;
    bool sent = true;
    if (shifted) sent = XTestFakeKeyEvent(xdisplay, shift, True, CurrentTime);
    sent = sent && XTestFakeKeyEvent(xdisplay, key, True, CurrentTime) &&
           XTestFakeKeyEvent(xdisplay, key, False, CurrentTime);
    if (shifted) sent = XTestFakeKeyEvent(xdisplay, shift, False, CurrentTime) && sent;
    XFlush(xdisplay);
    if (!sent) return false;
    // Never satisfied, so it runs the loop for the whole of per_key.
    run_main_loop_until([] { return false; }, per_key);
  }
  return true;
}

}  // namespace tarno::desktop::platform
