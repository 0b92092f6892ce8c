#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarno::reactive {

// A DOM event type, by its DOM name ("click", "keyup", "paste", "drop"...):
// any event the page can listen for. The common ones have constants.
class EventType {
 public:
  EventType() : name_("click") {}
  EventType(std::string_view name) : name_(name) {}  // NOLINT: `.on("paste", fn)` reads well
  EventType(const char* name) : name_(name) {}       // NOLINT

  const std::string& name() const { return name_; }
  auto operator<=>(const EventType&) const = default;
  bool operator==(const EventType&) const = default;

  static const EventType click, dblclick, input, change, keydown, keyup, focus, blur, focusin,
      focusout, mousedown, mouseup, submit, paste, copy, cut, scroll, dragstart, dragenter,
      dragover, dragleave, drop, dragend, compositionstart, compositionupdate, compositionend,
      contextmenu;

 private:
  std::string name_;
};

inline const EventType EventType::click{"click"};
inline const EventType EventType::dblclick{"dblclick"};
inline const EventType EventType::input{"input"};
inline const EventType EventType::change{"change"};
inline const EventType EventType::keydown{"keydown"};
inline const EventType EventType::keyup{"keyup"};
inline const EventType EventType::focus{"focus"};
inline const EventType EventType::blur{"blur"};
inline const EventType EventType::focusin{"focusin"};
inline const EventType EventType::focusout{"focusout"};
inline const EventType EventType::mousedown{"mousedown"};
inline const EventType EventType::mouseup{"mouseup"};
inline const EventType EventType::submit{"submit"};
inline const EventType EventType::paste{"paste"};
inline const EventType EventType::copy{"copy"};
inline const EventType EventType::cut{"cut"};
inline const EventType EventType::scroll{"scroll"};
inline const EventType EventType::dragstart{"dragstart"};
inline const EventType EventType::dragenter{"dragenter"};
inline const EventType EventType::dragover{"dragover"};
inline const EventType EventType::dragleave{"dragleave"};
inline const EventType EventType::drop{"drop"};
inline const EventType EventType::dragend{"dragend"};
inline const EventType EventType::compositionstart{"compositionstart"};
inline const EventType EventType::compositionupdate{"compositionupdate"};
inline const EventType EventType::compositionend{"compositionend"};
inline const EventType EventType::contextmenu{"contextmenu"};

// The DOM event name ("click", "keydown", ...).
std::string_view event_name(const EventType& type);
// A well-formed DOM event name (lower-case letters, digits, "-" or "_",
// starting with a letter, at most 64 characters), else nullopt.
std::optional<EventType> event_type_from_name(std::string_view name);
// Whether the DOM event bubbles (focus, blur, scroll, mouseenter and the
// like do not).
bool event_bubbles(const EventType& type);

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;

  bool any() const { return shift || ctrl || alt || meta; }
  bool operator==(const Modifiers&) const = default;
};

inline constexpr int primary_button = 0;

// A file the page offered (an <input type="file">, a drop, a paste). Its
// bytes stay in the page until read with read_file() (files.hpp).
struct FileInfo {
  std::string name;
  std::uint64_t size = 0;
  std::string type;          // MIME type as the page reports it; may be empty
  std::uint32_t handle = 0;  // the page's reference for reading it

  bool operator==(const FileInfo&) const = default;
};

// What the page reports about an event. Fields that do not apply to the
// event's type keep their defaults.
struct Event {
  EventType type = EventType::click;
  std::uint32_t target = 0;     // the node the event happened on (0: one the core did not make)
  int button = primary_button;  // mouse events
  Modifiers modifiers;          // mouse and key events
  std::string key;              // key events: the KeyboardEvent key ("Enter", "a")
  std::string value;            // input, change: the control's value afterwards
  bool checked = false;         // change: the control's checked state afterwards
  std::string data;             // paste, drop: the plain text; input, composition: the data
  std::vector<FileInfo> files;  // change of a file input, drop, paste
  // scroll: the element's scroll position and extent, in CSS pixels.
  double scroll_top = 0;
  double scroll_height = 0;
  double client_height = 0;

  bool operator==(const Event&) const = default;
};

Event click_event(Modifiers modifiers = {}, int button = primary_button);
Event mousedown_event(Modifiers modifiers = {}, int button = primary_button);
Event input_event(std::string value);
Event change_event(std::string value, bool checked = false);
Event keydown_event(std::string key, Modifiers modifiers = {});
Event keyup_event(std::string key, Modifiers modifiers = {});
Event focus_event();
Event blur_event();
Event submit_event();
Event paste_event(std::string text, std::vector<FileInfo> files = {});
Event drop_event(std::vector<FileInfo> files, std::string text = {});
Event files_event(std::vector<FileInfo> files);  // change on a file input
Event scroll_event(double scroll_top, double scroll_height, double client_height);
Event composition_event(EventType type, std::string data);
// Any other event, with only its type set.
Event event_of(EventType type);

// A key with its exact modifiers: "Enter", "Shift+Enter", "Ctrl+k",
// "Ctrl+Shift+Z", "Escape", "+" (the plus key), "Ctrl++". Modifiers not named
// must be up; a single letter matches either case.
bool key_matches(const Event& event, std::string_view chord);

// Handlers run later on the UI thread, so what the page does at once with
// the event (cancel its default action, stop it bubbling) is declared with
// the handler and decided in the page.
struct DefaultPolicy {
  enum class Kind { never, always, listed_keys, unmodified_primary_click, chords };
  Kind kind = Kind::never;
  // listed_keys: exact KeyboardEvent keys, any modifiers; chords: key chords
  // as key_matches() reads them.
  std::vector<std::string> keys;
  // Ancestors' listeners for the same event do not hear it.
  bool stop_propagation = false;

  bool operator==(const DefaultPolicy&) const = default;
};

namespace prevent {
DefaultPolicy never();
DefaultPolicy always();
DefaultPolicy keys(std::vector<std::string> keys);
// Only these chords: prevent::chords({"Enter"}) lets Shift+Enter insert its
// newline.
DefaultPolicy chords(std::vector<std::string> chords);
DefaultPolicy unmodified_primary_click();
}  // namespace prevent

// `policy`, and the event goes no further up the tree.
DefaultPolicy stop_propagation(DefaultPolicy policy = {});

bool prevents_default(const DefaultPolicy& policy, const Event& event);

}  // namespace tarno::reactive
