#include "reactive/event.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tarno::reactive {
namespace {

constexpr std::array<std::pair<EventType, std::string_view>, 8> names{{
    {EventType::click, "click"},
    {EventType::input, "input"},
    {EventType::change, "change"},
    {EventType::keydown, "keydown"},
    {EventType::focus, "focus"},
    {EventType::blur, "blur"},
    {EventType::mousedown, "mousedown"},
    {EventType::submit, "submit"},
}};

Event of_type(EventType type) {
  Event e;
  e.type = type;
  return e;
}

}  // namespace

std::string_view event_name(EventType type) {
  for (const auto& [t, n] : names) {
    if (t == type) return n;
  }
  return "";
}

std::optional<EventType> event_type_from_name(std::string_view name) {
  for (const auto& [t, n] : names) {
    if (n == name) return t;
  }
  return std::nullopt;
}

bool event_bubbles(EventType type) {
  return type != EventType::focus && type != EventType::blur;
}

Event click_event(Modifiers modifiers, int button) {
  Event e = of_type(EventType::click);
  e.modifiers = modifiers;
  e.button = button;
  return e;
}

Event mousedown_event(Modifiers modifiers, int button) {
  Event e = click_event(modifiers, button);
  e.type = EventType::mousedown;
  return e;
}

Event input_event(std::string value) {
  Event e = of_type(EventType::input);
  e.value = std::move(value);
  return e;
}

Event change_event(std::string value, bool checked) {
  Event e = of_type(EventType::change);
  e.value = std::move(value);
  e.checked = checked;
  return e;
}

Event keydown_event(std::string key, Modifiers modifiers) {
  Event e = of_type(EventType::keydown);
  e.key = std::move(key);
  e.modifiers = modifiers;
  return e;
}

Event focus_event() {
  return of_type(EventType::focus);
}
Event blur_event() {
  return of_type(EventType::blur);
}
Event submit_event() {
  return of_type(EventType::submit);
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
DefaultPolicy unmodified_primary_click() {
  return {DefaultPolicy::Kind::unmodified_primary_click, {}};
}
}  // namespace prevent

bool prevents_default(const DefaultPolicy& policy, const Event& event) {
  switch (policy.kind) {
    case DefaultPolicy::Kind::never:
      return false;
    case DefaultPolicy::Kind::always:
      return true;
    case DefaultPolicy::Kind::listed_keys:
      return std::find(policy.keys.begin(), policy.keys.end(), event.key) != policy.keys.end();
    case DefaultPolicy::Kind::unmodified_primary_click:
      return event.button == primary_button && !event.modifiers.any();
  }
  return false;
}

}  // namespace tarno::reactive
