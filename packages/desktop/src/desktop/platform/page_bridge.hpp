#pragma once

// The web-view renderer without the web view: turns edit batches into the
// JSON the page's interpreter applies, holds them until the page is ready,
// and turns the page's messages back into calls on the core.
//
// Batches are paced to the display: they queue until the owner's next frame
// and then go to the page as one, so a reply streaming in token by token
// costs the page one update per frame, not one per token. A page that lost
// its document (a new load, or a restarted web process) is sent the whole
// document again.

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reactive/dispatcher.hpp"
#include "reactive/page_json.hpp"
#include "reactive/renderer.hpp"

namespace tarno::desktop::platform {

class PageBridge final : public reactive::Renderer {
 public:
  // Hands one batch (a JSON array of edits) to the page's interpreter.
  using Send = std::function<void(std::string batch_json)>;
  // Asks the owner to call flush() at the display's next frame.
  using RequestFrame = std::function<void()>;
  // Reads one message of the page for the core.
  using Read =
      std::function<std::expected<reactive::PageMessage, std::string>(std::string_view text)>;

  // Failures found while building a batch are answered through `dispatcher`,
  // never from inside apply(). Without `request_frame` batches go at once.
  PageBridge(reactive::Dispatcher& dispatcher, Send send, RequestFrame request_frame = {},
             Read read = reactive::parse_page_message);
  ~PageBridge() override;

  void connect(reactive::PageSink* sink) override { sink_ = sink; }
  void apply(std::span<const reactive::Edit> batch) override;
  // Sends what queued since the last frame, as one batch.
  void flush();

  enum class Received { delivered, ignored_foreign, malformed, ready, painted };
  // A message the page posted while showing `page_url`. Messages from any
  // page but the app's own are ignored.
  Received receive(std::string_view page_url, std::string_view text);

  // The page's document is gone (its web process ended): batches wait, and
  // the page is rebuilt when it reports ready again.
  void page_lost();

  // Called once, when the page reports that the first batch was drawn.
  void on_first_paint(std::function<void()> callback) { first_paint_ = std::move(callback); }
  bool ready() const { return ready_; }

 private:
  void queue(std::string json);
  void fail_script(reactive::ScriptId id, std::string message);

  reactive::Dispatcher& dispatcher_;
  Send send_;
  RequestFrame request_frame_;
  Read read_;
  reactive::PageSink* sink_ = nullptr;
  bool ready_ = false;
  bool loaded_ = false;  // a page has been ready before
  bool painted_ = false;
  bool frame_requested_ = false;
  std::vector<std::string> queued_;
  std::function<void()> first_paint_;
  std::shared_ptr<PageBridge*> self_;  // lets posted work notice the bridge is gone
};

// Joins JSON arrays into one array, in order.
std::string join_batches(std::span<const std::string> batches);

}  // namespace tarno::desktop::platform
