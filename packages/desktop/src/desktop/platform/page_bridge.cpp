#include "desktop/platform/page_bridge.hpp"

#include <glib.h>

#include <nlohmann/json.hpp>
#include <utility>
#include <variant>

#include "desktop/platform/app_origin.hpp"
#include "reactive/page_json.hpp"

namespace tarno::desktop::platform {

PageBridge::PageBridge(reactive::Dispatcher& dispatcher, Send send)
    : dispatcher_(dispatcher), send_(std::move(send)), self_(std::make_shared<PageBridge*>(this)) {}

PageBridge::~PageBridge() = default;

void PageBridge::apply(std::span<const reactive::Edit> batch) {
  if (batch.empty()) return;
  if (auto json = reactive::batch_to_json(batch)) {
    send_or_hold(std::move(*json));
    return;
  }
  // A script argument that is not JSON spoils only its own edit: the rest
  // of the frame still reaches the page and the script is answered with an
  // error.
  std::vector<reactive::Edit> good;
  for (const reactive::Edit& e : batch) {
    auto one = reactive::batch_to_json(std::span(&e, 1));
    if (one) {
      good.push_back(e);
    } else if (const auto* eval = std::get_if<reactive::edit::EvalScript>(&e)) {
      fail_script(eval->id, one.error());
    } else {
      g_warning("tarno: edit dropped: %s", one.error().c_str());
    }
  }
  if (good.empty()) return;
  if (auto json = reactive::batch_to_json(good)) send_or_hold(std::move(*json));
}

void PageBridge::send_or_hold(std::string json) {
  if (ready_) {
    send_(std::move(json));
  } else {
    held_.push_back(std::move(json));
  }
}

void PageBridge::fail_script(reactive::ScriptId id, std::string message) {
  dispatcher_.post([weak = std::weak_ptr(self_), id, message = std::move(message)]() mutable {
    auto self = weak.lock();
    if (!self || !(*self)->sink_) return;
    (*self)->sink_->script_done(id, std::unexpected(reactive::ScriptError{std::move(message)}));
  });
}

PageBridge::Received PageBridge::receive(std::string_view page_url, std::string_view text) {
  if (!is_app_url(page_url)) return Received::ignored_foreign;
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Received::malformed;
  const auto type = j.find("type");
  if (type != j.end() && *type == "ready") {
    if (ready_) {
      // The page was loaded again and lost the document the core built.
      g_warning("tarno: the page reloaded; its document is out of date");
      return Received::ready;
    }
    ready_ = true;
    for (std::string& batch : held_) send_(std::move(batch));
    held_.clear();
    return Received::ready;
  }
  if (type != j.end() && *type == "painted") {
    if (!painted_) {
      painted_ = true;
      if (first_paint_) first_paint_();
    }
    return Received::painted;
  }
  auto message = reactive::parse_page_message(text);
  if (!message) {
    g_warning("tarno: page message dropped: %s", message.error().c_str());
    return Received::malformed;
  }
  if (sink_) reactive::deliver(*sink_, *message);
  return Received::delivered;
}

}  // namespace tarno::desktop::platform
