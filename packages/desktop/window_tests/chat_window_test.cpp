// The chat link and transcript in the real window, against the local service: a test page mounts
// the realtime bridge around the transcript with a signed-in session; a message goes out over
// the chat socket and the reply streams into the transcript token by token. A screenshot is
// saved under build/screenshots.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/endpoints.hpp"
#include "api/transport.hpp"
#include "desktop/platform/main_loop.hpp"
#include "desktop/platform/window.hpp"
#include "page_script.hpp"
#include "reactive/reactive.hpp"
#include "test_service/service.hpp"
#include "test_service/state.hpp"
#include "ui/api_call.hpp"
#include "ui/chat/chat_socket.hpp"
#include "ui/chat/realtime.hpp"
#include "ui/chat/transcript.hpp"
#include "ui/console/auth.hpp"
#include "ui/i18n/lang.hpp"
#include "window_fixture.hpp"
#include "x11_click.hpp"

namespace tarno::desktop::platform {
namespace chat_window_test {

using namespace tarno::reactive;
using namespace tarno::ui::chat::realtime;
using json = nlohmann::json;
constexpr auto limit = std::chrono::seconds(60);

// One call through a transport of the test's own (the process-wide one is configured once, by
// the sign-in test).
template <class R, class... P, class... A>
auto call_on(api::Transport& transport, const api::Endpoint<R, P...>& endpoint, const A&... args) {
  std::promise<api::CallResult<api::HttpAnswer>> promise;
  auto answer = promise.get_future();
  transport.post(
      endpoint.path(), endpoint.encode(args...).value(),
      [&promise](api::CallResult<api::HttpAnswer> a) { promise.set_value(std::move(a)); });
  return api::decode_answer<R>(answer.get());
}

struct Page {
  std::string conversation_id;  // one of the signed-in member's: the socket opens on no other
  TurnsSignal turns{TurnList{}};
  Signal<bool> online{false};
  Signal<bool> streaming{false};
  Signal<std::string> title{std::string()};
  ui::console::ConsoleSession session;
  ChatLinkServices services;
  Scope* scope = nullptr;
  ChatSender sender;
};

struct PageProps {
  Page* page;
  bool operator==(const PageProps&) const = default;
};

Node probe(Scope& cx, const PageProps& p) {
  p.page->scope = &cx;
  if (auto* sender = use_context<ChatSender>(cx)) p.page->sender = *sender;
  return fragment({});
}

Node chat_page(Scope& cx, const PageProps& p) {
  ui::i18n::provide_console_lang(cx);
  provide_context(cx, p.page->session);
  provide_context(cx, p.page->services);
  return fragment({
      head_stylesheet("/ui/styling/tarno.css"),
      head_stylesheet("/ui/styling/console.css"),
      head_stylesheet("/ui/styling/chat.css"),
      h("main")
          .cls("chat-main")
          .child(ChatRealtimeBridge(
              {p.page->conversation_id,
               p.page->turns,
               p.page->online,
               p.page->streaming,
               p.page->title,
               {},
               fragment({ui::chat::transcript::Transcript(p.page->turns, p.page->streaming),
                         component(probe, p)})})),
  });
}

class ChatWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    auto started = test_service::Service::start();
    ASSERT_TRUE(started) << started.error();
    service_ = std::move(*started);
    service_->sockets().set_chat_token_delay(std::chrono::milliseconds(60));
    auto transport = api::Transport::create({.origin = service_->origin()});
    ASSERT_TRUE(transport) << transport.error();
    transport_ = std::move(*transport);

    // Signed in as the demo member, as the sign-in page would leave it.
    auto login = call_on(*transport_, api::console_login, std::string(test_service::kDemoEmail),
                         service_->demo_password());
    ASSERT_TRUE(login && std::holds_alternative<api::LoginToken>(login->value));
    const auto token = std::get<api::LoginToken>(login->value).token;
    page_.session.sign_in(token);
    const auto conversations = call_on(*transport_, api::chat_list_conversations, token);
    ASSERT_TRUE(conversations && !conversations->empty());
    page_.conversation_id = conversations->front().id;
    page_.services = ChatLinkServices::live();
    page_.services.realtime_ws_url = [transport = transport_] {
      return ui::call<std::string>([&](api::Completion<std::string> done, api::CallCancel) {
        transport->post(api::realtime_ws_url.path(), api::realtime_ws_url.encode().value(),
                        [done = std::move(done)](api::CallResult<api::HttpAnswer> a) mutable {
                          done(api::decode_answer<std::string>(std::move(a)));
                        });
      });
    };

    auto opened = open_page(app_window_config(), root_, component(chat_page, PageProps{&page_}),
                            limit, [&] { return page_.scope != nullptr; });
    ASSERT_TRUE(opened) << opened.error();
    window_ = std::move(*opened);
  }
  void TearDown() override {
    root_.reset();
    window_.reset();
    service_.reset();
  }

  json eval(const std::string& script) {
    return eval_json_in_app(*page_.scope, script, "null", limit);
  }

  // Sends as the composer does: the user's turn, the streaming flag, the message.
  void send(const std::string& text) {
    auto cell = append_turn(page_.turns, ChatTurn::user(text));
    page_.streaming.set(true);
    page_.sender.send(UserMessage{text, std::nullopt, "quick"}, cell);
  }

  TempHome home_;
  std::unique_ptr<test_service::Service> service_;
  std::shared_ptr<api::Transport> transport_;
  Page page_;
  std::unique_ptr<Window> window_;
  std::optional<Root> root_;
};

TEST_F(ChatWindowTest, AReplyStreamsIntoTheTranscriptTokenByToken) {
  // Slow enough that a main loop stalled by a loaded machine still sees the reply in pieces.
  service_->sockets().set_chat_token_delay(std::chrono::milliseconds(200));
  send("Hello from the window, streamed back word by word");
  // Every state of the reply the page went through, as the turns held it.
  std::set<std::string> partial;
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        const auto& list = page_.turns.peek();
        if (list.size() < 2) return false;
        const ChatTurn& reply = *list.back().peek();
        if (reply.streaming) partial.insert(reply.text);
        return !page_.streaming.peek();
      },
      limit))
      << "the reply never completed";
  EXPECT_GE(partial.size(), 3u) << "the reply arrived in one piece";
  const ChatTurn reply = *page_.turns.peek().back().peek();
  EXPECT_EQ(reply.text, "Hello from the window, streamed back word by word");
  EXPECT_FALSE(reply.error.has_value());
  ASSERT_TRUE(reply.request_id.has_value());

  // And the page shows it: the Markdown body, the audit receipt, no typing row.
  json shown;
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        shown = eval(
            "const turns = document.querySelectorAll('#chat-transcript .chat-turn.assistant');"
            "const last = turns[turns.length - 1];"
            "if (!last) return null;"
            "const body = last.querySelector('.chat-msg.md');"
            "return [body ? body.textContent.trim() : '',"
            "        !!last.querySelector('a.chat-seal'),"
            "        !!document.querySelector('.chat-typing-row'),"
            "        document.querySelector('.chat-sr-only').textContent];");
        return shown.is_array() && shown[0] == reply.text && shown[1] == true;
      },
      limit))
      << shown.dump();
  EXPECT_EQ(shown[2], false);
  EXPECT_EQ(shown[3], "Assistant: done");

  // A tool call and its result, drawn in the same reply.
  send("/tool quarterly report");
  ASSERT_TRUE(run_main_loop_until([&] { return !page_.streaming.peek(); }, limit));
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        return eval("return !!document.querySelector('.chat-tool .chat-tool-res.ok');") == true;
      },
      limit));

  const auto png = save_screenshot(*window_, "chat-transcript.png", limit);
  ASSERT_TRUE(png) << png.error();
  const auto ink = measure_ink(*png, 3);
  ASSERT_TRUE(ink) << "unreadable: " << *png;
  EXPECT_GT(ink->colours, 10u) << "the screenshot is blank: " << *png;
}

// How far the transcript is from its bottom, in pixels.
constexpr const char* kFromBottom =
    "const el = document.getElementById('chat-transcript');"
    "return el.scrollHeight - el.scrollTop - el.clientHeight;";
// The same, given up to six frames to catch up with what just arrived: the view follows on the
// next frame, while new words keep coming.
constexpr const char* kCaughtUp =
    "const el = document.getElementById('chat-transcript');"
    "const distance = () => el.scrollHeight - el.scrollTop - el.clientHeight;"
    "for (let i = 0; i < 6 && distance() > 2; ++i)"
    "  await new Promise((r) => requestAnimationFrame(r));"
    "return distance();";

TEST_F(ChatWindowTest, TheViewFollowsTheReplyUntilTheUserScrollsUpAndJumpsBackOnRequest) {
  // Replies with tool and sub-agent cards, streamed while the view is sampled: it stays at the
  // bottom throughout, cards included.
  double farthest = 0;
  for (const char* message : {"Hello there, a first message to fill the view a little",
                              "/tool a long quarterly report with many words in it",
                              "/agents split the work between two helpers and report back",
                              "/tool and one more tool call to be sure the cards are seen"}) {
    send(message);
    ASSERT_TRUE(run_main_loop_until(
        [&] {
          const auto distance = eval(kCaughtUp);
          if (distance.is_number()) farthest = std::max(farthest, distance.get<double>());
          return !page_.streaming.peek();
        },
        limit));
    run_main_loop_until([] { return false; }, std::chrono::milliseconds(300));
    const auto settled = eval(kFromBottom);
    ASSERT_TRUE(settled.is_number());
    EXPECT_LE(settled.get<double>(), 2) << "the view stayed above the end of: " << message;
  }
  EXPECT_TRUE(eval("const el = document.getElementById('chat-transcript');"
                   "return el.scrollHeight > el.clientHeight + 100;") == true)
      << "the replies did not fill the view";
  EXPECT_LE(farthest, 2) << "the view fell behind the stream";
  EXPECT_EQ(eval("return document.getElementById('chat-jump-latest').hidden;"), true);

  // The user scrolls up: the next reply leaves the view where they put it, and the way back
  // to the latest turn shows.
  eval("document.getElementById('chat-transcript').scrollTop = 0; return null;");
  ASSERT_TRUE(run_main_loop_until(
      [&] { return eval("return !document.getElementById('chat-jump-latest').hidden;") == true; },
      limit))
      << "no jump to latest after scrolling up";
  send("/tool while the user reads the older turns");
  ASSERT_TRUE(run_main_loop_until([&] { return !page_.streaming.peek(); }, limit));
  run_main_loop_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(eval("return document.getElementById('chat-transcript').scrollTop;"), 0);
  const auto png = save_screenshot(*window_, "chat-jump-to-latest.png", limit);
  ASSERT_TRUE(png) << png.error();

  // Jumping back follows the bottom again.
  const auto [x, y] = centre_in_view(*page_.scope, "#chat-jump-latest", limit);
  ASSERT_TRUE(x11_click_in_view(x, y));
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        const auto distance = eval(kFromBottom);
        return distance.is_number() && distance.get<double>() <= 2 &&
               eval("return document.getElementById('chat-jump-latest').hidden;") == true;
      },
      limit));
  send("/agents and the view follows again");
  ASSERT_TRUE(run_main_loop_until([&] { return !page_.streaming.peek(); }, limit));
  run_main_loop_until([] { return false; }, std::chrono::milliseconds(300));
  const auto settled = eval(kFromBottom);
  ASSERT_TRUE(settled.is_number());
  EXPECT_LE(settled.get<double>(), 2);
}

// A few small wheel steps up while a reply streams in: the view stays where the user put it, and
// the way back to the latest turn shows, round after round.
TEST_F(ChatWindowTest, SmallWheelStepsUpWhileAReplyStreamsStayWhereTheUserPutThem) {
  service_->sockets().set_chat_token_delay(std::chrono::milliseconds(0));
  for (const char* message : {"/tool a long quarterly report with many words in it",
                              "/agents split the work between two helpers and report back",
                              "/tool and one more tool call to be sure the view is full"}) {
    send(message);
    ASSERT_TRUE(run_main_loop_until([&] { return !page_.streaming.peek(); }, limit));
  }
  service_->sockets().set_chat_token_delay(std::chrono::milliseconds(60));
  std::string long_reply;
  for (int i = 1; i <= 300; ++i) long_reply += "word" + std::to_string(i) + " ";
  send(long_reply);
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        const auto& list = page_.turns.peek();
        return list.size() >= 2 && list.back().peek()->text.size() > 40;
      },
      limit));
  const auto [x, y] = centre_in_view(*page_.scope, "#chat-transcript", limit);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    ASSERT_TRUE(run_main_loop_until(
        [&] {
          const auto distance = eval(kFromBottom);
          return distance.is_number() && distance.get<double>() <= 2;
        },
        limit))
        << "the view is not at the bottom before the wheel turns";
    ASSERT_TRUE(x11_wheel_up_in_view(x, y, 3));
    // Past the wheel's own smooth scrolling, while words keep arriving: where the view stops is
    // where the user put it (on a loaded machine the scrolling takes well over half a second).
    constexpr const char* kTop = "return document.getElementById('chat-transcript').scrollTop;";
    auto put = eval(kTop);
    for (int look = 0; look < 20; ++look) {
      run_main_loop_until([] { return false; }, std::chrono::milliseconds(300));
      const auto now = eval(kTop);
      if (now == put) break;
      put = now;
    }
    run_main_loop_until([] { return false; }, std::chrono::milliseconds(900));
    ASSERT_TRUE(page_.streaming.peek()) << "the reply ended before the view was checked";
    const auto kept = eval(
        "const el = document.getElementById('chat-transcript');"
        "return [el.scrollTop, el.scrollHeight - el.scrollTop - el.clientHeight,"
        "        !document.getElementById('chat-jump-latest').hidden];");
    EXPECT_NEAR(kept[0].get<double>(), put.get<double>(), 2) << "the view moved on its own";
    EXPECT_GT(kept[1].get<double>(), 2) << "the view went back to the bottom";
    EXPECT_EQ(kept[2], true) << "no jump to latest";
    if (round == 0) {
      const auto png = save_screenshot(*window_, "chat-wheel-up-while-streaming.png", limit);
      ASSERT_TRUE(png) << png.error();
    }
    // Back to the bottom for the next round.
    eval("document.getElementById('chat-jump-latest').click(); return null;");
  }
}

// Following the bottom costs the page nothing for a word that lands on the current line: it asks
// no animation frame per streamed word (one a word grew the web process by kilobytes a word,
// scripts/measure-endurance --stream-only), and the view still ends at the bottom.
TEST_F(ChatWindowTest, AStreamingReplyAsksThePageForNoFrameAWord) {
  service_->sockets().set_chat_token_delay(std::chrono::milliseconds(0));
  for (const char* message : {"/tool a long quarterly report with many words in it",
                              "/agents split the work between two helpers and report back"}) {
    send(message);
    ASSERT_TRUE(run_main_loop_until([&] { return !page_.streaming.peek(); }, limit));
  }
  // Counted in the app's script world, where the transcript's scripts run.
  ASSERT_EQ(eval("window.__framesAsked = 0;"
                 "window.__askFrame = window.requestAnimationFrame;"
                 "window.requestAnimationFrame = function (f) {"
                 "  window.__framesAsked++;"
                 "  return window.__askFrame.call(window, f);"
                 "};"
                 "return true;"),
            true);
  service_->sockets().set_chat_token_delay(std::chrono::milliseconds(40));
  constexpr int words = 200;
  std::string reply;
  for (int i = 1; i <= words; ++i) reply += "word" + std::to_string(i) + " ";
  send(reply);
  ASSERT_TRUE(run_main_loop_until([&] { return !page_.streaming.peek(); }, limit));
  const auto asked = eval("const n = window.__framesAsked;"
                          "window.requestAnimationFrame = window.__askFrame;"
                          "delete window.__askFrame;"
                          "delete window.__framesAsked;"
                          "return n;");
  ASSERT_TRUE(asked.is_number()) << asked.dump();
  EXPECT_LT(asked.get<int>(), words / 10)
      << asked.get<int>() << " animation frames asked for " << words << " streamed words";
  json distance;
  EXPECT_TRUE(run_main_loop_until(
      [&] {
        distance = eval(kFromBottom);
        return distance.is_number() && distance.get<double>() <= 2;
      },
      std::chrono::seconds(5)))
      << "the view stayed " << distance.dump() << " px above the end";
}

// A card taller than the pinning margin that lands in the frame after the view scrolled itself
// (a tool card right after a line of text): the scroll event of that scroll then reads far from
// the bottom, which is not the user scrolling away, so the view follows the card too.
TEST_F(ChatWindowTest, ACardLandingRightAfterTheViewScrolledLeavesItAtTheBottom) {
  send("Hello there, a first message to fill the view a little");
  ASSERT_TRUE(run_main_loop_until([&] { return !page_.streaming.peek(); }, limit));
  const auto distance = eval(
      "const el = document.getElementById('chat-transcript');"
      "const frame = () => new Promise((r) => requestAnimationFrame(r));"
      "const added = [];"
      "const add = (px) => {"
      "  const d = document.createElement('div');"
      "  d.style.height = px + 'px';"
      "  d.style.flex = 'none';"
      "  el.appendChild(d);"
      "  added.push(d);"
      "};"
      "for (let i = 0; i < 5; ++i) {"
      // The view's own scroll for the line runs in the next frame; the card lands just after.
      "  add(8);"
      "  await null;"
      "  await frame();"
      "  add(240);"
      "  for (let j = 0; j < 6; ++j) await frame();"
      "}"
      "const left = el.scrollHeight - el.scrollTop - el.clientHeight;"
      "added.forEach((d) => d.remove());"
      "return left;");
  ASSERT_TRUE(distance.is_number()) << distance.dump();
  EXPECT_LE(distance.get<double>(), 2) << "the view stopped following";
}

// A reply that streams into a code block grows the block in the page: the same code element
// takes each piece, and the finished reply is drawn whole once.
TEST_F(ChatWindowTest, ACodeBlockGrowsInPlaceAsTheReplyStreams) {
  apply_incoming(page_.turns, page_.online, page_.streaming, Token{"Here it is:\n\n```rust\n", {}});
  std::string code;
  const auto add = [&](int lines) {
    for (int i = 0; i < lines; ++i) {
      const std::string line = "let x" + std::to_string(code.size()) + " = a < b && c;\n";
      code += line;
      for (std::size_t at = 0; at < line.size(); at += 5)
        apply_incoming(page_.turns, page_.online, page_.streaming,
                       Token{line.substr(at, 5), {}});
    }
  };
  const auto code_in_page = [&] {
    return eval("const c = document.querySelector('#chat-transcript pre code.language-rust');"
                "return c ? c.textContent : null;");
  };
  add(20);
  ASSERT_TRUE(run_main_loop_until([&] { return code_in_page() == code; }, limit))
      << code_in_page().dump();
  EXPECT_EQ(eval("const c = document.querySelector('#chat-transcript pre code');"
                 "c.dataset.probe = 'kept'; return true;"),
            true);
  add(200);
  ASSERT_TRUE(run_main_loop_until([&] { return code_in_page() == code; }, limit))
      << code_in_page().dump();
  EXPECT_EQ(eval("return document.querySelector('#chat-transcript pre code').dataset.probe || '';"),
            "kept");

  apply_incoming(page_.turns, page_.online, page_.streaming, Token{"```\n\nDone.", {}});
  apply_incoming(page_.turns, page_.online, page_.streaming,
                 tarno::ui::chat::realtime::Done{1, 2, "req-code", std::nullopt, std::nullopt});
  json whole;
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        whole = eval(
            "const body = [...document.querySelectorAll('#chat-transcript .chat-msg.md')].pop();"
            "if (!body || body.querySelector('.md-block')) return null;"
            "const c = body.querySelector('pre code');"
            "return [c ? c.textContent : '', body.textContent.trim().endsWith('Done.')];");
        return whole.is_array();
      },
      limit));
  EXPECT_EQ(whole[0], code);
  EXPECT_EQ(whole[1], true);
  const auto png = save_screenshot(*window_, "chat-code-block.png", limit);
  ASSERT_TRUE(png) << png.error();
}

TEST_F(ChatWindowTest, ADroppedSocketEndsTheReplyAsConnectionLostAndTheLinkReconnects) {
  send("/drop");
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        const auto& list = page_.turns.peek();
        return list.size() == 2 && list.back().peek()->error.has_value();
      },
      limit));
  EXPECT_EQ(page_.turns.peek().back().peek()->error, "connection lost");
  EXPECT_FALSE(page_.streaming.peek());
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        return eval(
                   "const e = document.querySelector('.chat-turn-err');"
                   "return e ? e.textContent : null;") == "connection lost";
      },
      limit));
  // The link comes back by itself; the next message gets a new turn of its own.
  send("again");
  ASSERT_TRUE(run_main_loop_until([&] { return !page_.streaming.peek(); }, limit));
  ASSERT_EQ(page_.turns.peek().size(), 4u);
  EXPECT_EQ(page_.turns.peek()[3].peek()->text, "again");
  EXPECT_EQ(page_.turns.peek()[1].peek()->error, "connection lost");
}

}  // namespace chat_window_test
}  // namespace tarno::desktop::platform
