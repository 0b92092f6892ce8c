#pragma once

#include <cstddef>
#include <memory>

#include "reactive/dispatcher.hpp"
#include "reactive/node.hpp"
#include "reactive/renderer.hpp"
#include "reactive/timers.hpp"

namespace tarno::reactive {

namespace detail {
class Engine;
}

// Owns a mounted view tree on the UI thread. State changes request a frame
// through the dispatcher; a frame renders what changed, hands the renderer
// one batch of edits and then runs the effects that are due.
class Root final : public PageSink {
 public:
  // The three services must outlive the root.
  Root(Renderer& renderer, Dispatcher& dispatcher, Timers& timers);
  ~Root() override;
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;

  // Mounts `view` into the body, or patches the mounted one towards it, and
  // renders a frame at once.
  void render(Node view);
  // Renders a frame now (frames normally run through the dispatcher).
  void flush();
  bool frame_requested() const;
  // How many edits the last frame produced.
  std::size_t last_batch_size() const;
  // How many scripts the root keeps records of: running ones it still listens
  // to, and those it starts again on a rebuilt page.
  std::size_t scripts_held() const;

  bool dispatch_event(NodeId node, const Event& event) override;
  void script_message(ScriptId script, JsonText value) override;
  void script_done(ScriptId script, ScriptResult result) override;
  void rebuild_page() override;

 private:
  Renderer& renderer_;
  std::shared_ptr<detail::Engine> engine_;
};

}  // namespace tarno::reactive
