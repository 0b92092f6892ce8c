#pragma once

// Scripts evaluated in the page. Values cross as JSON arguments and results,
// never spliced into the script text. The script is the body of an async
// function of (arg, channel); see edit::EvalScript.

#include <functional>
#include <string>

#include "reactive/future.hpp"
#include "reactive/renderer.hpp"
#include "reactive/scope.hpp"

namespace tarno::reactive {

// Runs the script with `arg` and completes with what it returns (as JSON) or
// its error. Nothing is delivered once the instance has unmounted.
Future<ScriptResult> eval_script(Scope& cx, std::string script, JsonText arg = "null");

// Runs the script and ignores its result.
void run_script(Scope& cx, std::string script, JsonText arg = "null");

// A hook: runs the script once after the instance mounts, and again each
// time the page is rebuilt while it stays mounted, for scripts that set the
// page up (key bridges, focus traps, scroll pinning). Script and argument
// are taken on the first render.
void use_page_script(Scope& cx, std::string script, JsonText arg = "null");

// A long-lived script that exchanges messages with the host.
class ScriptChannel {
 public:
  ScriptChannel() = default;
  // Sends a value the script receives with `await channel.recv()`.
  void send(JsonText value) const;
  ScriptId id() const { return id_; }
  explicit operator bool() const { return runtime_ != nullptr; }

 private:
  friend ScriptChannel open_script(Scope&, std::string, std::function<void(JsonText)>, JsonText);
  ScriptChannel(detail::Runtime* runtime, ScriptId id) : runtime_(runtime), id_(id) {}
  detail::Runtime* runtime_ = nullptr;
  ScriptId id_ = 0;
};

// Starts a script whose channel.send(value) calls reach `on_message` on the UI
// thread for as long as the instance stays mounted. A rebuilt page runs it
// again under the same channel.
ScriptChannel open_script(Scope& cx, std::string script, std::function<void(JsonText)> on_message,
                          JsonText arg = "null");

}  // namespace tarno::reactive
