#pragma once

// The web view of the shown window, for tests that act on it through X or GTK.

#include <gtk/gtk.h>

namespace tarno::desktop::platform {

// The child of the first visible top-level window; null when there is none.
inline GtkWidget* shown_view() {
  GtkWidget* view = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr && view == nullptr; l = l->next) {
    auto* window = GTK_WIDGET(l->data);
    if (gtk_widget_get_visible(window) && GTK_IS_BIN(window))
      view = gtk_bin_get_child(GTK_BIN(window));
  }
  g_list_free(toplevels);
  return view;
}

}  // namespace tarno::desktop::platform
