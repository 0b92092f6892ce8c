#pragma once

#include <expected>
#include <span>
#include <string>

#include "reactive/edit.hpp"
#include "reactive/event.hpp"

namespace tarno::reactive {

struct ScriptError {
  std::string message;
  bool operator==(const ScriptError&) const = default;
};
using ScriptResult = std::expected<JsonText, ScriptError>;

// What the page reports back to the core. Calls are made on the UI thread.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // An event reached a node that listens for it; returns whether a handler ran.
  virtual bool dispatch_event(NodeId node, const Event& event) = 0;
  // A running script sent a value with channel.send().
  virtual void script_message(ScriptId script, JsonText value) = 0;
  // A script finished with its returned value, or failed.
  virtual void script_done(ScriptId script, ScriptResult result) = 0;
  // The page lost its document (it reloaded, or its process was restarted):
  // send the whole document again and restart the scripts that set it up.
  virtual void rebuild_page() {}
};

// Applies edit batches to a page: the web view, or an in-memory document.
class Renderer {
 public:
  virtual ~Renderer() = default;
  // Where to send events and script answers; nullptr disconnects.
  virtual void connect(PageSink* sink) = 0;
  // One frame's edits, in order.
  virtual void apply(std::span<const Edit> batch) = 0;
};

}  // namespace tarno::reactive
