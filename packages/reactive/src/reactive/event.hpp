#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarno::reactive {

enum class EventType { click, input, change, keydown, focus, blur, mousedown, submit };

// The DOM event name ("click", "keydown", ...).
std::string_view event_name(EventType type);
std::optional<EventType> event_type_from_name(std::string_view name);
// focus and blur do not bubble; every other event here does.
bool event_bubbles(EventType type);

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;

  bool any() const { return shift || ctrl || alt || meta; }
  bool operator==(const Modifiers&) const = default;
};

inline constexpr int primary_button = 0;

// What the page reports about an event. Fields that do not apply to the
// event's type keep their defaults.
struct Event {
  EventType type = EventType::click;
  int button = primary_button;  // click, mousedown
  Modifiers modifiers;          // click, mousedown, keydown
  std::string key;              // keydown: the KeyboardEvent key ("Enter", "a")
  std::string value;            // input, change: the control's value afterwards
  bool checked = false;         // change: the control's checked state afterwards

  bool operator==(const Event&) const = default;
};

Event click_event(Modifiers modifiers = {}, int button = primary_button);
Event mousedown_event(Modifiers modifiers = {}, int button = primary_button);
Event input_event(std::string value);
Event change_event(std::string value, bool checked = false);
Event keydown_event(std::string key, Modifiers modifiers = {});
Event focus_event();
Event blur_event();
Event submit_event();

// Handlers run later on the UI thread, so whether the page cancels the
// default action is decided in the page from this policy, sent with the
// listener.
struct DefaultPolicy {
  enum class Kind { never, always, listed_keys, unmodified_primary_click };
  Kind kind = Kind::never;
  std::vector<std::string> keys;  // for listed_keys: exact KeyboardEvent keys

  bool operator==(const DefaultPolicy&) const = default;
};

namespace prevent {
DefaultPolicy never();
DefaultPolicy always();
DefaultPolicy keys(std::vector<std::string> keys);
DefaultPolicy unmodified_primary_click();
}  // namespace prevent

bool prevents_default(const DefaultPolicy& policy, const Event& event);

}  // namespace tarno::reactive
