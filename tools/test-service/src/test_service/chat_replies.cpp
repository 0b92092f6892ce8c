#include "test_service/chat_replies.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "test_service/chat_model.hpp"
#include "test_service/generated.hpp"
#include "test_service/state.hpp"

namespace tarno::test_service {

using Action = SocketPeer::Impl::Action;

ChatReplies::ChatReplies(SocketPeer::Impl& connection, std::string conversation, std::string token,
                         bool keeps)
    : connection_(connection),
      conversation_(std::move(conversation)),
      token_(std::move(token)),
      keeps_(keeps) {}

void ChatReplies::queue(Action action) {
  connection_.outgoing.push_back(std::move(action));
  connection_.wake.notify();
}

void ChatReplies::answer(const std::string& message) {
  std::shared_ptr<KeptReply> record;  // none when the socket keeps nothing
  if (keeps_) {
    auto kept = keep_message(message);
    if (!kept) return queue({Action::text, kept.error()});
    record = *kept;
  }
  std::vector<std::string> frames;
  std::chrono::milliseconds delay;
  bool scripted = false;
  {
    std::lock_guard lock(connection_.owner.mutex);
    delay = connection_.owner.token_delay;
    auto& queued = connection_.owner.replies[conversation_];
    if (!queued.empty()) {
      frames = std::move(queued.front());
      queued.pop_front();
      scripted = true;
    }
  }
  // Unique within the conversation whichever socket asks, and across restarts.
  auto reply = std::make_shared<ChatReply>(scripted ? ChatReply(std::move(frames))
                                                    : chat_reply(message, "req-" + random_uuid()));
  queue({.kind = Action::reply, .duration = delay, .record = record, .frames = std::move(reply)});
}

void ChatReplies::refuse_too_large() {
  queue({Action::text, too_large_frame()});
}

boost::asio::awaitable<std::optional<std::string>> ChatReplies::next_frame() {
  const auto& front = connection_.outgoing.front();
  const auto record = front.record;
  const auto frames = front.frames;
  const auto delay = front.duration;
  const bool refused = connection_.phase_now() != SocketPeer::Impl::Phase::open;
  auto frame = refused ? std::nullopt : frames->next();
  if (!frame) {
    const bool drop = frames->drop;
    connection_.outgoing.pop_front();
    connection_.room.notify();
    if (drop) connection_.outgoing.push_front({Action::drop});
    co_return std::nullopt;
  }
  if (frames->made() > 1 && delay.count() > 0) {
    connection_.pausing.expires_after(delay);
    co_await connection_.pausing.async_wait(kAwaitTuple);
  }
  if (record) frame = heard(*record, std::move(*frame));
  co_return frame;
}

void ChatReplies::tell_runner_status() {
  std::function<bool(std::string_view)> online;
  {
    std::lock_guard lock(connection_.owner.mutex);
    online = connection_.owner.runner_online;
  }
  if (!online || connection_.phase_now() == SocketPeer::Impl::Phase::ended) return;
  const bool now = online(token_);
  if (runner_told_ == now) return;
  runner_told_ = now;
  queue({Action::text,
         std::string(R"({"type":"runner_status","online":)") + (now ? "true" : "false") + "}"});
}

void ChatReplies::connection_ended() {
  for (const auto& reply : std::vector(replies_)) keep_reply(*reply);
}

bool ChatReplies::change_conversation(const std::function<void(Conversation&)>& change) {
  const auto& hooks = connection_.owner.hooks;
  return hooks.change && hooks.change(conversation_, change);
}

// Keeps the user's message: the reply to come, or the "error" frame that refuses the message.
std::expected<std::shared_ptr<KeptReply>, std::string> ChatReplies::keep_message(
    const std::string& frame) {
  auto text = read_user_message(frame);
  if (!text) return std::unexpected(text.error());
  auto message = user_message(std::move(*text));
  auto reply = std::make_shared<KeptReply>();
  reply->after = message.id;
  if (!change_conversation([&](Conversation& c) { c.messages.push_back(message); }))
    return std::unexpected(
        error_frame("unavailable", "the local service could not keep the message"));
  replies_.push_back(reply);
  return reply;
}

// Follows a frame of a reply before it goes out, so that whoever reads the frame finds the
// history holding it; the frame to send, none for nothing. What the service could not keep is
// not claimed: a title it could not save is not sent, and a reply it could not save ends with
// the error of a failed reply instead of "done", keeping what was streamed if that still fits.
std::optional<std::string> ChatReplies::heard(KeptReply& reply, std::string frame) {
  if (reply.kept) return frame;
  if (auto title = follow(reply.streamed, frame)) {
    if (!change_conversation([&](Conversation& c) { c.view.title = *title; })) return std::nullopt;
  }
  if (!reply.streamed.ended || keep_reply(reply) || reply.streamed.error) return frame;
  auto failed = error_frame("unavailable", "the local service could not keep the reply");
  reply.streamed.ended = false;
  follow(reply.streamed, failed);
  keep_reply(reply);
  return failed;
}

// False when the reply could not be saved. The first reply that completes in an untitled
// conversation names it, and every chat of the conversation hears the title once it is kept.
bool ChatReplies::keep_reply(KeptReply& reply) {
  reply.kept = true;
  std::erase_if(replies_, [&](const auto& r) { return r.get() == &reply; });
  auto message = reply_message(reply.streamed);
  if (!message) return true;
  const bool completed = reply.streamed.ended && !reply.streamed.error;
  std::optional<std::string> title;
  if (!change_conversation([&](Conversation& c) {
        add_after(c, reply.after, std::move(*message));
        if (completed) title = name_untitled(c, reply.after);
      }))
    return false;
  if (title) tell_conversation(nlohmann::json{{"type", "title_updated"}, {"title", *title}}.dump());
  return true;
}

void ChatReplies::tell_conversation(const std::string& frame) {
  std::lock_guard lock(connection_.owner.mutex);
  for (const auto& peer : connection_.owner.all) {
    auto& other = SocketPeer::Impl::of(*peer);
    if (other.conversation() == conversation_) other.push({Action::text, frame});
  }
}

}  // namespace tarno::test_service
