#pragma once

// The JSON form of the page protocol, for a renderer that lives in a web
// view: edit batches going to the page, and messages coming back from it.
// Kept apart from edit.hpp so that only the bridge pays for JSON.
//
// A batch is an array of objects with an "op" member, for example
//   {"op":"create_element","id":5,"tag":"svg","ns":"svg"}
//   {"op":"listen","id":5,"event":"keydown","prevent":{"kind":"keys","keys":["Enter"]}}
//   {"op":"eval_script","id":3,"script":"...","arg":<JSON value>}
// Page messages are objects with a "type" member:
//   {"type":"event","node":5,"event":"click","button":0,"shift":false,...}
//   {"type":"script_message","script":3,"value":<JSON value>}
//   {"type":"script_done","script":3,"value":<JSON value>} or {...,"error":"text"}

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "reactive/edit.hpp"
#include "reactive/renderer.hpp"

namespace tarno::reactive {

// Fails when a script argument or value is not valid JSON.
std::expected<std::string, std::string> batch_to_json(std::span<const Edit> batch);

struct EventMessage {
  NodeId node = no_node;
  Event event;
};
struct ScriptMessage {
  ScriptId script = 0;
  JsonText value;
};
struct ScriptDoneMessage {
  ScriptId script = 0;
  ScriptResult result;
};
using PageMessage = std::variant<EventMessage, ScriptMessage, ScriptDoneMessage>;

std::expected<PageMessage, std::string> parse_page_message(std::string_view json);

// Hands a parsed message to the core. For an event, returns whether a handler ran.
bool deliver(PageSink& sink, const PageMessage& message);

}  // namespace tarno::reactive
