// The real window against a hostile page and a dying web process: page
// content cannot press the app's buttons or run script, images cannot reach
// other hosts, only the session-restore head script runs, the stylesheets
// load by their links, and a killed web process leaves the page rebuilt.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop/platform/main_loop.hpp"
#include "desktop/platform/page_assets.hpp"
#include "desktop/platform/page_policy.hpp"
#include "desktop/platform/window.hpp"
#include "page_script.hpp"
#include "reactive/hooks.hpp"
#include "reactive/root.hpp"
#include "reactive/script.hpp"
#include "web_processes.hpp"
#include "window_fixture.hpp"
#include "x11_click.hpp"

namespace tarno::desktop::platform {
namespace page_safety_test {

using namespace tarno::reactive;
using json = nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Opens one small page in a real window for each test and checks it from both sides. The page and
// the test share a Probe: the test sets its signals to change what is rendered, and the page's
// handlers raise its counters. Scripts run either in the app's isolated world, through the scope
// the page stored while rendering, or in the page's own world, through the window. Answers and
// clicks arrive on the main loop, so the tests pump it until a condition holds, and this limit
// bounds each such wait.
constexpr auto limit = seconds(60);

// The scope is null until safety_page first renders, and the signals are unusable until SetUp
// creates them, so no script may be evaluated through the scope before open_page has succeeded.
struct Probe {
  Scope* scope = nullptr;
  int approvals = 0;
  int counts = 0;
  Signal<bool> head_scripts;
  Signal<bool> broken;
  Signal<std::string> streamed;
  Signal<std::vector<std::string>> items;
};

// Equality compares the pointer, not what it points to: a changed counter or signal in the Probe
// does not make the props differ.
struct PageProps {
  Probe* probe;
  bool operator==(const PageProps&) const = default;
};

Node broken_render(Scope&) {
  throw std::runtime_error("render bug");
}

Node safety_page(Scope& cx, const PageProps& p) {
  Probe* probe = p.probe;
  // Stored on every render so that the tests can spawn their scripts on the live component's
  // scope.
  probe->scope = &cx;
  auto count = use_signal(cx, 0);
  // Counts its own runs in the document: a missing value reads as 0, so the first run writes "1"
  // and a second run in the same document would write "2". A new document starts again at "1".
  use_page_script(
      cx, "document.body.dataset.bound = String(Number(document.body.dataset.bound || 0) + 1);");
  // The tops of 40, 120 and 200 with a height of 50 give the bands 40-90, 120-170 and 200-250,
  // which do not overlap, so a real click at one button's centre cannot land on another.
  const std::string box = "position:absolute;left:40px;width:160px;height:50px;top:";
  return h("main").children({
      h("button")
          .id("approve")
          .style(box + "40px")
          .on_click([probe](const Event&) { probe->approvals++; })
          .child("Approve"),
      h("button")
          .id("inc")
          .style(box + "120px")
          .on_click([probe, count](const Event&) {
            // Two counts on purpose: this one tells the test that the handler ran, while the
            // signal is the component's own state and shows in the button's label.
            probe->counts++;
            count.set(count.peek() + 1);
          })
          .child("Count " + std::to_string(count())),
      h("button")
          .id("throws")
          .style(box + "200px")
          .on_click([](const Event&) -> void { throw std::runtime_error("handler bug"); })
          .child("Throws"),
      when(probe->head_scripts(),
           fragment({head_script(std::string(session_restore_script)),
                     head_script("document.documentElement.dataset.other = '1';")})),
      when(probe->broken(), component(broken_render)),
      h("p").id("streamed").child(probe->streamed()),
      h("ul").id("items").children([&] {
        std::vector<Node> rows;
        // The text doubles as the row's key, so the items of one list must differ from each other.
        for (const auto& item : probe->items()) rows.push_back(h("li").key(item).child(item));
        return rows;
      }()),
  });
}

class PageSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    // The signals must exist before open_page, because safety_page reads them in its first render.
    probe.head_scripts = make_signal(false);
    probe.broken = make_signal(false);
    probe.streamed = make_signal(std::string("Hel"));
    probe.items = make_signal(std::vector<std::string>{"a", "b"});
    auto opened =
        open_page(app_window_config(), root, component(safety_page, PageProps{&probe}), limit);
    ASSERT_TRUE(opened) << opened.error();
    window = std::move(*opened);
  }

  // Runs after a skipped or failed SetUp too, when both may be empty; reset then does nothing. The
  // root goes first, while its window still exists.
  void TearDown() override {
    root.reset();
    window.reset();
  }

  // A script of the app (the isolated world).
  ScriptResult eval(std::string script, JsonText arg = "null") {
    // Hands a failure back as a value, for callers that expect some scripts to fail; eval_json
    // turns the same failure into a test failure.
    return eval_in_app(*probe.scope, std::move(script), std::move(arg), limit);
  }

  json eval_json(std::string script, JsonText arg = "null") {
    return eval_json_in_app(*probe.scope, std::move(script), std::move(arg), limit);
  }

  // A script of the page itself, as injected markup or a hostile page would run.
  json page_eval(std::string script) {
    std::optional<std::string> text;
    // The answer is the value of the script's last expression, without a return, which is why
    // scripts run only for their effect end in null.
    window->evaluate_in_page_world(std::move(script), [&](std::string t) { text = std::move(t); });
    if (!run_main_loop_until([&] { return text.has_value(); }, limit)) {
      ADD_FAILURE() << "no answer from the page world";
      return nullptr;
    }
    // A script that threw answers with text in place of JSON, marked by this prefix.
    if (text->starts_with("error: ")) {
      ADD_FAILURE() << *text;
      return nullptr;
    }
    // With exceptions off, malformed text gives a discarded value instead of throwing out of the
    // test.
    return json::parse(*text, nullptr, false);
  }

  // Waits until the page world's `expression` is true.
  bool page_until(const std::string& expression) {
    // The double negation makes any value a plain true or false: an unset variable reads as false,
    // and a string such as "img-src" as true.
    return run_main_loop_until([&] { return page_eval("!!(" + expression + ")") == true; }, limit);
  }

  // Lets messages already posted by the page arrive.
  void round_trip() { eval_json("return null;"); }

  std::pair<int, int> centre_of(const std::string& selector) {
    return centre_in_view(*probe.scope, selector, limit);
  }

  // Declared first and so destroyed last: the props and the click handlers hold a bare pointer to
  // it.
  Probe probe;
  std::unique_ptr<Window> window;
  std::optional<Root> root;
};

TEST_F(PageSafetyTest, EventsThePageMakesNeverReachTheAppButTheAppsOwnScriptsDo) {
  page_eval(
      "const b = document.getElementById('approve'); b.click();"
      "b.dispatchEvent(new MouseEvent('click', {bubbles: true}));"
      "b.dispatchEvent(new Event('click'));"
      "document.body.dispatchEvent(new Event('click'));"
      "null");
  // An ignored click leaves nothing to wait for, so the round trips give a forwarded one time to
  // raise the count before it is read.
  round_trip();
  round_trip();
  EXPECT_EQ(probe.approvals, 0);
  // Scripts of the app click for the user (a palette option, a close button).
  eval_json("document.getElementById('approve').click(); return null;");
  ASSERT_TRUE(run_main_loop_until([&] { return probe.approvals == 1; }, limit));
  // And a person's click counts.
  const auto [x, y] = centre_of("#approve");
  ASSERT_TRUE(x11_click_in_view(x, y));
  ASSERT_TRUE(run_main_loop_until([&] { return probe.approvals == 2; }, limit));
}

TEST_F(PageSafetyTest, ListenersOfTheAppsScriptsIgnoreEventsThePageMakes) {
  // This window object belongs to the isolated world and lasts from one script to the next, so the
  // array is still there for the later reads. A dispatch runs its listeners before it returns, so
  // no wait is needed.
  eval_json(
      "window.keys = [];"
      "document.addEventListener('keydown', (e) => window.keys.push(e.key));"
      "return null;");
  page_eval("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'})); null");
  eval_json("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return null;");
  EXPECT_EQ(eval_json("return window.keys;"), json::parse(R"(["Escape"])"));
}

TEST_F(PageSafetyTest, InjectedMarkupAndScriptsDoNotRun) {
  // Three ways in, each leaving its own number: an image's error handler gives 1, a javascript:
  // link 2 and an inline script 3.
  page_eval(
      "const d = document.createElement('div'); d.id = 'injected';"
      "d.innerHTML = '<img src=\"data:,\" onerror=\"window.pwned = 1\">"
      "<a id=\"js\" href=\"javascript:window.pwned = 2\">x</a>';"
      "document.body.append(d);"
      "const s = document.createElement('script'); s.textContent = 'window.pwned = 3';"
      "document.head.append(s); null");
  // An image that failed also counts as complete, so this waits until the load is over and the
  // error handler has had its cause to run.
  ASSERT_TRUE(page_until("document.querySelector('#injected img').complete"));
  page_eval("document.getElementById('js').click(); null");
  round_trip();
  EXPECT_EQ(page_eval("window.pwned === undefined"), true);
}

TEST_F(PageSafetyTest, ImagesFromOtherHostsAreBlocked) {
  // The listener goes in before the image, or the violation could be reported with nobody
  // listening. The report itself is the evidence, so the outcome does not hang on whether the host
  // answers.
  page_eval(
      "document.addEventListener('securitypolicyviolation', (e) => {"
      "  window.blocked = e.effectiveDirective; });"
      "const i = new Image(); i.src = 'https://example.com/leak.png?secret=1';"
      "document.body.append(i); null");
  ASSERT_TRUE(page_until("window.blocked"));
  EXPECT_EQ(page_eval("window.blocked"), "img-src");
}

TEST_F(PageSafetyTest, OnlyTheSessionRestoreHeadScriptRuns) {
  // Stored before the head scripts are mounted, so that the value is there when the restore script
  // runs.
  eval_json("localStorage.setItem('tarno_session', 'x'); return null;");
  probe.head_scripts.set(true);
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        return eval_json("return document.documentElement.getAttribute('data-tarno-session');") ==
               "1";
      },
      limit));
  // Both script elements are in the head; without this check the next one would also pass if the
  // second had never been inserted.
  EXPECT_EQ(eval_json("return document.head.querySelectorAll('script').length;"), 2);
  EXPECT_EQ(eval_json("return document.documentElement.dataset.other === undefined;"), true);
}

TEST_F(PageSafetyTest, HandlerAttributesFromTheHostAreRefusedByThePage) {
  // The edits go straight to the renderer, past the component tree, under a high node id to keep
  // clear of the tree's own. The second handler name has a leading space and capitals, which a
  // plain comparison with "on" would miss.
  const std::vector<Edit> batch = {
      edit::CreateElement{900001, "div", Namespace::html},
      edit::SetAttribute{900001, "id", "raw"},
      edit::SetAttribute{900001, "onclick", "window.pwned = 1"},
      edit::SetAttribute{900001, " ONmouseover", "window.pwned = 2"},
      edit::Insert{body_node, 900001, no_node},
  };
  window->renderer().apply(batch);
  // The insert comes after the refused attributes, so finding the element shows that the rest of
  // the batch was still applied.
  ASSERT_TRUE(run_main_loop_until(
      [&] { return eval_json("return !!document.getElementById('raw');") == true; }, limit));
  EXPECT_EQ(eval_json("return document.getElementById('raw').getAttributeNames();"),
            json::parse(R"(["id"])"));
}

TEST_F(PageSafetyTest, EveryStylesheetLoadsByItsLinkAndTheThemeApplies) {
  std::vector<std::string> sheets;
  for (const EmbeddedFile& f : embedded_page_files()) {
    if (mime_type_of(f.name) == "text/css") sheets.push_back("/" + std::string(f.name));
  }
  // An empty list would make the comparison below pass without loading anything.
  ASSERT_FALSE(sheets.empty());
  // Each promise resolves to true or false and never rejects, and the results keep the order of
  // the links, so a false at one index names the sheet at that index.
  const json loaded = eval_json(
      "return await Promise.all(arg.map((href) => new Promise((resolve) => {"
      "  const l = document.createElement('link'); l.rel = 'stylesheet'; l.href = href;"
      "  l.onload = () => resolve(l.sheet.cssRules.length > 0);"
      "  l.onerror = () => resolve(false); document.head.append(l); })));",
      json(sheets).dump());
  EXPECT_EQ(loaded, json(std::vector<bool>(sheets.size(), true))) << json(sheets).dump();
  EXPECT_EQ(eval_json("return getComputedStyle(document.documentElement)"
                      ".getPropertyValue('--tarno-accent').trim();"),
            "#45e0a6");
}

TEST_F(PageSafetyTest, StreamedTextIsAppendedAndListsAreCleared) {
  // Tokens arrive faster than frames: they reach the page together.
  for (const char* token : {"lo", ",", " wor", "ld"}) {
    probe.streamed.update([token](std::string& s) { s += token; });
    // The condition never holds, so this only pumps the loop for a millisecond between tokens.
    run_main_loop_until([] { return false; }, milliseconds(1));
  }
  probe.items.set({});
  json seen;
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        // "Hel" and the four tokens make "Hello, world". A single child node means the text grew
        // in place and was not added as further nodes.
        seen = eval_json(
            "const p = document.getElementById('streamed');"
            "return [p.textContent, p.childNodes.length,"
            " document.getElementById('items').childNodes.length];");
        return seen == json::parse(R"(["Hello, world", 1, 0])");
      },
      limit))
      << seen;
  // A row added after the clearing shows that the emptied list can still be filled.
  probe.items.set({"c"});
  ASSERT_TRUE(run_main_loop_until(
      [&] { return eval_json("return document.getElementById('items').textContent;") == "c"; },
      limit));
}

TEST_F(PageSafetyTest, AKilledWebProcessLeavesThePageRebuilt) {
  const auto [x, y] = centre_of("#inc");
  ASSERT_TRUE(x11_click_in_view(x, y));
  ASSERT_TRUE(run_main_loop_until([&] { return probe.counts == 1; }, limit));
  // The click has rendered the page again, and the set-up script has still run only once.
  ASSERT_EQ(eval_json("return document.body.dataset.bound;"), "1");

  const auto victims = web_processes();
  // The state expected after the kill equals the state before it, so with nothing killed the test
  // would pass without a rebuild.
  ASSERT_FALSE(victims.empty());
  for (pid_t pid : victims) kill(pid, SIGKILL);

  // The page comes back with the state the app holds, and its set-up script
  // ran again in the new document.
  json seen;
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        // Uses eval because a script may fail while the process is gone; the loop then simply
        // tries again. The null fallbacks cover a new document whose button is not there yet.
        auto r = eval(
            "return [document.getElementById('inc')?.textContent ?? null,"
            " document.body.dataset.bound ?? null];");
        if (r) seen = json::parse(*r);
        return seen == json::parse(R"(["Count 1", "1"])");
      },
      limit))
      << seen;
  // Measured afresh in the new document. The click has to reach the same handler and go on from
  // the kept state, from 1 to 2.
  const auto [x2, y2] = centre_of("#inc");
  ASSERT_TRUE(x11_click_in_view(x2, y2));
  ASSERT_TRUE(run_main_loop_until([&] { return probe.counts == 2; }, limit));
  EXPECT_EQ(eval_json("return document.getElementById('inc').textContent;"), "Count 2");
}

TEST_F(PageSafetyTest, AThrowingHandlerDoesNotEndTheProgram) {
  const auto [tx, ty] = centre_of("#throws");
  ASSERT_TRUE(x11_click_in_view(tx, ty));
  round_trip();
  const auto [x, y] = centre_of("#inc");
  ASSERT_TRUE(x11_click_in_view(x, y));
  ASSERT_TRUE(run_main_loop_until([&] { return probe.counts == 1; }, limit));
  EXPECT_EQ(eval_json("return document.getElementById('inc').textContent;"), "Count 1");
}

// The engine contains a throw while rendering: the mounted tree is left whole,
// so neither the next frame nor the teardown trips over it.
TEST_F(PageSafetyTest, AThrowingRenderDoesNotEndTheProgram) {
  probe.broken.set(true);
  // The frame that throws runs from the main loop; the window lives on.
  ASSERT_TRUE(run_main_loop_until([&] { return !root->frame_requested(); }, limit));
  run_main_loop_until([] { return false; }, milliseconds(200));
  EXPECT_FALSE(window->closed());
  // Asked in the page's world, which needs only the window and not the component's scope.
  EXPECT_EQ(page_eval("document.getElementById('approve').textContent"), "Approve");
}

}  // namespace page_safety_test
}  // namespace tarno::desktop::platform
