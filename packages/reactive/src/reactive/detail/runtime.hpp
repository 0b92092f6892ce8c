#pragma once

// What hooks need from the root that runs them.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "reactive/dispatcher.hpp"
#include "reactive/renderer.hpp"
#include "reactive/timers.hpp"

namespace tarno::reactive {
class Scope;
}

namespace tarno::reactive::detail {

class EffectState;

struct ScriptHandlers {
  std::weak_ptr<void> owner;  // nothing is delivered once it expires
  std::function<void(JsonText)> on_message;
  std::move_only_function<void(ScriptResult)> on_done;
  // Run again, under the same id, when the page is rebuilt (see Root::rebuild_page).
  bool rerun_on_rebuild = false;
};

class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual Dispatcher& dispatcher() = 0;
  virtual Timers& timers() = 0;
  // Runs the effect after the next commit.
  virtual void schedule_effect(std::shared_ptr<EffectState> effect) = 0;
  virtual ScriptId start_script(std::string script, JsonText arg, ScriptHandlers handlers) = 0;
  virtual void send_to_script(ScriptId script, JsonText value) = 0;
  // Stops delivering the script's messages and result.
  virtual void drop_script(ScriptId script) = 0;
  // An exception thrown by code run for `from` (a render, a handler, an
  // effect, a task's result): the nearest error boundary above shows it; with
  // none, it is logged. `from` may be null (no owning instance).
  virtual void report_error(Scope* from, std::exception_ptr error) = 0;
  // A number no other call returns, for element ids.
  virtual std::uint64_t unique_number() = 0;
};

}  // namespace tarno::reactive::detail
