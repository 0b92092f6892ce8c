/*
 * Drives a PageBridge from both ends: edits go in through apply and come out as JSON arrays at the
 * send callback, while page messages go in through receive, with the address of the page they came
 * from, and come out at the connected PageSink. Two pieces of bridge state matter here: whether
 * the page has said it is ready, and the number of the last page event handled, which is sent
 * ahead of the edits. A ready message opens sending and starts that count again.
 */
#include "desktop/platform/page_bridge.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <stdexcept>
#include <string>
#include <vector>

#include "reactive/dispatcher.hpp"
#include "reactive/page_json.hpp"

namespace tarno::desktop::platform {
namespace page_bridge_test {

using namespace tarno::reactive;

struct RecordingSink final : PageSink {
  std::vector<std::pair<NodeId, Event>> events;
  std::vector<std::pair<ScriptId, ScriptResult>> done;
  bool dispatch_event(NodeId node, const Event& event) override {
    events.emplace_back(node, event);
    return true;
  }
  void script_message(ScriptId, JsonText) override {}
  void script_done(ScriptId script, ScriptResult result) override {
    done.emplace_back(script, std::move(result));
  }
};

struct BridgeTest : ::testing::Test {
  BridgeTest() { bridge.connect(&sink); }
  ManualDispatcher dispatcher;
  std::vector<std::string> sent;
  PageBridge bridge{dispatcher, [this](std::string json) { sent.push_back(std::move(json)); }};
  RecordingSink sink;
};

constexpr std::string_view page = "tarno-app://app/";

TEST_F(BridgeTest, HoldsBatchesUntilThePageIsReadyThenSendsThemInOrder) {
  const std::vector<Edit> first = {edit::CreateText{5, "a"}};
  const std::vector<Edit> second = {edit::Insert{body_node, 5, no_node}};
  bridge.apply(first);
  bridge.apply(second);
  EXPECT_TRUE(sent.empty());
  // Readiness releases both held batches as one array, not as two sends. In the JSON, body_node
  // appears as parent 1 and no_node as before 0.
  EXPECT_EQ(bridge.receive(page, R"({"type":"ready"})"), PageBridge::Received::ready);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0],
      R"([{"id":5,"op":"create_text","text":"a"},{"before":0,"child":5,"op":"insert","parent":1}])");
  // With the page ready and no frame callback given, a batch goes out from inside apply.
  bridge.apply(first);
  EXPECT_EQ(sent.size(), 2u);
}

TEST(PageBridgePacing, BatchesWaitForTheNextFrameAndGoAsOne) {
  ManualDispatcher dispatcher;
  std::vector<std::string> sent;
  int frames_requested = 0;
  // The third argument turns on pacing: apply then only queues the edits and asks for a frame, and
  // flush, called by hand here in place of that frame, sends them. A batch that joins a request
  // still outstanding asks for nothing more.
  PageBridge bridge(
      dispatcher, [&](std::string json) { sent.push_back(std::move(json)); },
      [&] { ++frames_requested; });
  bridge.receive(page, R"({"type":"ready"})");
  const std::vector<Edit> a = {edit::AppendText{5, "Hel"}};
  const std::vector<Edit> b = {edit::AppendText{5, "lo"}};
  bridge.apply(a);
  bridge.apply(b);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(frames_requested, 1);
  bridge.flush();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0],
      R"([{"id":5,"op":"append_text","text":"Hel"},{"id":5,"op":"append_text","text":"lo"}])");
  // Nothing is queued any more, so this sends no empty array; it is the next apply that asks for a
  // second frame.
  bridge.flush();
  EXPECT_EQ(sent.size(), 1u);
  bridge.apply(a);
  EXPECT_EQ(frames_requested, 2);
}

// Answers a rebuild by calling apply from inside receive, so the bridge has to accept edits while
// it is still handling the ready message. The pointer is set after construction, since bridge and
// sink refer to each other, and is not owned. Events throw, for the test of a failing handler.
struct RebuildingSink final : PageSink {
  PageBridge* bridge = nullptr;
  int rebuilds = 0;
  bool dispatch_event(NodeId, const Event&) override { throw std::runtime_error("handler bug"); }
  void script_message(ScriptId, JsonText) override {}
  void script_done(ScriptId, ScriptResult) override {}
  void rebuild_page() override {
    ++rebuilds;
    const std::vector<Edit> document = {edit::CreateText{5, "whole"}};
    bridge->apply(document);
  }
};

TEST(PageBridgeReload, ALostPageIsRebuiltWhenItIsReadyAgain) {
  ManualDispatcher dispatcher;
  std::vector<std::string> sent;
  PageBridge bridge(dispatcher, [&](std::string json) { sent.push_back(std::move(json)); });
  RebuildingSink sink;
  sink.bridge = &bridge;
  bridge.connect(&sink);
  // The first ready message is an ordinary start, so no rebuild is asked for.
  bridge.receive(page, R"({"type":"ready"})");
  EXPECT_EQ(sink.rebuilds, 0);

  // From here until the next ready message the bridge sends nothing. The append to node 5 is meant
  // for a document that no longer exists; sent after the rebuild, it would add a stray "x" to the
  // new text.
  bridge.page_lost();
  const std::vector<Edit> stale = {edit::AppendText{5, "x"}};
  bridge.apply(stale);
  EXPECT_TRUE(sent.empty());
  bridge.receive(page, R"({"type":"ready"})");
  EXPECT_EQ(sink.rebuilds, 1);
  // Only the rebuilt document: edits for the lost one are dropped.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], R"([{"id":5,"op":"create_text","text":"whole"}])");

  // A page that reloads by itself is rebuilt too.
  bridge.receive(page, R"({"type":"ready"})");
  // There was no page_lost call this time; a further ready message is itself the sign of a new
  // document.
  EXPECT_EQ(sink.rebuilds, 2);
}

TEST(PageBridgeReload, AHandlerThatThrowsIsContained) {
  ManualDispatcher dispatcher;
  PageBridge bridge(dispatcher, [](std::string) {});
  RebuildingSink sink;
  sink.bridge = &bridge;
  bridge.connect(&sink);
  // The result delivered says the message was read and handed to the sink, not that the handler
  // succeeded. No ready message is needed first: readiness holds back edits, not events.
  EXPECT_EQ(bridge.receive(page, R"({"type":"event","node":7,"event":"click"})"),
            PageBridge::Received::delivered);
}

// The page is not trusted and its messages arrive from a GTK callback: nothing the reader of
// one throws may end the window. The message is dropped and the next one is read as usual.
TEST(PageBridgeReading, AMessageWhoseReaderThrowsIsDroppedAndTheNextIsRead) {
  ManualDispatcher dispatcher;
  RecordingSink sink;
  int reads = 0;
  // The fourth argument replaces the reader of messages; the empty third one leaves pacing off.
  PageBridge bridge(
      dispatcher, [](std::string) {}, {},
      [&](std::string_view text) -> std::expected<PageMessage, std::string> {
        ++reads;
        if (reads == 1) throw std::runtime_error("reader bug");
        // An int is not a std::exception, so a catch clause for that type alone would let it
        // through.
        if (reads == 2) throw 7;
        return parse_page_message(text);
      });
  bridge.connect(&sink);
  const std::string click = R"({"type":"event","node":7,"event":"click"})";
  EXPECT_EQ(bridge.receive(page, click), PageBridge::Received::malformed);
  EXPECT_EQ(bridge.receive(page, click), PageBridge::Received::malformed);
  EXPECT_TRUE(sink.events.empty());
  EXPECT_EQ(bridge.receive(page, click), PageBridge::Received::delivered);
  EXPECT_EQ(sink.events.size(), 1u);
}

TEST_F(BridgeTest, EventsFromTheAppsPageReachTheCore) {
  EXPECT_EQ(
      bridge.receive(page, R"({"type":"event","node":7,"event":"click","button":0,"shift":true})"),
      PageBridge::Received::delivered);
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0].first, 7u);
  EXPECT_TRUE(sink.events[0].second.modifiers.shift);
}

TEST_F(BridgeTest, MessagesWhileAForeignPageIsShownAreIgnored) {
  const std::string click = R"({"type":"event","node":7,"event":"click"})";
  EXPECT_EQ(bridge.receive("https://evil.example/", click), PageBridge::Received::ignored_foreign);
  // This address matches the app's own up to the end of "app", so a comparison that stopped before
  // the slash would accept it.
  EXPECT_EQ(bridge.receive("tarno-app://app.evil/", click), PageBridge::Received::ignored_foreign);
  EXPECT_EQ(bridge.receive("", click), PageBridge::Received::ignored_foreign);
  EXPECT_EQ(bridge.receive("https://evil.example/", R"({"type":"ready"})"),
            PageBridge::Received::ignored_foreign);
  EXPECT_FALSE(bridge.ready());
  EXPECT_TRUE(sink.events.empty());
}

TEST_F(BridgeTest, MalformedMessagesAreDropped) {
  EXPECT_EQ(bridge.receive(page, "not json"), PageBridge::Received::malformed);
  EXPECT_EQ(bridge.receive(page, R"(["event"])"), PageBridge::Received::malformed);
  EXPECT_EQ(bridge.receive(page, R"({"type":"event","node":-1,"event":"click"})"),
            PageBridge::Received::malformed);
  EXPECT_TRUE(sink.events.empty());
}

TEST_F(BridgeTest, AScriptWithABadArgumentFailsAloneAndLater) {
  bridge.receive(page, R"({"type":"ready"})");
  // The argument "{bad" is not JSON. Only the script is left out of the array; the text edit
  // beside it still goes.
  const std::vector<Edit> batch = {edit::CreateText{5, "a"},
                                   edit::EvalScript{3, "return 1;", "{bad"}};
  bridge.apply(batch);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], R"([{"id":5,"op":"create_text","text":"a"}])");
  EXPECT_TRUE(sink.done.empty());  // not from inside apply()
  // The failure waits on the dispatcher, so the sink is not called back while the caller is still
  // inside apply. Running the dispatcher delivers it as a result that tests false for script 3.
  dispatcher.run_until_idle();
  ASSERT_EQ(sink.done.size(), 1u);
  EXPECT_EQ(sink.done[0].first, 3u);
  EXPECT_FALSE(sink.done[0].second);
}

TEST_F(BridgeTest, FirstPaintIsReportedOnce) {
  int paints = 0;
  bridge.on_first_paint([&] { ++paints; });
  bridge.receive(page, R"({"type":"painted"})");
  bridge.receive(page, R"({"type":"painted"})");
  EXPECT_EQ(paints, 1);
}

TEST_F(BridgeTest, EachBatchSaysHowManyOfThePagesEventsTheAppHadHandled) {
  bridge.receive(page, R"({"type":"ready"})");
  const std::vector<Edit> batch = {edit::SetProperty{5, "value", std::string("ab")}};
  bridge.apply(batch);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], R"([{"id":5,"name":"value","op":"set_property","value":"ab"}])");
  // Numbered events, one lost on the way: the count is the last number handled.
  bridge.receive(page, R"({"type":"event","node":5,"event":"input","value":"a","seq":1})");
  bridge.receive(page, R"({"type":"event","node":5,"event":"input","value":"abc","seq":3})");
  bridge.apply(batch);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(
      sent[1],
      R"([{"op":"seen","events":3},{"id":5,"name":"value","op":"set_property","value":"ab"}])");
  // A new document numbers its events from the start again.
  bridge.receive(page, R"({"type":"ready"})");
  bridge.apply(batch);
  // Equal to the first batch: the count is cleared, and with it the seen entry, until a numbered
  // event of the new document is handled.
  EXPECT_EQ(sent.back(), sent[0]);
}

// The page keeps typed values the app has not answered yet; a numbered message that could not
// be read was not handled, and counting it would let the page drop what it still needs.
TEST(PageBridgeReading, AMessageThatFailsToReadIsNotCountedAsHandled) {
  // Three ways to fail with the same number, 2: a negative node, an unusable event name, and text
  // that makes this test's reader throw.
  const std::vector<std::string> unreadable = {
      R"({"type":"event","node":-1,"event":"input","value":"ab","seq":2})",
      R"({"type":"event","node":5,"event":"Not An Event","seq":2})",
      R"({"type":"event","node":5,"event":"input","value":"throw","seq":2})",
  };
  for (const std::string& message : unreadable) {
    SCOPED_TRACE(message);
    ManualDispatcher dispatcher;
    std::vector<std::string> sent;
    PageBridge bridge(
        dispatcher, [&](std::string json) { sent.push_back(std::move(json)); }, {},
        [](std::string_view text) -> std::expected<PageMessage, std::string> {
          if (text.find("throw") != std::string_view::npos) throw std::runtime_error("reader bug");
          return parse_page_message(text);
        });
    RecordingSink sink;
    bridge.connect(&sink);
    // Ready comes before the numbered events, since it would otherwise clear the count that event
    // 1 sets.
    bridge.receive(page, R"({"type":"ready"})");
    const std::vector<Edit> batch = {edit::SetProperty{5, "value", std::string("a")}};
    bridge.receive(page, R"({"type":"event","node":5,"event":"input","value":"a","seq":1})");
    EXPECT_EQ(bridge.receive(page, message), PageBridge::Received::malformed);
    bridge.apply(batch);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(
        sent[0],
        R"([{"op":"seen","events":1},{"id":5,"name":"value","op":"set_property","value":"a"}])");
    // The next message read counts as usual.
    bridge.receive(page, R"({"type":"event","node":5,"event":"input","value":"abc","seq":3})");
    bridge.apply(batch);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[1].starts_with(R"([{"op":"seen","events":3},)")) << sent[1];
  }
}

TEST_F(BridgeTest, WhatInputThePageSawGoesToTheWindowAndAReloadStartsItAgain) {
  std::vector<PageBridge::InputSeen> seen;
  bridge.on_input_seen([&](const PageBridge::InputSeen& s) { seen.push_back(s); });
  EXPECT_EQ(bridge.receive(page, R"({"type":"input_seen","keys":4,"buttons":1})"),
            PageBridge::Received::input_seen);
  // A ready message also reaches the callback, with reloaded set, so the listener can tell that
  // the page's counts start again. The foreign message after it does not, which is why two entries
  // are expected.
  bridge.receive(page, R"({"type":"ready"})");
  EXPECT_EQ(bridge.receive("https://evil.example/", R"({"type":"input_seen","keys":9})"),
            PageBridge::Received::ignored_foreign);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].keys, 4u);
  EXPECT_EQ(seen[0].buttons, 1u);
  EXPECT_FALSE(seen[0].reloaded);
  EXPECT_TRUE(seen[1].reloaded);
  EXPECT_TRUE(sink.events.empty());
}

}  // namespace page_bridge_test
}  // namespace tarno::desktop::platform
