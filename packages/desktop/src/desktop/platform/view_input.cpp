#include "desktop/platform/view_input.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/platform/input_order.hpp"

namespace tarno::desktop::platform {
namespace {

// Events held this long with no report from the page, counted from its last report, make the
// window ask the page what it has handled (input_order.hpp says when that ends the wait). The
// check runs below the view's own work, so a report already on its way is read first.
constexpr guint stall_ms = 1000;
// The page's totals, from the interpreter (assets/interpreter.js).
constexpr const char* ask_script = "__tarnoInputSeen()";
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

// A count the page answered with; 0 when it is not a number.
std::uint64_t count_in(JSCValue* answer, const char* name) {
  JSCValue* value = jsc_value_object_get_property(answer, name);
  const double n = jsc_value_is_number(value) ? jsc_value_to_double(value) : 0;
  g_object_unref(value);
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

}  // namespace

struct ViewInput::Impl {
  GtkWidget* view = nullptr;
  std::string world;  // where the interpreter runs
  InputOrder order;
  std::map<InputOrder::Ticket, GdkEvent*> held;
  std::deque<KeySeen> passed;
  bool replaying = false;
  std::array<gulong, 4> handlers{};
  guint stall = 0;
  std::uint64_t reports = 0;           // page reports so far
  std::uint64_t reports_at_check = 0;  // when the stall check was armed
  bool asked = false;                  // an ask is waiting for the page's answer
  std::shared_ptr<Impl*> self = std::make_shared<Impl*>(this);  // lets an answer find it gone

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
  }

  void watch_for_stall() {
    if (!order.holding()) {
      if (stall != 0) g_source_remove(stall);
      stall = 0;
      return;
    }
    if (stall != 0 || asked) return;
    reports_at_check = reports;
    stall = g_timeout_add_full(G_PRIORITY_LOW, stall_ms, on_stall, this, nullptr);
  }

  static gboolean on_stall(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->stall = 0;
    if (self->reports == self->reports_at_check)
      self->ask();
    else
      self->watch_for_stall();
    return G_SOURCE_REMOVE;
  }

  struct Asked {
    std::weak_ptr<Impl*> input;
    InputOrder::Ask ask;
  };

  // Asks the page for its totals; a page that does not answer is waited for.
  void ask() {
    asked = true;
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), ask_script, -1, world.c_str(),
                                        nullptr, nullptr, on_answer,
                                        new Asked{self, order.asking()});
  }

  static void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // A page that answers without its totals (a document without the interpreter yet) is
    // alive, and has handled nothing that shows.
    InputOrder::Answer answer;
    if (value != nullptr && jsc_value_is_object(value))
      answer = {count_in(value, "keys"), count_in(value, "buttons"), count_in(value, "events")};
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) g_error_free(error);
    const auto input = asked->input.lock();
    if (!input) return;
    Impl* self = *input;
    self->asked = false;
    const auto answered = self->order.page_answered(asked->ask, answer);
    self->hand_over(answered.go);
    if (answered.ask_again)
      self->ask();
    else
      self->watch_for_stall();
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

ViewInput::ViewInput(GtkWidget* view, std::string world) : impl_(std::make_unique<Impl>()) {
  impl_->view = view;
  impl_->world = std::move(world);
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
  impl_->watch_for_stall();
}

void ViewInput::page_reset() {
  impl_->hand_over(impl_->order.page_reset());
  impl_->watch_for_stall();
}

}  // namespace tarno::desktop::platform
