// The real window on a display (a virtual one in CI): components render in
// the web view, clicks come back as events, scripts run with JSON in and out,
// and the view stays on the app's own page.

#include "desktop/platform/window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/main_loop.hpp"
#include "page_script.hpp"
#include "reactive/hooks.hpp"
#include "reactive/root.hpp"
#include "reactive/script.hpp"
#include "window_fixture.hpp"
#include "x11_click.hpp"

namespace tarno::desktop::platform {
namespace window_test {

using namespace tarno::reactive;
using json = nlohmann::json;
using std::chrono::seconds;

// Generous: a cold WebKit start under sanitizers on a loaded CI machine.
constexpr auto limit = seconds(60);

// Gives the test a mounted scope to evaluate scripts from.
struct Probe {
  Scope* scope = nullptr;
  int clicks = 0;
};

struct PageProps {
  Probe* probe;
  bool operator==(const PageProps&) const = default;
};

Node test_page(Scope& cx, const PageProps& p) {
  p.probe->scope = &cx;
  auto count = use_signal(cx, 0);
  auto name = use_signal(cx, std::string());
  auto greeted = use_signal(cx, std::string());
  Probe* probe = p.probe;
  return h("main").children({
      h("button")
          .id("inc")
          .style("position:absolute;left:40px;top:40px;width:160px;height:60px")
          .on_click([count, probe](const Event& e) {
            if (e.button != primary_button) return;
            probe->clicks++;
            count.set(count.peek() + 1);
          })
          .child("Count " + std::to_string(count())),
      h("a").id("deep").attr("href", "TARNO://passages/7").child("deep link"),
      h("a")
          .id("web")
          .style("position:absolute;left:40px;top:140px")
          .attr("href", "https://example.com/docs")
          .child("web link"),
      h("a")
          .id("handled")
          .style("position:absolute;left:40px;top:200px")
          .attr("href", "https://example.com/handled")
          .on_click([](const Event&) {}, prevent::unmodified_primary_click())
          .child("handled link"),
      h("form")
          .id("greet")
          .on_submit([name, greeted](const Event&) { greeted.set(name.peek()); }, prevent::always())
          .children({
              h("input").id("name").value(name()).on_input(
                  [name](const Event& e) { name.set(e.value); }),
              h("p").id("greeting").child(greeted().empty() ? "" : "Hello, " + greeted()),
          }),
      svg("svg")
          .attr("width", "40")
          .attr("height", "40")
          .children({
              svg("circle")
                  .attr("cx", "20")
                  .attr("cy", "20")
                  .attr("r", "18")
                  .attr("fill", "#45e0a6"),
          }),
  });
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    WindowConfig config = app_window_config();
    config.navigation_hook = deep_link_hook([this](std::string url) { deep_links.push_back(url); });
    config.open_external = [this](const std::string& url) { opened.push_back(url); };
    auto opened_window =
        open_page(std::move(config), root, component(test_page, PageProps{&probe}), limit);
    ASSERT_TRUE(opened_window) << opened_window.error();
    window = std::move(*opened_window);
  }

  void TearDown() override {
    root.reset();
    window.reset();
  }

  ScriptResult eval(std::string script, JsonText arg = "null") {
    return eval_in_app(*probe.scope, std::move(script), std::move(arg), limit);
  }

  json eval_json(std::string script, JsonText arg = "null") {
    return eval_json_in_app(*probe.scope, std::move(script), std::move(arg), limit);
  }

  std::pair<int, int> centre_of(const std::string& selector) {
    return centre_in_view(*probe.scope, selector, limit);
  }

  Probe probe;
  std::vector<std::string> deep_links;
  std::vector<std::string> opened;
  std::unique_ptr<Window> window;
  std::optional<Root> root;
};

TEST_F(WindowTest, AClickInThePageChangesStateAndTheChangeComesBack) {
  EXPECT_EQ(eval_json("return document.getElementById('inc').textContent;"), "Count 0");
  const auto [x, y] = centre_of("#inc");
  ASSERT_TRUE(x11_click_in_view(x, y));
  ASSERT_TRUE(run_main_loop_until([&] { return probe.clicks == 1; }, limit));
  // The new state was rendered and reached the page.
  EXPECT_EQ(eval_json("return document.getElementById('inc').textContent;"), "Count 1");

  const auto png = save_screenshot(*window, "desktop-window.png", limit);
  ASSERT_TRUE(png) << png.error();
  std::ifstream file(*png, std::ios::binary);
  std::string magic(8, '\0');
  file.read(magic.data(), 8);
  EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
}

TEST_F(WindowTest, AFormReportsInputAndItsSubmitStaysInThePage) {
  eval_json(
      "const input = document.getElementById('name');"
      "input.value = arg; input.dispatchEvent(new Event('input', {bubbles: true}));"
      "return null;",
      R"("Ada")");
  // The submit's default action is cancelled in the page, synchronously.
  EXPECT_EQ(eval_json("const e = new SubmitEvent('submit', {cancelable: true});"
                      "document.getElementById('greet').dispatchEvent(e);"
                      "return e.defaultPrevented;"),
            true);
  json seen;
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        seen = eval_json("return document.getElementById('greeting').textContent;");
        return seen == "Hello, Ada";
      },
      limit))
      << seen;
  EXPECT_EQ(eval_json("return [location.href, document.getElementById('name').value];"),
            (json{"tarno-app://app/", "Ada"}));
}

TEST_F(WindowTest, ScriptsTakeAndReturnJson) {
  // Quotes and markup in the argument stay data: they never meet the script text.
  const json arg = {{"a", 2}, {"b", 40}, {"s", "\"</script><b>'"}};
  EXPECT_EQ(
      eval_json("return {sum: arg.a + arg.b, s: arg.s, list: [arg.s.length, null]};", arg.dump()),
      (json{{"sum", 42}, {"s", "\"</script><b>'"}, {"list", {14, nullptr}}}));
  auto failed = eval("throw new Error('nope');");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "nope");
}

TEST_F(WindowTest, EveryEditBatchSentToThePageIsFreed) {
  // Each script goes to the page in a batch of its own.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(eval_json("return arg;", std::to_string(i)), i);
  EXPECT_TRUE(run_main_loop_until([] { return live_edit_batches() == 0; }, seconds(5)))
      << live_edit_batches() << " edit batches are still held";
}

TEST_F(WindowTest, ThePageIsASecureContextWithSessionStorageAndSvg) {
  EXPECT_EQ(eval_json("sessionStorage.setItem('k', arg);"
                      "return [isSecureContext, sessionStorage.getItem('k'), location.href,"
                      " document.querySelector('circle').namespaceURI];",
                      R"("v")"),
            (json{true, "v", "tarno-app://app/", "http://www.w3.org/2000/svg"}));
}

TEST_F(WindowTest, ADeepLinkNavigationIsReportedAndRefused) {
  EXPECT_EQ(eval_json("document.getElementById('deep').click(); return null;"), nullptr);
  ASSERT_TRUE(run_main_loop_until([&] { return !deep_links.empty(); }, limit));
  EXPECT_EQ(deep_links, std::vector<std::string>{"tarno://passages/7"});
  EXPECT_EQ(eval_json("location.assign('tarno:again'); return null;"), nullptr);
  ASSERT_TRUE(run_main_loop_until([&] { return deep_links.size() == 2; }, limit));
  EXPECT_EQ(deep_links.back(), "tarno:again");
  // Still the app's page, with the document the core built.
  EXPECT_EQ(eval_json("return [location.href, !!document.getElementById('inc')];"),
            (json{"tarno-app://app/", true}));
  EXPECT_TRUE(opened.empty());
}

TEST_F(WindowTest, WebLinksOpenOutsideAndTheViewStays) {
  // A script cannot send the view or the browser anywhere.
  EXPECT_EQ(eval_json("location.href = 'https://example.com/scripted'; return null;"), nullptr);
  // A link the user clicks opens in the browser.
  const auto [x, y] = centre_of("#web");
  ASSERT_TRUE(x11_click_in_view(x, y));
  ASSERT_TRUE(run_main_loop_until([&] { return !opened.empty(); }, limit));
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/docs"});
  // A link whose handler cancels the default action stays in the app.
  const auto [hx, hy] = centre_of("#handled");
  ASSERT_TRUE(x11_click_in_view(hx, hy));
  EXPECT_EQ(eval_json("return location.href;"), "tarno-app://app/");
  ASSERT_TRUE(x11_click_in_view(x, y));
  ASSERT_TRUE(run_main_loop_until([&] { return opened.size() == 2; }, limit));
  EXPECT_EQ(opened,
            (std::vector<std::string>{"https://example.com/docs", "https://example.com/docs"}));
}

// The app answers each input event by setting the field to the value that event reported, and
// may be far behind the typing. Played in the page with batches of the app's own form: a field of
// the test's own, the user's input events (numbered from 1 in a fresh page), and batches that
// say how many events the app had seen. An answer to typing older than the field's text is never
// written; a value of the app's own is.
TEST_F(WindowTest, AFieldIsNeverSetBackOverTypingTheAppHasNotSeen) {
  struct Case {
    std::string name;
    json steps;  // ["type", value] or ["answer", events seen, value]
    std::string field;
  };
  json six_hundred = json::array();
  for (int i = 1; i <= 600; ++i) six_hundred.push_back({"type", "v" + std::to_string(i)});
  json late = six_hundred;
  late.push_back({"answer", 1, "v1"});
  const std::vector<Case> cases = {
      {"an answer 600 keys late", late, "v600"},
      {"the answers to a text typed back to an earlier one",
       json::array(
           {{"type", "a"}, {"type", "ab"}, {"type", "a"}, {"answer", 1, "a"}, {"answer", 2, "ab"}}),
       "a"},
      {"the value the app had before the typing, rendered again",
       json::array({{"answer", 0, "15"}, {"type", "1"}, {"answer", 0, "15"}}), "1"},
      {"a value of the app's own once it has seen the typing",
       json::array({{"type", "a"}, {"type", "ab"}, {"answer", 2, ""}}), ""},
      {"a value of the app's own while typing is pending",
       json::array({{"type", "a"}, {"type", "ab"}, {"answer", 1, "X"}}), "X"},
  };
  json rows = json::array();
  for (const auto& c : cases) rows.push_back(c.steps);
  const json fields = eval_json(R"(
const apply = globalThis.__tarnoApply;
let seq = 0;
return arg.map((steps, row) => {
  const id = 900000 + row;
  apply(JSON.stringify([{op: 'create_element', id, tag: 'input'},
                        {op: 'insert', parent: 1, child: id, before: 0},
                        {op: 'listen', id, event: 'input', prevent: {kind: 'never'}}]));
  const field = document.body.lastElementChild;
  const before = seq;  // the events of the rows before
  for (const step of steps) {
    if (step[0] === 'type') {
      field.value = step[1];
      field.dispatchEvent(new Event('input', {bubbles: true}));
      seq++;
    } else {
      apply(JSON.stringify([{op: 'seen', events: before + step[1]},
                            {op: 'set_property', id, name: 'value', value: step[2]}]));
    }
  }
  const value = field.value;
  apply(JSON.stringify([{op: 'remove', id}]));
  return value;
});)",
                                rows.dump());
  ASSERT_TRUE(fields.is_array()) << fields.dump();
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(fields[i], cases[i].field) << cases[i].name;
}

}  // namespace window_test
}  // namespace tarno::desktop::platform
