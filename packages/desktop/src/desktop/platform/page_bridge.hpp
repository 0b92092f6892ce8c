#pragma once

// The web-view renderer without the web view: turns edit batches into the
// JSON the page's interpreter applies, holds them until the page is ready,
// and turns the page's messages back into calls on the core.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reactive/dispatcher.hpp"
#include "reactive/renderer.hpp"

namespace tarno::desktop::platform {

class PageBridge final : public reactive::Renderer {
 public:
  // Hands one batch (a JSON array of edits) to the page's interpreter.
  using Send = std::function<void(std::string batch_json)>;

  // Failures found while building a batch are answered through `dispatcher`,
  // never from inside apply().
  PageBridge(reactive::Dispatcher& dispatcher, Send send);
  ~PageBridge() override;

  void connect(reactive::PageSink* sink) override { sink_ = sink; }
  void apply(std::span<const reactive::Edit> batch) override;

  enum class Received { delivered, ignored_foreign, malformed, ready, painted };
  // A message the page posted while showing `page_url`. Messages from any
  // page but the app's own are ignored.
  Received receive(std::string_view page_url, std::string_view text);

  // Called once, when the page reports that the first batch was drawn.
  void on_first_paint(std::function<void()> callback) { first_paint_ = std::move(callback); }
  bool ready() const { return ready_; }

 private:
  void send_or_hold(std::string json);
  void fail_script(reactive::ScriptId id, std::string message);

  reactive::Dispatcher& dispatcher_;
  Send send_;
  reactive::PageSink* sink_ = nullptr;
  bool ready_ = false;
  bool painted_ = false;
  std::vector<std::string> held_;
  std::function<void()> first_paint_;
  std::shared_ptr<PageBridge*> self_;  // lets posted work notice the bridge is gone
};

}  // namespace tarno::desktop::platform
