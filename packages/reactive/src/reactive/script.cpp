/*
 * Starts page scripts through the runtime, each function filling in different handlers: a promise
 * to resolve, a message callback, a rerun flag, or just the owner. The owner is always the scope's
 * alive() token, which ties delivery to the instance staying mounted.
 */
#include "reactive/script.hpp"

#include "reactive/hooks.hpp"

namespace tarno::reactive {

Future<ScriptResult> eval_script(Scope& cx, std::string script, JsonText arg) {
  auto [promise, future] = make_promise<ScriptResult>();
  detail::ScriptHandlers handlers;
  handlers.owner = cx.alive();
  handlers.on_done = [promise = std::move(promise)](ScriptResult result) {
    promise.resolve(std::move(result));
  };
  cx.runtime().start_script(std::move(script), std::move(arg), std::move(handlers));
  // A structured binding is not moved implicitly on return.
  return std::move(future);
}

void run_script(Scope& cx, std::string script, JsonText arg) {
  detail::ScriptHandlers handlers;
  handlers.owner = cx.alive();
  cx.runtime().start_script(std::move(script), std::move(arg), std::move(handlers));
}

void use_page_script(Scope& cx, std::string script, JsonText arg) {
  struct PageScript {
    detail::Runtime* runtime;
    std::string script;
    JsonText arg;
    ScriptId id = 0;
    void dispose() {
      // The id is still 0 when the scope is disposed before the effect ran, and then there is
      // nothing to drop.
      if (id != 0) runtime->drop_script(id);
    }
  };
  // The effect can keep this reference because each slot is its own heap object, which stays put
  // when the hook list grows. The init lambda runs on the first render only, so later arguments
  // are ignored.
  auto& slot = cx.hook<PageScript>([&] {
    return PageScript{&cx.runtime(), std::move(script), std::move(arg)};
  });
  // After the commit, so the script finds the elements it works on.
  use_effect(cx, [&slot, alive = cx.alive()] {
    // However often the effect runs, a nonzero id limits it to one start.
    if (slot.id != 0) return;
    detail::ScriptHandlers handlers;
    handlers.owner = alive;
    handlers.rerun_on_rebuild = true;
    slot.id = slot.runtime->start_script(slot.script, slot.arg, std::move(handlers));
  });
}

void ScriptChannel::send(JsonText value) const {
  // A default-constructed channel has no runtime and silently discards the value.
  if (runtime_) runtime_->send_to_script(id_, std::move(value));
}

ScriptChannel open_script(Scope& cx, std::string script, std::function<void(JsonText)> on_message,
                          JsonText arg) {
  detail::ScriptHandlers handlers;
  handlers.owner = cx.alive();
  handlers.on_message = std::move(on_message);
  const ScriptId id =
      cx.runtime().start_script(std::move(script), std::move(arg), std::move(handlers));
  return ScriptChannel(&cx.runtime(), id);
}

}  // namespace tarno::reactive
