// What a chat socket costs the service: a message over the limit is refused as it arrives, never
// held whole, a reply is made as it is sent, and a socket that closed is let go with everything it
// sent.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chat_socket.hpp"
#include "client.hpp"
#include "live_bytes.hpp"
#include "process_counts.hpp"
#include "test_service/service.hpp"
#include "test_service/state.hpp"

namespace tarno::test_service {
namespace {

using Json = nlohmann::json;
using testing::ChatSocket;
using testing::Client;
using testing::grown_since;
using testing::kMiB;
using testing::live_bytes;
using testing::sign_in;
using testing::started;
using namespace std::chrono_literals;

struct Chat {
  std::unique_ptr<Service> service = started();
  Client client{service->origin()};
  std::string token = sign_in(client, kDemoEmail, service->demo_password());
  std::string id = [this] {
    const auto list = client(api::chat_list_conversations, token);
    EXPECT_TRUE(list && !list->empty());
    return list && !list->empty() ? list->front().id : std::string();
  }();
};

void expect_refused_as_too_large(ChatSocket& chat, const char* what) {
  const auto frames = chat.reply();
  ASSERT_EQ(frames.size(), 1u) << what << ": answered with more than a refusal";
  EXPECT_EQ(frames[0].value("type", ""), "error") << what;
  EXPECT_EQ(frames[0].value("code", ""), "message_too_large") << what;
}

TEST(ChatSocketBounds, AMessageOverTheLimitIsRefusedWithoutBeingHeldWhole) {
  Chat c;
  ChatSocket chat(c.service->port(), c.id, c.token);
  const auto before = live_bytes();
  // Forty MiB in fragments of a quarter MiB. Once 32 MiB are written, the service has read all but
  // what the two sockets' buffers hold (a few MiB).
  const std::string fragment(kMiB / 4, 'x');
  chat.send_fragment(R"({"type":"user_message","content":")", false);
  std::optional<std::size_t> held;
  for (std::size_t sent = 0; sent < 40 * kMiB; sent += fragment.size()) {
    chat.send_fragment(fragment, false);
    if (sent == 32 * kMiB) held = grown_since(before);
  }
  chat.send_fragment(R"("})", true);
  expect_refused_as_too_large(chat, "forty MiB");
  if (held) {
    EXPECT_LT(*held, 8 * kMiB) << "the service held the message as it came in";
  }
  if (const auto kept = grown_since(before)) {
    EXPECT_LT(*kept, 8 * kMiB) << "held after the refusal";
  }

  // The socket still takes a message.
  chat.say("still here");
  const auto reply = chat.reply();
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply.back().value("type", ""), "done");
}

// A reply's frames are made as they go out: the reply to a message of 1 MiB of one-letter words
// holds its text, not its half a million frames, whether or not the client reads.
TEST(ChatSocketBounds, ALongReplyIsMadeAsItIsSentWhetherOrNotTheClientReads) {
  Chat c;
  const auto before = live_bytes();
  {
    ChatSocket chat(c.service->port(), c.id, c.token);
    std::string words;
    while (words.size() < kMiB - 1024) words += "a ";
    constexpr std::size_t kMessages = 3;
    for (std::size_t i = 0; i < kMessages; ++i) chat.say(words);
    const auto peers = c.service->sockets().peers();
    ASSERT_EQ(peers.size(), 1u);
    for (int i = 0; i < 3000 && peers[0]->frames_received() < kMessages; ++i)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(peers[0]->frames_received(), kMessages) << "the service did not read them all";
    // Under the sanitizer only: the three messages, kept in the history and echoed, and what the
    // sockets' buffers hold; made whole, each reply's frames would take 140 MiB.
    if (const auto held = testing::settled_growth(before, 24 * kMiB, 2s)) {
      EXPECT_LT(*held, 24 * kMiB) << "held while the client did not read";
    }
  }
  for (int i = 0; i < 1000 && !c.service->sockets().peers().empty(); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(c.service->sockets().peers().empty()) << "the closed socket is still held";
}

// A client that sends on but never reads: while its replies wait to be sent, kMostWaiting of
// them at most, the service reads no further and the rest of its messages wait with it, as TCP
// makes them. The first two replies (half a million frames each) are far more than the
// sockets' buffers take, so they wait for the client whatever the machine's buffer sizes.
TEST(ChatSocketBounds, AClientThatNeverReadsIsReadNoFurtherThanTheRepliesWaitingForIt) {
  Chat c;
  ChatSocket chat(c.service->port(), c.id, c.token, 64 * 1024);
  std::string words;
  while (words.size() < kMiB - 1024) words += "a ";
  chat.say(words);
  chat.say(words);
  constexpr std::size_t kMessages = 14;
  for (std::size_t i = 2; i < kMessages; ++i) chat.say("message " + std::to_string(i));
  const auto peers = c.service->sockets().peers();
  ASSERT_EQ(peers.size(), 1u);
  for (int i = 0; i < 3000 && peers[0]->frames_received() < kMostWaiting; ++i)
    std::this_thread::sleep_for(10ms);
  // Time enough for the service to read every message, were it to read on.
  std::this_thread::sleep_for(500ms);
  // One more where the service's own socket buffer took the whole of the first reply.
  EXPECT_GE(peers[0]->frames_received(), kMostWaiting);
  EXPECT_LE(peers[0]->frames_received(), kMostWaiting + 1)
      << "messages read while their replies could not be sent";
  testing::Client other(c.service->origin());
  EXPECT_TRUE(other(api::chat_list_conversations, c.token)) << "no answer meanwhile";
}

// Messages sent while a reply streams are answered after it, in their order.
TEST(ChatSocketBounds, MessagesSentWhileAReplyStreamsWaitTheirTurn) {
  Chat c;
  c.service->sockets().set_chat_token_delay(5ms);
  ChatSocket chat(c.service->port(), c.id, c.token);
  for (const char* message : {"one two three", "four", "five six"}) chat.say(message);
  std::vector<std::string> said;
  for (int reply = 0; reply < 3; ++reply)
    for (const auto& frame : chat.reply())
      said.push_back(frame.value("type", "") == "token" ? frame.value("text", "") : "|");
  EXPECT_EQ(said, (std::vector<std::string>{"one ", "two ", "three", "|", "four", "|", "five ",
                                            "six", "|"}));
}

TEST(ChatSocketBounds, AClosedChatSocketIsLetGoWithWhatItSent) {
  Chat c;
  const auto before = live_bytes();
  {
    ChatSocket chat(c.service->port(), c.id, c.token);
    const std::string oversized =
        Json{{"type", "user_message"}, {"content", std::string(kMiB + kMiB / 2, 'x')}}.dump();
    for (int i = 0; i < 20; ++i) {
      chat.send(oversized);
      expect_refused_as_too_large(chat, "1.5 MiB");
    }
    chat.say("kept");
    const auto reply = chat.reply();
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.back().value("type", ""), "done");
  }
  // The service hears of the close in its own time; the wait guards against a hung test.
  for (int i = 0; i < 1000 && !c.service->sockets().peers().empty(); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(c.service->sockets().peers().empty()) << "the closed socket is still held";
  // A member's chat is the service's own to answer: no test waits to take it.
  EXPECT_FALSE(c.service->sockets().accept_next(0ms));
  if (const auto kept = grown_since(before)) {
    EXPECT_LT(*kept, 4 * kMiB) << "what the closed socket sent is still held";
  }
}

// A frame that fails the connection is answered with the service's close frame, and the
// connection is closed a moment later though the client holds it open, as after its close frame.
// Each client holds on until every frame has been tried.
TEST(ChatSocketBounds, AFrameThatFailsTheConnectionEndsIt) {
  Chat c;
  const auto before = runtime::testing::process_counts();
  std::vector<std::unique_ptr<ChatSocket>> held;
  for (const auto& f : testing::failing_frames()) {
    const std::string_view name = f.name;
    // A few of them: the Station's tunnel tries them all.
    if (name != "a close frame of one byte" && name != "close code 1005" &&
        name != "an unmasked text frame" && name != "a text frame with RSV1" &&
        name != "text not UTF-8")
      continue;
    SCOPED_TRACE(f.name);
    auto& chat = *held.emplace_back(std::make_unique<ChatSocket>(c.service->port(), c.id, c.token));
    ASSERT_TRUE(chat.next_of("runner_status")) << "the chat socket did not open";
    chat.send_bytes(f.bytes);
    const auto sent = chat.read_to_end(10s);
    ASSERT_TRUE(sent) << "the service did not end its side";
    EXPECT_EQ(testing::close_code_of(*sent), f.answer) << "of " << sent->size() << " bytes";
  }
  for (int i = 0; i < 1000 && !c.service->sockets().peers().empty(); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(c.service->sockets().peers().empty())
      << "the service holds connections while their clients do";
  for (auto& chat : held)
    EXPECT_TRUE(chat->refuses_bytes(10s)) << "the service still takes a client's bytes";
  held.clear();
  runtime::testing::ProcessCounts now;
  EXPECT_TRUE(runtime::testing::counts_back_to(before, now))
      << now.threads - std::min(now.threads, before.threads) << " threads and "
      << now.descriptors - std::min(now.descriptors, before.descriptors) << " descriptors more";

  // The socket still serves a client that keeps to the protocol.
  ChatSocket chat(c.service->port(), c.id, c.token);
  chat.say("still here");
  const auto reply = chat.reply();
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply.back().value("type", ""), "done");
}

}  // namespace
}  // namespace tarno::test_service
