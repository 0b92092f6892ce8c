/*
 * Builds Event values, checks event names and decides what a DefaultPolicy does with an event. The
 * builders all start from event_of() and then fill the fields their type uses, so the others keep
 * the defaults of Event. On the deciding side, prevents_default() switches on the policy's kind,
 * and for chords it asks key_matches(), which parses the chord again on each call. Nothing here
 * keeps state between calls.
 */
#include "reactive/event.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tarno::reactive {
namespace {

Event with_modifiers(EventType type, Modifiers modifiers, int button) {
  Event e = event_of(std::move(type));
  e.modifiers = modifiers;
  e.button = button;
  return e;
}

// Folds case only when both keys are one byte: "K" equals "k", but "enter" does not equal "Enter".
// The casts matter because std::tolower() is undefined for a negative char.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() == 1 && b.size() == 1)
    return std::tolower(static_cast<unsigned char>(a[0])) ==
           std::tolower(static_cast<unsigned char>(b[0]));
  return a == b;
}

}  // namespace

std::string_view event_name(const EventType& type) {
  return type.name();
}

std::optional<EventType> event_type_from_name(std::string_view name) {
  // The empty test comes first because name[0] is read after it. Upper case fails below, so
  // "keyUp" gives nullopt and "keyup" passes.
  if (name.empty() || name.size() > 64 || !(name[0] >= 'a' && name[0] <= 'z')) return std::nullopt;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return std::nullopt;
  }
  return EventType(name);
}

bool event_bubbles(const EventType& type) {
  // A list of exceptions: a name missing here, custom ones included, counts as bubbling.
  static constexpr std::array<std::string_view, 10> quiet{
      "focus",      "blur",         "scroll",       "scrollend", "mouseenter",
      "mouseleave", "pointerenter", "pointerleave", "load",      "error"};
  return std::find(quiet.begin(), quiet.end(), type.name()) == quiet.end();
}

Event event_of(EventType type) {
  Event e;
  e.type = std::move(type);
  return e;
}

Event click_event(Modifiers modifiers, int button) {
  return with_modifiers(EventType::click, modifiers, button);
}

Event mousedown_event(Modifiers modifiers, int button) {
  return with_modifiers(EventType::mousedown, modifiers, button);
}

Event input_event(std::string value) {
  Event e = event_of(EventType::input);
  e.value = std::move(value);
  return e;
}

Event change_event(std::string value, bool checked) {
  Event e = event_of(EventType::change);
  e.value = std::move(value);
  e.checked = checked;
  return e;
}

Event keydown_event(std::string key, Modifiers modifiers) {
  Event e = with_modifiers(EventType::keydown, modifiers, primary_button);
  e.key = std::move(key);
  return e;
}

Event keyup_event(std::string key, Modifiers modifiers) {
  // A keyup fills the same fields as a keydown, so only the type is changed afterwards.
  Event e = keydown_event(std::move(key), modifiers);
  e.type = EventType::keyup;
  return e;
}

Event focus_event() {
  return event_of(EventType::focus);
}
Event blur_event() {
  return event_of(EventType::blur);
}
Event submit_event() {
  return event_of(EventType::submit);
}

Event paste_event(std::string text, std::vector<FileInfo> files) {
  Event e = event_of(EventType::paste);
  e.data = std::move(text);
  e.files = std::move(files);
  return e;
}

Event drop_event(std::vector<FileInfo> files, std::string text) {
  Event e = event_of(EventType::drop);
  e.files = std::move(files);
  e.data = std::move(text);
  return e;
}

Event files_event(std::vector<FileInfo> files) {
  Event e = event_of(EventType::change);
  e.files = std::move(files);
  return e;
}

Event scroll_event(double scroll_top, double scroll_height, double client_height) {
  Event e = event_of(EventType::scroll);
  e.scroll_top = scroll_top;
  e.scroll_height = scroll_height;
  e.client_height = client_height;
  return e;
}

Event composition_event(EventType type, std::string data) {
  Event e = event_of(std::move(type));
  e.data = std::move(data);
  return e;
}

bool key_matches(const Event& event, std::string_view chord) {
  Modifiers want;
  // The key is what follows the last "+" that separates; "Ctrl++" is Ctrl and "+".
  std::string_view key = chord;
  // Each round takes one modifier off the front. With "Ctrl++" the first round removes "Ctrl+" and
  // leaves "+", whose plus is the last character, so the loop ends with "+" as the key.
  while (true) {
    const auto plus = key.find('+');
    if (plus == std::string_view::npos || plus + 1 == key.size()) break;
    const std::string_view part = key.substr(0, plus);
    if (part == "Shift") {
      want.shift = true;
    } else if (part == "Ctrl") {
      want.ctrl = true;
    } else if (part == "Alt") {
      want.alt = true;
    } else if (part == "Meta") {
      want.meta = true;
    } else {
      return false;  // not a modifier: a malformed chord matches nothing
    }
    key.remove_prefix(plus + 1);
  }
  // Modifiers are compared as a whole: the chord "k" fails for "K" typed with Shift although the
  // letters match. An empty chord gets this far and matches nothing.
  return !key.empty() && same_key(key, event.key) && event.modifiers == want;
}

namespace prevent {
DefaultPolicy never() {
  return {};
}
DefaultPolicy always() {
  return {DefaultPolicy::Kind::always, {}};
}
DefaultPolicy keys(std::vector<std::string> keys) {
  return {DefaultPolicy::Kind::listed_keys, std::move(keys)};
}
DefaultPolicy chords(std::vector<std::string> chords) {
  return {DefaultPolicy::Kind::chords, std::move(chords)};
}
DefaultPolicy unmodified_primary_click() {
  return {DefaultPolicy::Kind::unmodified_primary_click, {}};
}
}  // namespace prevent

// Works on its own copy and keeps kind and keys, so it can wrap any prevent:: policy;
// prevents_default() does not look at the flag.
DefaultPolicy stop_propagation(DefaultPolicy policy) {
  policy.stop_propagation = true;
  return policy;
}

bool prevents_default(const DefaultPolicy& policy, const Event& event) {
  switch (policy.kind) {
    case DefaultPolicy::Kind::never:
      return false;
    case DefaultPolicy::Kind::always:
      return true;
    case DefaultPolicy::Kind::listed_keys:
      // Exact and case-sensitive, unlike chords: "k" does not cover "K", and held modifiers make
      // no difference.
      return std::find(policy.keys.begin(), policy.keys.end(), event.key) != policy.keys.end();
    case DefaultPolicy::Kind::chords:
      return std::any_of(policy.keys.begin(), policy.keys.end(),
                         [&](const std::string& c) { return key_matches(event, c); });
    case DefaultPolicy::Kind::unmodified_primary_click:
      // A click with Ctrl held or with another button keeps its default action, such as opening a
      // link in a new tab.
      return event.button == primary_button && !event.modifiers.any();
  }
  return false;
}

}  // namespace tarno::reactive
