#pragma once

// What the chat link needs from outside the UI thread: the realtime base address and a
// WebSocket connection. The live services use the service API and the runtime's WebSocket
// client; tests give their own and play the service by hand.
//
// Every callback of a connection runs on the UI thread: the connector hands each one to
// `post`, in the order things happened (opened, then frames, write results and the end).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/secret_text.hpp"
#include "api/transport.hpp"
#include "reactive/dispatcher.hpp"
#include "reactive/future.hpp"

namespace tarno::ui::chat::realtime {

// One open chat socket, used on the UI thread.
class ChatSocket {
 public:
  virtual ~ChatSocket() = default;
  // Queues one text frame; `written(id, ok)` reports once it was written and flushed, or not.
  virtual void write(std::uint64_t id, std::string text) = 0;
  // Ends the connection at once, without a close frame; nothing is reported after it.
  virtual void drop() = 0;
};

enum class ConnectFailure : std::uint8_t {
  invalid_address,  // not a URI at all: trying again cannot help
  failed,           // refused address, name resolution, TCP, TLS or the upgrade
};

struct ChatConnectRequest {
  std::string url;
  std::vector<std::string> subprotocols;
  // Runs a task on the UI thread; callable from any thread, and a no-op once the link is gone.
  std::function<void(reactive::Task)> post;
  std::function<void(std::expected<std::shared_ptr<ChatSocket>, ConnectFailure>)> opened;
  std::function<void(std::string)> text;  // a text frame; other frames are not reported
  std::function<void(std::uint64_t id, bool ok)> written;
  std::function<void()> ended;  // a read error or the end of the stream
};

using ChatConnector = std::function<void(ChatConnectRequest)>;

struct ChatLinkServices {
  std::function<reactive::Future<api::CallResult<std::string>>()> realtime_ws_url;
  ChatConnector connect;
  // The session token; when unset, the link reads the ConsoleSession in context.
  std::function<api::SecretText()> token;

  // The service call and the runtime's WebSocket client ("wss:", or "ws:" to loopback only).
  static ChatLinkServices live();
};

}  // namespace tarno::ui::chat::realtime
