/*
 * Translates both directions of the page protocol: a span of edits becomes one JSON array text,
 * and one message text becomes a typed PageMessage that is then handed to a PageSink. Outgoing
 * edits are visited one by one by ToJson, which leans on small helpers for policies, property
 * values and element trees. Incoming text is parsed without exceptions and read through lenient
 * member lookups, so malformed input comes back as an error string in std::expected. The functions
 * keep no state between calls.
 */
#include "reactive/page_json.hpp"

#include <nlohmann/json.hpp>

#include "reactive/detail/event_json.hpp"

namespace tarno::reactive {
namespace {

using Json = nlohmann::json;

// Stopping propagation is independent of the kind, so it is peeled off first: the copy with the
// flag cleared goes through the switch and "stop" is added to the result. Clearing the flag is
// what ends the recursion after one step. A "never" policy that stops gives
// {"kind":"never","stop":true}.
Json policy_json(const DefaultPolicy& p) {
  if (p.stop_propagation) {
    DefaultPolicy rest = p;
    rest.stop_propagation = false;
    Json j = policy_json(rest);
    j["stop"] = true;
    return j;
  }
  switch (p.kind) {
    case DefaultPolicy::Kind::chords:
      return {{"kind", "chords"}, {"keys", p.keys}};
    case DefaultPolicy::Kind::never:
      return {{"kind", "never"}};
    case DefaultPolicy::Kind::always:
      return {{"kind", "always"}};
    case DefaultPolicy::Kind::unmodified_primary_click:
      return {{"kind", "unmodified_primary_click"}};
    case DefaultPolicy::Kind::listed_keys:
      return {{"kind", "keys"}, {"keys", p.keys}};
  }
  // A kind without a case above is sent as null. If such a policy also stops propagation,
  // assigning j["stop"] turns that null into the object {"stop":true}.
  return nullptr;
}

// Keeps the JSON type of the value, so true stays a boolean and does not become a string or
// number. A value that is neither string nor bool must be a double, since std::get throws
// otherwise.
Json prop_json(const PropValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  return std::get<double>(v);
}

// Parses the text so that it is nested as a real value instead of a quoted string. With exceptions
// off, bad input yields a discarded value, which must be caught here before it gets into an edit.
// Empty text counts as bad input too.
std::expected<Json, std::string> embedded(const JsonText& text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::unexpected("not JSON: " + text);
  return value;
}

// A text as a string; an element as an array: its tag, its attributes as a flat array of names
// and values in order, then its children.
Json tree_json(const edit::TreeNode& t) {
  if (t.is_text) return t.value;
  // Starts as an explicit array so that an element without attributes still sends [] in second
  // place, and children always begin at index 2.
  Json attributes = Json::array();
  for (const auto& [name, value] : t.attributes) {
    attributes.push_back(name);
    attributes.push_back(value);
  }
  // A "p" with class "x" around the text "hi" becomes ["p",["class","x"],"hi"]. A bare string is
  // therefore always text and an array always an element.
  Json out = Json::array({t.value, std::move(attributes)});
  for (const auto& c : t.children) out.push_back(tree_json(c));
  return out;
}

// std::visit needs one return type from all overloads, so each returns std::expected although only
// the two that embed script JSON can fail.
struct ToJson {
  std::expected<Json, std::string> operator()(const edit::CreateElement& e) const {
    Json j = {{"op", "create_element"}, {"id", e.id}, {"tag", e.tag}};
    if (e.ns == Namespace::svg) j["ns"] = "svg";
    return j;
  }
  std::expected<Json, std::string> operator()(const edit::CreateText& e) const {
    return Json{{"op", "create_text"}, {"id", e.id}, {"text", e.text}};
  }
  std::expected<Json, std::string> operator()(const edit::CreateTree& e) const {
    return Json{{"op", "create_tree"}, {"first", e.first}, {"tree", tree_json(e.root)}};
  }
  std::expected<Json, std::string> operator()(const edit::SetAttribute& e) const {
    return Json{{"op", "set_attribute"}, {"id", e.id}, {"name", e.name}, {"value", e.value}};
  }
  std::expected<Json, std::string> operator()(const edit::RemoveAttribute& e) const {
    return Json{{"op", "remove_attribute"}, {"id", e.id}, {"name", e.name}};
  }
  std::expected<Json, std::string> operator()(const edit::SetProperty& e) const {
    return Json{
        {"op", "set_property"}, {"id", e.id}, {"name", e.name}, {"value", prop_json(e.value)}};
  }
  std::expected<Json, std::string> operator()(const edit::SetText& e) const {
    return Json{{"op", "set_text"}, {"id", e.id}, {"text", e.text}};
  }
  std::expected<Json, std::string> operator()(const edit::AppendText& e) const {
    return Json{{"op", "append_text"}, {"id", e.id}, {"text", e.text}};
  }
  std::expected<Json, std::string> operator()(const edit::ClearChildren& e) const {
    return Json{{"op", "clear_children"}, {"id", e.id}};
  }
  std::expected<Json, std::string> operator()(const edit::SetInnerHtml& e) const {
    return Json{{"op", "set_inner_html"}, {"id", e.id}, {"html", e.html}};
  }
  std::expected<Json, std::string> operator()(const edit::Insert& e) const {
    return Json{{"op", "insert"}, {"parent", e.parent}, {"child", e.child}, {"before", e.before}};
  }
  std::expected<Json, std::string> operator()(const edit::Remove& e) const {
    return Json{{"op", "remove"}, {"id", e.id}};
  }
  std::expected<Json, std::string> operator()(const edit::Listen& e) const {
    return Json{{"op", "listen"},
                {"id", e.id},
                {"event", event_name(e.event)},
                {"prevent", policy_json(e.policy)}};
  }
  std::expected<Json, std::string> operator()(const edit::Unlisten& e) const {
    return Json{{"op", "unlisten"}, {"id", e.id}, {"event", event_name(e.event)}};
  }
  std::expected<Json, std::string> operator()(const edit::SetTitle& e) const {
    return Json{{"op", "set_title"}, {"title", e.title}};
  }
  std::expected<Json, std::string> operator()(const edit::EvalScript& e) const {
    auto arg = embedded(e.arg);
    if (!arg) return std::unexpected(arg.error());
    return Json{
        {"op", "eval_script"}, {"id", e.id}, {"script", e.script}, {"arg", std::move(*arg)}};
  }
  std::expected<Json, std::string> operator()(const edit::SendToScript& e) const {
    auto value = embedded(e.value);
    if (!value) return std::unexpected(value.error());
    return Json{{"op", "send_to_script"}, {"id", e.id}, {"value", std::move(*value)}};
  }
  std::expected<Json, std::string> operator()(const edit::EndScript& e) const {
    return Json{{"op", "end_script"}, {"id", e.id}};
  }
};

bool flag(const Json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::string string_member(const Json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a non-negative whole number counts as an id: -1, 5.0 and "5" all give nullopt, as does a
// missing member.
std::optional<std::uint32_t> id(const Json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint32_t>();
}

}  // namespace

std::expected<std::string, std::string> batch_to_json(std::span<const Edit> batch) {
  // An explicit array makes an empty batch "[]" rather than "null".
  Json out = Json::array();
  for (const Edit& e : batch) {
    auto item = std::visit(ToJson{}, e);
    // One bad edit fails the whole batch, so the page never gets part of it.
    if (!item) return std::unexpected(item.error());
    out.push_back(std::move(*item));
  }
  // Text that is not UTF-8 (a file name, say) is shown with replacement characters rather
  // than ending the process: the page can hold nothing else.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::expected<PageMessage, std::string> parse_page_message(std::string_view text_in) {
  const Json j = Json::parse(text_in, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return std::unexpected("page message is not a JSON object");
  const std::string type = string_member(j, "type");
  if (type == "event") {
    const auto node = id(j, "node");
    const auto kind = event_type_from_name(string_member(j, "event"));
    if (!node || !kind) return std::unexpected("event message without node or known event");
    EventMessage m{*node, {}};
    m.event.type = *kind;
    // Unlike an id, the button may be negative; if it is absent or not an integer, the event keeps
    // its default.
    if (auto b = j.find("button"); b != j.end() && b->is_number_integer())
      m.event.button = b->get<int>();
    m.event.modifiers = {flag(j, "shift"), flag(j, "ctrl"), flag(j, "alt"), flag(j, "meta")};
    m.event.key = string_member(j, "key");
    m.event.value = string_member(j, "value");
    m.event.checked = flag(j, "checked");
    detail::read_event_details(j, m.event);
    return m;
  }
  // Every type other than "event" reaches this point, so an unknown type is reported as such only
  // when it carries a script id.
  const auto script = id(j, "script");
  if (!script) return std::unexpected("script message without script id");
  if (type == "script_message") {
    auto value = j.find("value");
    // The value goes on as JSON text, so a string keeps its quotes, and a missing value becomes
    // the text "null".
    return ScriptMessage{*script, value == j.end() ? "null" : value->dump()};
  }
  if (type == "script_done") {
    // The mere presence of "error" decides the outcome, even beside a "value". A string is taken
    // without its quotes; anything else, such as {"code":3}, is kept as its JSON text.
    if (auto error = j.find("error"); error != j.end()) {
      return ScriptDoneMessage{
          *script, std::unexpected(ScriptError{error->is_string() ? error->get<std::string>()
                                                                  : error->dump()})};
    }
    auto value = j.find("value");
    return ScriptDoneMessage{*script, ScriptResult(value == j.end() ? "null" : value->dump())};
  }
  return std::unexpected("unknown page message type: " + type);
}

// Script messages return false even though they were handed over, so the result says something
// only for events.
bool deliver(PageSink& sink, const PageMessage& message) {
  if (const auto* e = std::get_if<EventMessage>(&message))
    return sink.dispatch_event(e->node, e->event);
  if (const auto* m = std::get_if<ScriptMessage>(&message)) {
    sink.script_message(m->script, m->value);
  } else if (const auto* d = std::get_if<ScriptDoneMessage>(&message)) {
    sink.script_done(d->script, d->result);
  }
  return false;
}

}  // namespace tarno::reactive
