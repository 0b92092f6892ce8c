#include "desktop/platform/view_tooltips.hpp"

#include <gtk/gtk.h>

#include <cmath>

namespace tarno::desktop::platform {

namespace {

// A hand resting on the pointer may drift this far without moving it on.
constexpr double kDrift = 2;

struct Hold {
  bool held = false;
  double x = 0, y = 0;  // where the press was, on the screen
};

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* hold = static_cast<Hold*>(data);
  hold->held = true;
  hold->x = event->x_root;
  hold->y = event->y_root;
  return FALSE;
}

gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* hold = static_cast<Hold*>(data);
  if (hold->held &&
      (std::abs(event->x_root - hold->x) > kDrift || std::abs(event->y_root - hold->y) > kDrift))
    hold->held = false;
  return FALSE;
}

// Ahead of the view's own handler, which would show the text of what the pointer rests on.
gboolean on_query(GtkWidget* view, gint, gint, gboolean keyboard, GtkTooltip*, gpointer data) {
  if (!static_cast<Hold*>(data)->held || keyboard) return FALSE;
  g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

}  // namespace

void hold_tooltips_after_presses(GtkWidget* view) {
  auto* hold = new Hold;
  g_object_set_data_full(G_OBJECT(view), "tarno-tooltip-hold", hold,
                         [](gpointer p) { delete static_cast<Hold*>(p); });
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), hold);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), hold);
  g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query), hold);
}

}  // namespace tarno::desktop::platform
