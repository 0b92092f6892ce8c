#include "x11_click.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace tarno::desktop::platform {

bool x11_click_in_view(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  GtkWidget* view = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr && view == nullptr; l = l->next) {
    auto* window = GTK_WIDGET(l->data);
    if (gtk_widget_get_visible(window) && GTK_IS_BIN(window))
      view = gtk_bin_get_child(GTK_BIN(window));
  }
  g_list_free(toplevels);
  if (view == nullptr || gtk_widget_get_window(view) == nullptr) return false;
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(view), &origin_x, &origin_y);
  if (!gtk_widget_get_has_window(view)) {
    GtkAllocation box;
    gtk_widget_get_allocation(view, &box);
    origin_x += box.x;
    origin_y += box.y;
  }
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const bool sent = XTestFakeMotionEvent(xdisplay, -1, origin_x + x, origin_y + y, CurrentTime) &&
                    XTestFakeButtonEvent(xdisplay, 1, True, CurrentTime) &&
                    XTestFakeButtonEvent(xdisplay, 1, False, CurrentTime);
  XFlush(xdisplay);
  return sent;
}

}  // namespace tarno::desktop::platform

namespace tarno::desktop::platform {

bool x11_press_key(unsigned long keysym, bool control) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const KeyCode key = XKeysymToKeycode(xdisplay, keysym);
  const KeyCode ctrl = XKeysymToKeycode(xdisplay, XK_Control_L);
  if (key == 0 || (control && ctrl == 0)) return false;
  bool sent = true;
  if (control) sent = sent && XTestFakeKeyEvent(xdisplay, ctrl, True, CurrentTime);
  sent = sent && XTestFakeKeyEvent(xdisplay, key, True, CurrentTime) &&
         XTestFakeKeyEvent(xdisplay, key, False, CurrentTime);
  if (control) sent = XTestFakeKeyEvent(xdisplay, ctrl, False, CurrentTime) && sent;
  XFlush(xdisplay);
  return sent;
}

}  // namespace tarno::desktop::platform
