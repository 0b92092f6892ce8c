#include "desktop/platform/view_input.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <vector>

#include "desktop/platform/input_order.hpp"

namespace tarno::desktop::platform {
namespace {

// A page that never reports an event it was sent (a press the view kept to itself) is waited
// for this long, counted from the last report it made, before the held events go anyway. The
// check runs below the view's own work, so a report already on its way is read first.
constexpr guint stall_ms = 1000;
// Key events handed to the view lately, to tell the view's own re-sending of a key the page did
// not handle (it goes round the window again, once the page has taken it) from a new key. The
// view may be a whole burst behind, so enough for a long one.
constexpr std::size_t remembered_keys = 4096;

struct KeySeen {
  GdkEventType type;
  guint32 time;
  guint16 keycode;
  guint state;
  bool operator==(const KeySeen&) const = default;
};

KeySeen key_of(const GdkEvent* event) {
  return {event->key.type, event->key.time, event->key.hardware_keycode, event->key.state};
}

InputOrder::Kind kind_of(const GdkEvent* event) {
  switch (event->type) {
    case GDK_KEY_PRESS:
      return InputOrder::Kind::key_press;
    case GDK_BUTTON_PRESS:
      return InputOrder::Kind::button_press;
    default:
      return InputOrder::Kind::other;
  }
}

}  // namespace

struct ViewInput::Impl {
  GtkWidget* view = nullptr;
  InputOrder order;
  std::map<InputOrder::Ticket, GdkEvent*> held;
  std::deque<KeySeen> passed;
  bool replaying = false;
  std::array<gulong, 4> handlers{};
  guint stall = 0;
  std::uint64_t reports = 0;           // page reports so far
  std::uint64_t reports_at_check = 0;  // when the stall check was armed

  ~Impl() {
    if (stall != 0) g_source_remove(stall);
    for (const gulong h : handlers)
      if (h != 0) g_signal_handler_disconnect(view, h);
    for (auto& [ticket, event] : held) gdk_event_free(event);
  }

  void remember(const GdkEvent* event) {
    if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) return;
    passed.push_back(key_of(event));
    if (passed.size() > remembered_keys) passed.pop_front();
  }

  // The view sends a key the page left alone through the window again, for its default
  // handling: it already went through here.
  bool resent_by_view(const GdkEvent* event) {
    if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) return false;
    const auto it = std::ranges::find(passed, key_of(event));
    if (it == passed.end()) return false;
    passed.erase(it);
    return true;
  }

  void hand_over(const std::vector<InputOrder::Ticket>& tickets) {
    for (const auto ticket : tickets) {
      const auto it = held.find(ticket);
      if (it == held.end()) continue;
      GdkEvent* event = it->second;
      held.erase(it);
      remember(event);
      replaying = true;
      gtk_widget_event(view, event);
      replaying = false;
      gdk_event_free(event);
    }
    watch_for_stall();
  }

  void watch_for_stall() {
    if (!order.holding()) {
      if (stall != 0) g_source_remove(stall);
      stall = 0;
      return;
    }
    if (stall != 0) return;
    reports_at_check = reports;
    stall = g_timeout_add_full(G_PRIORITY_LOW, stall_ms, on_stall, this, nullptr);
  }

  static gboolean on_stall(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->stall = 0;
    if (self->reports == self->reports_at_check)
      self->hand_over(self->order.give_up());
    else
      self->watch_for_stall();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_event(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->replaying || self->resent_by_view(event)) return FALSE;
    const auto arrival = self->order.arrive(kind_of(event));
    if (arrival.now) {
      self->remember(event);
      return FALSE;
    }
    self->held.emplace(arrival.ticket, gdk_event_copy(event));
    self->watch_for_stall();
    return TRUE;
  }
};

ViewInput::ViewInput(GtkWidget* view) : impl_(std::make_unique<Impl>()) {
  impl_->view = view;
  const char* signals[] = {"key-press-event", "key-release-event", "button-press-event",
                           "button-release-event"};
  for (std::size_t i = 0; i < impl_->handlers.size(); ++i)
    impl_->handlers[i] =
        g_signal_connect(view, signals[i], G_CALLBACK(Impl::on_event), impl_.get());
}

ViewInput::~ViewInput() = default;

void ViewInput::page_saw(std::uint64_t keys, std::uint64_t buttons) {
  ++impl_->reports;
  impl_->hand_over(impl_->order.page_saw(keys, buttons));
}

void ViewInput::page_reset() {
  impl_->hand_over(impl_->order.page_reset());
}

}  // namespace tarno::desktop::platform
