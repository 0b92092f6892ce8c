/*
 * Runs page scripts from components and plays the browser's part by hand. Mounting evaluator
 * starts one script that returns a value and one that talks over a channel; the test's DOM records
 * both calls, and a test answers them through an on_script handler or later by id. What comes back
 * lands in an Outcome owned by the test. The other components hold scripts that never finish, to
 * show that unmounting ends them.
 */
#include "reactive/script.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reactive/hooks.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

using ::testing::ElementsAre;

struct Outcome {
  // Empty until the script answers; a failed script fills it too, with an error value.
  std::optional<ScriptResult> result;
  std::vector<JsonText> messages;
  ScriptChannel channel;
};

struct ScriptProps {
  // Compared by address. Each test declares its Outcome before the TestApp, so it is destroyed
  // after the app whose callbacks write to it.
  Outcome* out;
  bool operator==(const ScriptProps&) const = default;
};

Node evaluator(Scope& cx, const ScriptProps& p) {
  use_effect(cx, [&cx, p] {
    spawn(cx, eval_script(cx, "return arg.a + arg.b;", R"({"a":1,"b":2})"),
          [p](ScriptResult r) { p.out->result = std::move(r); });
    p.out->channel = open_script(cx, "for (;;) channel.send(await channel.recv());",
                                 [p](JsonText m) { p.out->messages.push_back(std::move(m)); });
  });
  return h("p");
}

TEST(Scripts, ArgumentsTravelAsJsonBesideTheScriptAndResultsComeBack) {
  Outcome out;
  TestApp app;
  // Has to be installed before mount, because the effect starts its scripts during mounting.
  app.dom().on_script([](const ScriptCall& call) -> std::optional<ScriptResult> {
    if (call.script.starts_with("return")) return ScriptResult("3");
    return std::nullopt;  // the channel script keeps running
  });
  app.mount(component(evaluator, ScriptProps{&out}));

  const ScriptCall* sum = app.dom().find_script("arg.a");
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->script, "return arg.a + arg.b;");
  // The argument is recorded apart from the script text, so its values are never spliced into
  // code.
  EXPECT_EQ(sum->arg, R"({"a":1,"b":2})");
  EXPECT_EQ(out.result, ScriptResult("3"));

  // Messages are JSON texts, so a string carries its own quotes.
  out.channel.send(R"("ping")");
  app.settle();
  const ScriptCall* echo = app.dom().find_script("channel.recv");
  EXPECT_THAT(echo->received, ElementsAre(R"("ping")"));
  app.dom().send_from_script(echo->id, R"("pong")");
  app.settle();
  EXPECT_THAT(out.messages, ElementsAre(R"("pong")"));
}

TEST(Scripts, NothingIsDeliveredAfterTheOwnerUnmounts) {
  Outcome out;
  TestApp app(component(evaluator, ScriptProps{&out}));
  // No handler answers here, so both scripts are still open; their ids are taken now to address
  // the late answers after the unmount.
  const ScriptId sum = app.dom().find_script("arg.a")->id;
  const ScriptId echo = app.dom().find_script("channel.recv")->id;

  app.mount(Node());
  app.dom().finish_script(sum, ScriptResult("3"));
  app.dom().send_from_script(echo, "1");
  app.settle();

  EXPECT_FALSE(out.result.has_value());
  EXPECT_TRUE(out.messages.empty());
}

struct LongLivedProps {
  bool operator==(const LongLivedProps&) const = default;
};

// Scripts that never end by themselves: a key bridge's channel and a page script.
Node long_lived(Scope& cx, const LongLivedProps&) {
  use_page_script(cx, "await new Promise(() => {});");
  // The constant dependency keeps the effect from opening another channel on a later render.
  use_effect(cx, deps(0), [&cx] { open_script(cx, "await channel.recv();", [](JsonText) {}); });
  return h("p");
}

struct HostProps {
  Signal<bool> shown;
  bool operator==(const HostProps&) const = default;
};

Node long_lived_host(Scope&, const HostProps& p) {
  return when(p.shown(), component(long_lived, LongLivedProps{}));
}

TEST(Scripts, ALongLivedScriptEndsOnBothSidesWhenItsOwnerUnmounts) {
  auto shown = make_signal(false);
  TestApp app(component(long_lived_host, HostProps{shown}));
  // Mounted and unmounted again and again, as every page visit mounts a navigation.
  for (int visit = 0; visit < 3; ++visit) {
    shown.set(true);
    app.settle();
    // One is the page script and one the channel.
    EXPECT_EQ(app.root().scripts_held(), 2u);
    shown.set(false);
    app.settle();
    EXPECT_EQ(app.root().scripts_held(), 0u) << "visit " << visit;
  }
  // Three visits with two scripts each. The DOM keeps ended calls in its record, so the page's
  // side can be checked after the root holds none.
  ASSERT_EQ(app.dom().scripts().size(), 6u);
  for (const ScriptCall& call : app.dom().scripts())
    EXPECT_TRUE(call.ended) << "script " << call.id << " still runs in the page";
  EXPECT_TRUE(app.dom().errors().empty());
}

TEST(Scripts, FailuresArriveAsErrorValues) {
  Outcome out;
  TestApp app;
  // Fails every script, the channel's included; only the returned value is looked at.
  app.dom().on_script([](const ScriptCall&) {
    return std::optional<ScriptResult>(std::unexpected(ScriptError{"boom"}));
  });
  app.mount(component(evaluator, ScriptProps{&out}));
  ASSERT_TRUE(out.result.has_value());
  EXPECT_EQ(out.result->error().message, "boom");
}

}  // namespace
}  // namespace tarno::reactive
