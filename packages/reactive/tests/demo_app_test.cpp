// A small app that touches every part of the model, driven through the
// in-memory document: counter, keyed list with reorder, controlled form,
// suspended resource, context, routes and a timer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "reactive/router.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

using ::testing::AllOf;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Theme {
  std::string name;
};
// Holds a plain pointer and owns nothing: in these tests the worker belongs to the TestApp.
struct Services {
  Worker* worker;
};

Node counter(Scope& cx) {
  auto count = use_signal(cx, 0);
  // The click handler updates the signal in place, while the span reads it during render and so is
  // drawn again after each click.
  return h("section").children({
      h("button")
          .attr("data-testid", "inc")
          .on_click([count](const Event&) { count.update([](int& c) { ++c; }); })
          .child("+"),
      h("span").id("count").child("Count: " + std::to_string(count())),
  });
}

Node uptime(Scope& cx) {
  auto seconds = use_signal(cx, 0);
  // The callback captures the signal, not the number drawn, so each tick adds to the current
  // value. The interval belongs to this component's scope and ends when it is unmounted.
  use_interval(cx, Milliseconds(1000), [seconds] { seconds.set(seconds.peek() + 1); });
  return h("p").id("uptime").child("Uptime: " + std::to_string(seconds()) + "s");
}

struct RowProps {
  std::string name;
  bool operator==(const RowProps&) const = default;
};

Node row(Scope& cx, const RowProps& p) {
  // The star is held in the row's own scope, not in the list, so it survives a reorder only if the
  // row itself is kept.
  auto starred = use_signal(cx, false);
  return h("li")
      .attr("data-testid", "row-" + p.name)
      .cls(starred() ? "starred" : "")
      .on_click([starred](const Event&) { starred.set(true); })
      .child(p.name);
}

Node list_page(Scope& cx) {
  auto items = use_signal(cx, std::vector<std::string>{"ant", "bee", "cat"});
  std::vector<Node> rows;
  // The name is passed twice, as the prop and as the key that ties a row to its state across
  // renders, so names must be unique within the list.
  for (const auto& name : items()) rows.push_back(component(row, RowProps{name}, name));
  return h("div").children({
      h("button")
          .on_click([items](const Event&) {
            items.update([](auto& v) { std::reverse(v.begin(), v.end()); });
          })
          .child("Reverse"),
      h("ul").children(std::move(rows)),
  });
}

// The input is controlled: it shows the signal, and typing writes back to it. The greeting uses a
// second signal copied at submit, so that typing alone neither shows nor changes it.
Node form_page(Scope& cx) {
  auto name = use_signal(cx, std::string());
  auto greeted = use_signal(cx, std::string());
  return h("form")
      .on_submit([name, greeted](const Event&) { greeted.set(name.peek()); }, prevent::always())
      .children({
          h("input").attr("name", "who").value(name()).on_input([name](const Event& e) {
            name.set(e.value);
          }),
          h("button").attr("type", "submit").child("Greet"),
          when(!greeted().empty(), h("p").id("greeting").child("Hello, " + greeted())),
      });
}

struct ProfileProps {
  std::string id;
  bool operator==(const ProfileProps&) const = default;
};

Node profile(Scope& cx, const ProfileProps& p) {
  // The reference is to the worker itself rather than to the context entry, so the loader below
  // can capture it as long as the worker outlives the component.
  Worker& worker = *use_context<Services>(cx)->worker;
  auto loaded = use_resource(cx, [&worker, id = p.id] {
    // The id is copied into the job, because the job may run long after this render has returned.
    return run_on(worker, [id](const CancelToken&) { return "Profile " + id; });
  });
  // Has to come before the result is dereferenced below: until the worker has run the job there is
  // no value, and the nearest suspense boundary shows its fallback.
  if (any_pending(loaded)) return suspend(cx);
  const Theme* theme = use_context<Theme>(cx);
  return h("article").cls("theme-" + theme->name).child(*loaded.get());
}

// Equality is written by hand because Services has no comparison of its own. Two sets of services
// count as equal when they point at the same worker.
struct AppProps {
  Router router;
  Services services;
  bool operator==(const AppProps& o) const {
    return router == o.router && services.worker == o.services.worker;
  }
};

Node nav_link(const Router& router, std::string path, std::string label) {
  return h("a")
      .attr("href", path)
      .child(std::move(label))
      .on_click(
          [router, path](const Event& e) {
            // Tests the same condition as the prevent rule below. If the two drifted apart, a
            // click could both navigate in the app and follow the link, or do neither.
            if (e.button == primary_button && !e.modifiers.any()) (void)router.push(path);
          },
          prevent::unmodified_primary_click());
}

Node demo_app(Scope& cx, const AppProps& p) {
  // Contexts are provided here, above the pages, because the profile page looks up both the
  // services and the theme from its own scope.
  const Router& router = provide_context(cx, p.router);
  provide_context(cx, p.services);
  provide_context(cx, Theme{"dark"});
  const auto route = router.current();
  Node page;
  std::string title = "Not found";
  // With no matching route the page stays an empty node and the title stays "Not found", while the
  // navigation is still drawn.
  if (route) {
    // The index is the position of the matched pattern in the list given to the router: with the
    // fixture's list, 0 is "/" and 3 is "/profile/:id". Reordering that list means reordering
    // these cases, and case 3 dereferences the "id" parameter, so its pattern must have one.
    switch (route->index) {
      case 0:
        title = "Home";
        page = fragment({component(counter), component(uptime)});
        break;
      case 1:
        title = "List";
        page = component(list_page);
        break;
      case 2:
        title = "Form";
        page = component(form_page);
        break;
      case 3:
        title = "Profile";
        page = suspense(h("p").cls("loading").child("Loading…"),
                        component(profile, ProfileProps{*route->param("id")}));
        break;
    }
  }
  return fragment({
      head_title(title),
      head_stylesheet("/app.css"),
      h("nav").children({nav_link(router, "/", "Home"), nav_link(router, "/list", "List")}),
      h("main").child(page),
  });
}

// Mounts the whole app at "/" for each test. The router is kept as a member so that tests can
// navigate without clicking, and must then call settle() themselves to see the new page.
class DemoApp : public ::testing::Test {
 protected:
  void SetUp() override {
    app.mount(component(demo_app, AppProps{router, Services{&app.worker()}}));
  }
  // Makes each test also fail if the in-memory document recorded an error along the way, whatever
  // the test itself checks.
  void TearDown() override { EXPECT_THAT(app.dom().errors(), ::testing::IsEmpty()); }

  Router router{{"/", "/list", "/form", "/profile/:id"}};
  TestApp app;
};

TEST_F(DemoApp, CounterRendersAndUpdatesWithOneTextEdit) {
  EXPECT_EQ(app.dom().title(), "Home");
  EXPECT_EQ(app.dom().head_html(), "<link rel=\"stylesheet\" href=\"/app.css\">");
  EXPECT_EQ(app.by_id("count")->text_content(), "Count: 0");

  app.click(app.by_test_id("inc"));
  // Marked after the first click, so the count below covers the second click alone: going from 1
  // to 2 must cost a single text edit.
  const std::size_t mark = app.edit_count();
  app.click(app.by_test_id("inc"));

  EXPECT_EQ(app.by_id("count")->text_content(), "Count: 2");
  ASSERT_EQ(app.edits_since(mark).size(), 1u);
  EXPECT_THAT(app.edits_since(mark)[0], AllOf(StartsWith("set_text"), HasSubstr("Count: 2")));
}

TEST_F(DemoApp, TimerTicksWithTheFakeClockAndStopsWhenUnmounted) {
  // The interval is 1000 ms, so 3000 ms gives ticks at 1000, 2000 and 3000, the last one falling
  // exactly on the target.
  app.advance(Milliseconds(3000));
  EXPECT_EQ(app.by_id("uptime")->text_content(), "Uptime: 3s");

  app.click(app.by_text("List"));

  EXPECT_EQ(app.by_id("uptime"), nullptr);
  // Leaving the page must cancel the interval, not merely hide its output.
  EXPECT_EQ(app.timers().pending(), 0u);
}

TEST_F(DemoApp, NavLinkCancelsThePlainClickButLeavesModifiedClicksToThePage) {
  // With the meta key held, neither side acts: the default is left alone and the path does not
  // change.
  const FireResult modified = app.click(app.by_text("List"), Modifiers{.meta = true});
  EXPECT_FALSE(modified.default_prevented);
  EXPECT_EQ(router.path().peek(), "/");

  const FireResult plain = app.click(app.by_text("List"));
  EXPECT_TRUE(plain.default_prevented);
  EXPECT_EQ(router.path().peek(), "/list");
  EXPECT_EQ(app.dom().title(), "List");
  EXPECT_NE(app.by_role("list"), nullptr);
}

TEST_F(DemoApp, ReorderingTheKeyedListMovesRowsWithTheirState) {
  app.click(app.by_text("List"));
  // Stars one row before the reorder, so there is state that could be lost or end up on another
  // row.
  app.click(app.by_test_id("row-ant"));
  EXPECT_TRUE(app.by_test_id("row-ant")->has_class("starred"));

  const std::size_t mark = app.edit_count();
  app.click(app.by_text("Reverse"));

  std::vector<std::string> order;
  for (const DomNode* li : find_all_by_role(*app.by_role("list"), "listitem"))
    order.push_back(li->text_content());
  EXPECT_EQ(order, (std::vector<std::string>{"cat", "bee", "ant"}));
  EXPECT_TRUE(app.by_test_id("row-ant")->has_class("starred"));
  // Only inserts are allowed: existing rows are moved, and a row built again or a text rewritten
  // would show up as another kind of edit.
  EXPECT_THAT(app.edits_since(mark), Each(StartsWith("insert")));
}

TEST_F(DemoApp, ControlledFormSubmitsWithTheDefaultCancelled) {
  // No link leads to the form, so the test navigates through the router, which returns true for a
  // path that matches a pattern.
  ASSERT_TRUE(router.push("/form"));
  app.settle();
  const DomNode* input = app.by_role("textbox");
  ASSERT_NE(input, nullptr);

  app.type(input, "Ada");
  EXPECT_EQ(app.by_role("textbox")->value(), "Ada");
  // Typing has updated the name, but the greeting waits for the submit.
  EXPECT_EQ(app.by_id("greeting"), nullptr);

  // A click on the submit button reaches the form's submit handler, which copies "Ada" into the
  // greeting.
  const FireResult clicked = app.click(app.by_role("button", "Greet"));
  EXPECT_TRUE(clicked.handled);
  EXPECT_EQ(app.by_id("greeting")->text_content(), "Hello, Ada");
  // Submits the form directly to read the result of the submit event itself, as the click above
  // reports on the click.
  EXPECT_TRUE(app.dom().submit(app.by_role("form")).default_prevented);
  // The value is a property, not an attribute, as in a browser.
  EXPECT_EQ(app.by_role("form")->outer_html(),
            "<form><input name=\"who\"><button type=\"submit\">Greet</button>"
            "<p id=\"greeting\">Hello, Ada</p></form>");
}

TEST_F(DemoApp, SuspendedResourceShowsTheFallbackUntilTheWorkerDelivers) {
  ASSERT_TRUE(router.push("/profile/7"));
  app.settle();
  EXPECT_EQ(app.dom().title(), "Profile");
  EXPECT_EQ(app.by_role("main")->inner_html(), "<p class=\"loading\">Loading…</p>");
  // The job is queued but has not run, which is why the fallback is still showing.
  EXPECT_EQ(app.worker().pending(), 1u);

  // Runs the queued job and lets the app draw the result in place of the fallback.
  app.run_workers();

  EXPECT_EQ(app.by_role("main")->inner_html(), "<article class=\"theme-dark\">Profile 7</article>");
}

TEST_F(DemoApp, BackReturnsToThePreviousRouteWithFreshState) {
  // Raises the count to 1 first, so that the 0 expected after coming back proves the counter was
  // mounted anew.
  app.click(app.by_test_id("inc"));
  app.click(app.by_text("List"));
  ASSERT_TRUE(router.back());
  app.settle();

  EXPECT_EQ(app.dom().title(), "Home");
  EXPECT_EQ(app.by_id("count")->text_content(), "Count: 0");
  // A path that matches no pattern is refused, and push() reports it by returning false.
  EXPECT_FALSE(router.push("/nowhere"));
}

}  // namespace
}  // namespace tarno::reactive
