/*
 * Forwards both the owner's calls and the page's reports to one shared engine, which does the
 * actual work. The root itself only ties the engine to the renderer for its own lifetime.
 */
#include "reactive/root.hpp"

#include "reactive/detail/engine.hpp"

namespace tarno::reactive {

Root::Root(Renderer& renderer, Dispatcher& dispatcher, Timers& timers)
    : renderer_(renderer), engine_(std::make_shared<detail::Engine>(renderer, dispatcher, timers)) {
  // Connects last: a report from the page goes straight to engine_, which must exist by then.
  renderer_.connect(this);
}

Root::~Root() {
  // Disconnects first, so that the renderer no longer holds this sink while the engine shuts down.
  renderer_.connect(nullptr);
  engine_->shutdown();
}

void Root::render(Node view) {
  engine_->set_root(std::move(view));
}
void Root::flush() {
  engine_->flush();
}
bool Root::frame_requested() const {
  return engine_->frame_requested();
}
std::size_t Root::last_batch_size() const {
  return engine_->last_batch_size();
}

std::size_t Root::scripts_held() const {
  return engine_->scripts_held();
}

bool Root::dispatch_event(NodeId node, const Event& event) {
  return engine_->dispatch_event(node, event);
}
void Root::script_message(ScriptId script, JsonText value) {
  engine_->script_message(script, std::move(value));
}
void Root::script_done(ScriptId script, ScriptResult result) {
  engine_->script_done(script, std::move(result));
}
void Root::rebuild_page() {
  engine_->rebuild_page();
}

}  // namespace tarno::reactive
