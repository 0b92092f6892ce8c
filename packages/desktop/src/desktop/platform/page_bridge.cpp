#include "desktop/platform/page_bridge.hpp"

#include <glib.h>

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>

#include "desktop/platform/app_origin.hpp"
#include "reactive/page_json.hpp"

namespace tarno::desktop::platform {

std::string join_batches(std::span<const std::string> batches) {
  if (batches.size() == 1) return batches[0];
  std::string out = "[";
  for (const std::string& b : batches) {
    // Each is a non-empty array: "[...]".
    if (b.size() <= 2) continue;
    if (out.size() > 1) out += ',';
    out.append(b, 1, b.size() - 2);
  }
  return out + "]";
}

namespace {

// Messages come from the page, which is not trusted, and are read inside a GTK
// callback: whatever the reader throws drops that message, never the window.
std::expected<reactive::PageMessage, std::string> read_contained(const PageBridge::Read& read,
                                                                 std::string_view text) {
  try {
    return read(text);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("reading it failed: ") + e.what());
  } catch (...) {
    return std::unexpected(std::string("reading it failed"));
  }
}

}  // namespace

PageBridge::PageBridge(reactive::Dispatcher& dispatcher, Send send, RequestFrame request_frame,
                       Read read)
    : dispatcher_(dispatcher),
      send_(std::move(send)),
      request_frame_(std::move(request_frame)),
      read_(std::move(read)),
      self_(std::make_shared<PageBridge*>(this)) {}

PageBridge::~PageBridge() = default;

void PageBridge::apply(std::span<const reactive::Edit> batch) {
  if (batch.empty()) return;
  if (auto json = reactive::batch_to_json(batch)) {
    queue(std::move(*json));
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
  if (auto json = reactive::batch_to_json(good)) queue(std::move(*json));
}

void PageBridge::queue(std::string json) {
  // What the page had reported when this batch was made (json is a non-empty array).
  if (events_seen_ > 0)
    json.replace(0, 1, "[{\"op\":\"seen\",\"events\":" + std::to_string(events_seen_) + "},");
  queued_.push_back(std::move(json));
  if (!ready_) return;
  if (!request_frame_) {
    flush();
  } else if (!frame_requested_) {
    frame_requested_ = true;
    request_frame_();
  }
}

void PageBridge::flush() {
  frame_requested_ = false;
  if (!ready_ || queued_.empty()) return;
  std::string json = join_batches(queued_);
  queued_.clear();
  send_(std::move(json));
}

void PageBridge::page_lost() {
  ready_ = false;
  queued_.clear();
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
    ready_ = true;
    events_seen_ = 0;
    if (input_seen_) input_seen_({.reloaded = true});
    if (!loaded_) {
      loaded_ = true;
      flush();
      return Received::ready;
    }
    // A new document: what was queued for the old one is moot, and the
    // core sends everything again.
    g_message("tarno: the page was loaded again; rebuilding it");
    queued_.clear();
    if (sink_) sink_->rebuild_page();
    flush();
    return Received::ready;
  }
  if (type != j.end() && *type == "painted") {
    if (!painted_) {
      painted_ = true;
      if (first_paint_) first_paint_();
    }
    return Received::painted;
  }
  if (type != j.end() && *type == "input_seen") {
    const auto count = [&](const char* name) -> std::uint64_t {
      const auto it = j.find(name);
      return it != j.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
    };
    if (input_seen_) input_seen_({count("keys"), count("buttons")});
    return Received::input_seen;
  }
  auto message = read_contained(read_, text);
  if (!message) {
    g_warning("tarno: page message dropped: %s", message.error().c_str());
    return Received::malformed;
  }
  // Counted only once read: the page keeps what it typed until the app says it has it.
  if (const auto seq = j.find("seq"); seq != j.end() && seq->is_number_unsigned())
    events_seen_ = std::max(events_seen_, seq->get<std::uint64_t>());
  if (!sink_) return Received::delivered;
  // A handler that throws is a fault in one page, not a reason to end the
  // program: it is logged and the window goes on.
  try {
    reactive::deliver(*sink_, *message);
  } catch (const std::exception& e) {
    g_warning("tarno: a page handler failed: %s", e.what());
  } catch (...) {
    g_warning("tarno: a page handler failed");
  }
  return Received::delivered;
}

}  // namespace tarno::desktop::platform
