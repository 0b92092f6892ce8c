#include "chat_runner/link/connection_breaker.hpp"

#include <mutex>

namespace tarno::chat_runner {

// The cancelling thread and the attempt meet here: the connection is dropped only while the
// attempt still holds it.
struct ConnectionBreaker::Target {
  std::mutex mutex;
  runtime::WebSocket* socket = nullptr;
};

ConnectionBreaker::ConnectionBreaker(runtime::WebSocket& socket,
                                     const runtime::CancellationToken& cancel)
    : target_(std::make_shared<Target>()) {
  target_->socket = &socket;
  registration_ = cancel.on_cancel([target = target_] {
    std::lock_guard lock(target->mutex);
    if (target->socket) target->socket->drop();
  });
}

ConnectionBreaker::~ConnectionBreaker() {
  std::lock_guard lock(target_->mutex);
  target_->socket = nullptr;
}

}  // namespace tarno::chat_runner
