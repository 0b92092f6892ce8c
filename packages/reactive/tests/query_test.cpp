/*
 * Tests loading through use_query and saving through use_action against a fake backend whose calls
 * finish when the test says so. A component asks the backend, which logs the request and keeps a
 * promise; the test resolves the latest promise, calls settle() and reads the page. Loading, error
 * and data are rendered as text, so states that overlap can be seen. The props carry a raw pointer
 * to the backend, which is why it is declared before the app and outlives it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <expected>
#include <map>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

using ::testing::ElementsAre;
using Result = std::expected<std::string, std::string>;

// Both vectors grow together, so pending[i] belongs to calls[i]. Finished promises stay in place,
// and back() is therefore the latest request.
struct Backend {
  std::vector<std::string> calls;
  std::vector<Promise<Result>> pending;
  Future<Result> call(std::string what) {
    calls.push_back(std::move(what));
    // The future goes to the caller while a copy of the promise stays here. Through that copy the
    // test can both answer the request and see that it was cancelled.
    auto [p, f] = make_promise<Result>();
    pending.push_back(p);
    return f;
  }
};

struct QueryPageProps {
  std::string id;
  Backend* backend;
  bool operator==(const QueryPageProps&) const = default;
};

Node query_page(Scope& cx, const QueryPageProps& p) {
  // The id is the dependency: a new one drops the old result and loads again. The props are
  // captured by value because a reload calls this function after the render has returned.
  auto q = use_query(cx, deps(p.id), [p] { return p.backend->call("load " + p.id); });
  // The parts can appear together: a reload after a failure shows "loading;error offline;" until
  // the answer comes.
  std::string shown = q.loading() ? "loading;" : "";
  if (q.error()) shown += "error " + *q.error() + ";";
  if (q.data()) shown += "data " + *q.data() + ";";
  return h("div").children(
      {h("p").child(shown), h("button").on_click([q](const Event&) { q.reload(); }).child("Reload"),
       h("button").on_click([q](const Event&) { q.set("local"); }).child("Set")});
}

TEST(Query, LoadsFailsReloadsAndFollowsItsDependencies) {
  Backend backend;
  TestApp app(component(query_page, QueryPageProps{"a", &backend}));
  // Walks the document anew at each call, so it also holds after the page is mounted again.
  const auto shown = [&] { return app.dom().body().children[0]->children[0]->text_content(); };
  EXPECT_EQ(shown(), "loading;");

  backend.pending.back().resolve(std::unexpected(std::string("offline")));
  app.settle();
  EXPECT_EQ(shown(), "error offline;");

  app.click(app.by_role("button", "Reload"));
  EXPECT_EQ(shown(), "loading;error offline;");
  backend.pending.back().resolve(Result("A"));
  app.settle();
  EXPECT_EQ(shown(), "data A;");

  // A reload keeps the value readable; set() wins over the load in flight.
  app.click(app.by_role("button", "Reload"));
  EXPECT_EQ(shown(), "loading;data A;");
  app.click(app.by_role("button", "Set"));
  EXPECT_EQ(shown(), "data local;");
  // Setting a value cancels the third load. Its late answer must then leave "local" in place.
  EXPECT_TRUE(backend.pending.back().cancelled());
  backend.pending.back().resolve(Result("late"));
  app.settle();
  EXPECT_EQ(shown(), "data local;");

  // New inputs: the old value and error are gone.
  app.mount(component(query_page, QueryPageProps{"b", &backend}));
  EXPECT_EQ(shown(), "loading;");
  backend.pending.back().resolve(Result("B"));
  app.settle();
  EXPECT_EQ(shown(), "data B;");
  // The three loads of "a" are the first one, the reload after the error and the reload that was
  // cancelled.
  EXPECT_THAT(backend.calls, ElementsAre("load a", "load a", "load a", "load b"));
}

TEST(Query, UnmountingCancelsTheLoad) {
  Backend backend;
  TestApp app(component(query_page, QueryPageProps{"a", &backend}));
  app.mount(h("p"));
  // The promise was never resolved. Removing the component is enough to cancel it.
  EXPECT_TRUE(backend.pending.back().cancelled());
}

struct FormProps {
  Backend* backend;
  std::vector<std::string>* done;
  bool operator==(const FormProps&) const = default;
};

Node form(Scope& cx, const FormProps& p) {
  // The second function receives the value of a successful run. The refused save leaves no trace
  // in done, which ends up holding "saved" alone.
  auto save = use_action<std::string>(
      cx, [p](std::string title) { return p.backend->call("save " + title); },
      [p](const std::string& v) { p.done->push_back(v); });
  // Arguments are evaluated before when() is called, so the alert's text is built even when there
  // is no error. That is why the pointer is checked a second time inside child().
  return h("div").children(
      {h("button")
           .flag("disabled", save.busy())
           .on_click([save](const Event&) { save.run("x"); })
           .child("Save"),
       when(save.error() != nullptr,
            h("p").attr("role", "alert").child(save.error() ? *save.error() : ""))});
}

TEST(Action, RunsOnceWhileBusyAndReportsItsError) {
  Backend backend;
  std::vector<std::string> done;
  TestApp app(component(form, FormProps{&backend, &done}));
  const auto button = [&] { return app.by_role("button", "Save"); };
  app.click(button());
  EXPECT_TRUE(button()->has_attr("disabled"));
  // Goes straight to the document instead of through app.click(). The single logged call shows
  // that the second click started no new save.
  app.dom().click(button());  // a second click while the first runs
  app.settle();
  EXPECT_THAT(backend.calls, ElementsAre("save x"));

  backend.pending.back().resolve(std::unexpected(std::string("refused")));
  app.settle();
  EXPECT_FALSE(button()->has_attr("disabled"));
  EXPECT_EQ(app.by_role("alert")->text_content(), "refused");

  app.click(button());
  EXPECT_EQ(app.by_role("alert"), nullptr);  // a new run clears the old error
  backend.pending.back().resolve(Result("saved"));
  app.settle();
  EXPECT_THAT(done, ElementsAre("saved"));
}

}  // namespace
}  // namespace tarno::reactive
