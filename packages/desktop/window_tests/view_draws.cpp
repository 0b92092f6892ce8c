/*
 * Hooks into the draw signal of the shown view, so that each draw adds its time and clip area to
 * draws_, which drawn() then sums for a span of time.
 */
#include "view_draws.hpp"

#include <gtk/gtk.h>

#include "shown_view.hpp"

namespace tarno::desktop::platform {

namespace {

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  GdkRectangle clip;
  if (gdk_cairo_get_clip_rectangle(cr, &clip))
    static_cast<std::vector<ViewDraw>*>(data)->push_back(
        {std::chrono::steady_clock::now(), static_cast<long long>(clip.width) * clip.height});
  // FALSE lets the signal go on to the view's own drawing; TRUE would end it here.
  return FALSE;
}

}  // namespace

ViewDraws::ViewDraws() {
  GtkWidget* view = shown_view();
  if (view == nullptr) return;
  view_ = g_object_ref(view);
  // The handler gets the address of draws_, so the destructor must disconnect it before that list
  // goes away.
  handler_ = g_signal_connect(view, "draw", G_CALLBACK(on_draw), &draws_);
}

ViewDraws::~ViewDraws() {
  if (view_ == nullptr) return;
  g_signal_handler_disconnect(view_, handler_);
  g_object_unref(view_);
}

long long ViewDraws::view_pixels() const {
  if (view_ == nullptr) return 0;
  return static_cast<long long>(gtk_widget_get_allocated_width(GTK_WIDGET(view_))) *
         gtk_widget_get_allocated_height(GTK_WIDGET(view_));
}

long long ViewDraws::drawn(std::chrono::steady_clock::time_point from,
                           std::chrono::steady_clock::time_point to) const {
  long long pixels = 0;
  for (const auto& d : draws_)
    if (d.at >= from && d.at < to) pixels += d.pixels;
  return pixels;
}

}  // namespace tarno::desktop::platform
