/*
 * Checks how a transport's completion callback turns into a future that components can wait on.
 * The fake transport keeps the completion and the cancel handle that call() passes to it, so a
 * test chooses when, and on which thread, the answer comes. An answer reaches the document when
 * the app settles, not at the moment of completion. The tests take a value, an error, an unmount
 * and an action without a result along this path.
 */
#include "ui/api_call.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "api/endpoints.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"

namespace tarno::ui {
namespace api_call_test {

using reactive::deps;
using reactive::h;
using reactive::Node;
using reactive::Scope;

// Stands in for the transport: keeps what a call was started with.
struct FakeTransport {
  // Empty until start() has run, so a test must start the call before it completes it.
  std::optional<api::Completion<std::string>> done;
  api::CallCancel cancel;
  int started = 0;
  reactive::Future<api::CallResult<std::string>> start() {
    return call<std::string>([this](api::Completion<std::string> d, api::CallCancel c) {
      ++started;
      done.emplace(std::move(d));
      cancel = std::move(c);
    });
  }
};

struct PageProps {
  FakeTransport* transport;
  bool operator==(const PageProps&) const = default;
};

Node page(Scope& cx, const PageProps& p) {
  // The dependency never changes, so rendering again doesn't start a second call.
  auto q = use_query(cx, deps(0), [t = p.transport] { return t->start(); });
  // Without an error or data the query is still in flight, which shows as "loading".
  if (q.error()) return h("p").child(q.error()->display_text());
  return h("p").child(q.data() ? *q.data() : std::string("loading"));
}

TEST(ApiCall, TheTransportsThreadCompletesAndTheUiThreadShows) {
  FakeTransport transport;
  reactive::TestApp app(reactive::component(page, PageProps{&transport}));
  ASSERT_EQ(transport.started, 1);
  std::thread transport_thread([&] { (*transport.done)(api::CallResult<std::string>("wss://x")); });
  // Joining first guarantees that the completion has already run, so "loading" below shows that it
  // left the document alone.
  transport_thread.join();
  EXPECT_EQ(app.html(), "<p>loading</p>");
  app.settle();
  EXPECT_EQ(app.html(), "<p>wss://x</p>");
}

TEST(ApiCall, ErrorsArriveAsValues) {
  FakeTransport transport;
  reactive::TestApp app(reactive::component(page, PageProps{&transport}));
  (*transport.done)(std::unexpected(api::ServiceCallError::server("nope", 500)));
  app.settle();
  // Takes the text from an equal error, so the test doesn't fix the wording.
  EXPECT_EQ(app.html(), "<p>" + api::ServiceCallError::server("nope", 500).display_text() + "</p>");
}

TEST(ApiCall, UnmountingReachesTheTransportsCancel) {
  FakeTransport transport;
  reactive::TestApp app(reactive::component(page, PageProps{&transport}));
  EXPECT_FALSE(transport.cancel.cancelled());
  // Replaces the whole tree, which unmounts the page while its call is still open.
  app.mount(h("p").child("elsewhere"));
  EXPECT_TRUE(transport.cancel.cancelled());
  // A completion that still comes is dropped.
  (*transport.done)(api::CallResult<std::string>("late"));
  // Gives the late answer its chance to show before the document is checked.
  app.settle();
  EXPECT_EQ(app.html(), "<p>elsewhere</p>");
}

// Endpoints become futures of their results, "nothing" ones of void.
static_assert(std::is_same_v<decltype(fetch(api::realtime_ws_url)),
                             reactive::Future<api::CallResult<std::string>>>);
static_assert(
    std::is_same_v<decltype(fetch(api::chat_delete_conversation, std::string(), std::string())),
                   reactive::Future<api::CallResult<void>>>);

struct DeleteProps {
  std::optional<api::Completion<void>>* done;
  int* deleted;
  bool operator==(const DeleteProps&) const = default;
};

Node delete_button(Scope& cx, const DeleteProps& p) {
  auto remove = reactive::use_action<std::string>(
      cx,
      [done = p.done](std::string) {
        return call<void>(
            [done](api::Completion<void> d, api::CallCancel) { done->emplace(std::move(d)); });
      },
      [deleted = p.deleted] { ++*deleted; });
  // The button is disabled while the action runs, which blocks a second delete.
  return h("button")
      .flag("disabled", remove.busy())
      .on_click([remove](const reactive::Event&) { remove.run("c-1"); })
      .child("Delete");
}

TEST(ApiCall, AnActionWithoutAResultReportsSuccess) {
  std::optional<api::Completion<void>> done;
  int deleted = 0;
  reactive::TestApp app(reactive::component(delete_button, DeleteProps{&done, &deleted}));
  app.click(app.by_role("button"));
  // Stops here if the click started no call, since the next line dereferences the completion.
  ASSERT_TRUE(done);
  (*done)(api::CallResult<void>());
  app.settle();
  EXPECT_EQ(deleted, 1);
  // Success must also end the busy state, not just run the callback.
  EXPECT_FALSE(app.by_role("button")->has_attr("disabled"));
}

}  // namespace api_call_test
}  // namespace tarno::ui
