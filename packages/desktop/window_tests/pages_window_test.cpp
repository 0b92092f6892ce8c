// The built pages in the real window against the local service, signed in as the demo member: the
// chat shell with its conversations and its composer, the Stations list, the Skills catalogue,
// a Skill's page, Activity and two Passages. Each is saved under build/screenshots so a person can
// look, and on each the keyboard's focus shows wherever Tab takes it.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "app_window.hpp"
#include "focus_walk.hpp"
#include "x11_click.hpp"

namespace tarno::desktop::platform {
namespace pages_window_test {

using json = nlohmann::json;

class PagesWindowTest : public AppWindowTest {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    open_app(app_window_config(), true);
  }

  bool shown(const std::string& selector) {
    return eval("return !!document.querySelector(arg);", json(selector).dump()) == true;
  }
  void wait_for(const std::string& selector) {
    ASSERT_TRUE(run_main_loop_until([&] { return shown(selector); }, limit))
        << "never shown: " << selector << "\nthe page reads: "
        << eval("const m = document.querySelector('main') || document.body;"
                "return m.innerText.slice(0, 1500);")
               .dump();
  }
  void click(const std::string& selector) {
    ASSERT_EQ(eval("const e = document.querySelector(arg); if (!e) return false;"
                   "e.click(); return true;",
                   json(selector).dump()),
              true)
        << "nothing to click: " << selector;
  }
  // Types into a field as a person would: the value, then the input event.
  void type(const std::string& selector, const std::string& text) {
    ASSERT_EQ(eval("const e = document.querySelector(arg[0]); if (!e) return false;"
                   "e.value = arg[1]; e.dispatchEvent(new Event('input', {bubbles: true}));"
                   "return true;",
                   json::array({selector, text}).dump()),
              true)
        << "nothing to type into: " << selector;
  }
  // A keyboard user sees where the focus is: each element that Tab reaches from `start` shows
  // an outline or a ring that it does not show without the focus, and no Tab loses it.
  FocusWalk expect_focus_shown(const std::string& page, const std::string& start) {
    return platform::expect_focus_shown(
        [&](const std::string& script, const std::string& arg) { return eval(script, arg); }, page,
        start);
  }
  // The walk's focus came to an element whose name holds `what` (a form name: "[name=x]").
  static bool reached(const FocusWalk& walk, const std::string& what) {
    return std::ranges::any_of(walk.reached, [&](const std::string& name) {
      return name.find(what) != std::string::npos;
    });
  }
  // Presses the primary button on the element, through the X server as a person does; false
  // when there is no such element.
  bool press_on(const std::string& selector) {
    const json box = eval(
        "const e = document.querySelector(arg); if (!e) return null;"
        "e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
        "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];",
        json(selector).dump());
    return box.is_array() && x11_click_in_view(box[0].get<int>(), box[1].get<int>());
  }
  // A frame may still be on its way to the screen: take the picture until it shows something.
  void screenshot(const std::string& name) {
    double share = 0;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (share <= 0.005 && std::chrono::steady_clock::now() < until) {
      const auto png = save_screenshot(*window_, name, limit);
      ASSERT_TRUE(png) << png.error();
      share = measure_ink(*png).value_or(Ink{}).share_unlike_corner;
      if (share <= 0.005) run_main_loop_until([] { return false; }, std::chrono::milliseconds(200));
    }
    EXPECT_GT(share, 0.005) << name << " is blank";
  }
};

TEST_F(PagesWindowTest, ChatComposerStationsAndSkillsWorkAgainstTheLocalService) {
  wait_for("form.auth-form");
  expect_focus_shown("sign-in", "h1");
  submit_demo_sign_in();
  // The chat shell lists the demo member's conversations in its drawer, beside the open one.
  wait_for(".chat-shell .chat-list .chat-conv");
  wait_for(".chat-conversation-layout");
  // The chat stylesheet has laid the drawer out as a column beside the pane.
  EXPECT_EQ(eval("const w = document.querySelector('#chat-conversation-drawer')"
                 "  .getBoundingClientRect().width;"
                 "return w > 150 && w < 500;"),
            true);
  screenshot("chat-shell.png");
  EXPECT_TRUE(reached(expect_focus_shown("chat shell", ".chat-main"), "[name=language]"))
      << "Tab never came to the language picker";

  wait_for("#chat-input");

  // The picker, open over the composer.
  click("details.chat-advanced > summary");
  click("#chat-model-trigger");
  wait_for("#chat-model-picker .chat-mp-card");
  screenshot("composer-model-picker.png");
  click(".chat-mp-dismiss");
  wait_for("#chat-model-trigger[aria-expanded=false]");

  // A chat message goes out and its reply streams into the transcript.
  type("#chat-input", "Hello from the composer");
  click(".chat-send");
  json shown;
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        shown = eval(
            "const turns = document.querySelectorAll('#chat-transcript .chat-turn.assistant');"
            "const last = turns[turns.length - 1];"
            "const body = last ? last.querySelector('.chat-msg.md') : null;"
            "return [body ? body.textContent.trim() : '', !!document.querySelector('.chat-caret'),"
            "        document.querySelector('#chat-input').value];");
        return shown.is_array() && shown[1] == false &&
               shown[0] == "Hello from the composer";  // the local model echoes
      },
      limit))
      << shown.dump();
  EXPECT_EQ(shown[2], "");

  // New Task hands the Task intent over through the page's session storage, under the app's
  // own scheme; the composer takes it once.
  click(".chat-new-btn:not(.pri)");
  wait_for(".chat-mode[aria-checked=true]:nth-child(2)");
  EXPECT_EQ(eval("return sessionStorage.getItem('tarno.pending-composer-intent');"), nullptr);
  wait_for(".chat-task-context");
  screenshot("composer-task.png");
  // The panel's limits and timing, further down its own scroll.
  eval("document.querySelector('.chat-task-limits').scrollIntoView({block: 'start'});"
       "return null;");
  screenshot("composer-task-limits.png");
  eval("document.querySelector('.chat-task-timing').scrollIntoView({block: 'start'});"
       "return null;");
  screenshot("composer-task-timing.png");
  EXPECT_TRUE(reached(expect_focus_shown("Task panel", ".chat-task-limits legend"),
                      "[name=task_environment]"))
      << "Tab never came to the environment picker";

  // This computer's Station page opens on the wizard; the other tab lists the Stations.
  click("a.workbench-destination[href='/chat/app/stations']");
  wait_for("[role=tablist] [role=tab]");
  wait_for("main.station-page .station-progress");
  expect_focus_shown("Station wizard", "main.station-page h1");
  // Scrolled, the page passes under the bar that holds the page's title.
  eval("window.scrollTo(0, 320); return null;");
  screenshot("station-page-scrolled.png");
  eval("window.scrollTo(0, 0); return null;");
  click("[role=tablist] [role=tab]:not(.active)");
  wait_for(".station-card");
  screenshot("stations.png");
  expect_focus_shown("Stations", "main h1");

  click("a.workbench-destination[href='/chat/app/skills']");
  wait_for("a.skill-card");
  screenshot("skills.png");
  click("a.skill-card");
  wait_for(".workbench-version-list");
  screenshot("skill-detail.png");

  // Activity lists the demo member's Passages and the Gates waiting for them.
  click("a.workbench-destination[href='/chat/app/activity']");
  wait_for(".workbench-activity-section .gate-card");
  screenshot("activity.png");
  expect_focus_shown("Activity", "main h1");

  // A running demo Passage from Activity: its actions, phases, contract, plan and journal.
  const std::string demo = "0c1d9a4e-5b2f-4e37-8a61-3f9b2d7c1e0";
  wait_for("a[href='/chat/app/passages/" + demo + "1']");
  click("a[href='/chat/app/passages/" + demo + "1']");
  wait_for(".passage-page .passage-action-bar button");
  wait_for(".passage-page .passage-plan-list li");
  screenshot("passage-running.png");
  expect_focus_shown("Passage", "main h1");
  // A sealed one: its Seal panel, and the Skill proposal dialog over the page.
  click("a.workbench-destination[href='/chat/app/activity']");
  wait_for("a[href='/chat/app/passages/" + demo + "4']");
  click("a[href='/chat/app/passages/" + demo + "4']");
  wait_for(".passage-seal-panel [role=tab]");
  screenshot("passage-sealed.png");
  wait_for("button[id^='passage-skill-proposal-']");
  click("button[id^='passage-skill-proposal-']");
  wait_for(".workbench-dialog[role=dialog]");
  screenshot("passage-skill-proposal.png");
  click(".workbench-dialog-backdrop");

  // Session storage outlives a reload of the view (last: the reload takes the page away).
  EXPECT_EQ(eval("sessionStorage.setItem('tarno.window-test', 'kept'); location.reload();"
                 "return true;"),
            true);
  json kept;
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        auto answer = eval_in_app(*scope_, "return sessionStorage.getItem('tarno.window-test');",
                                  "null", std::chrono::seconds(5));
        if (!answer) return false;
        kept = json::parse(*answer);
        return kept == "kept";
      },
      limit))
      << kept.dump();
}

// The searchable selects as a keyboard user meets them: the list opens on the box, the arrows
// move its highlight while the box keeps the focus, and Tab goes on to the next control. The
// pictures show the open lists with the highlight the arrows moved.
TEST_F(PagesWindowTest, TheSearchSelectsTakeTheArrowsAndLetTabGoOn) {
  submit_demo_sign_in();
  wait_for(".chat-shell .chat-list .chat-conv");
  // Two presses of the down arrow highlight the option at `reached` (the arrows do not wrap).
  const auto arrows_then_tab = [&](const std::string& box, int reached,
                                   const std::string& picture) {
    SCOPED_TRACE(box);
    // The shell is drawn once more just after signing in: press until the list is open.
    const auto opened = [&] {
      if (!press_on(box)) return false;
      const auto open = [&] { return shown(box + "[aria-expanded=true]"); };
      return run_main_loop_until(open, std::chrono::seconds(2));
    };
    ASSERT_TRUE(run_main_loop_until(opened, limit)) << "the list never opened";
    ASSERT_TRUE(x11_press_key(XK_Down));
    ASSERT_TRUE(x11_press_key(XK_Down));
    // The highlight is on that option and the box still has the focus.
    json state;
    const auto read = [&] {
      state = eval(
          "const box = document.querySelector(arg[0]);"
          "const id = box.getAttribute('aria-activedescendant');"
          "const option = id && document.getElementById(id);"
          "return [document.activeElement === box, !!option && option.classList.contains('hl'),"
          "        !!id && id.endsWith('-option-' + arg[1]), option ? option.textContent : null];",
          json::array({box, reached}).dump());
      return state.is_array() && state[0] == true && state[1] == true && state[2] == true;
    };
    ASSERT_TRUE(run_main_loop_until(read, limit)) << state.dump();
    screenshot(picture);
    ASSERT_TRUE(x11_press_key(XK_Tab));
    // The next control has the focus, and the list has closed.
    const auto moved_on = [&] {
      state = eval(
          "const box = document.querySelector(arg); const a = document.activeElement;"
          "return [a !== box && a !== document.body && a.isConnected,"
          "        box.getAttribute('aria-expanded'), a.tagName];",
          json(box).dump());
      return state.is_array() && state[0] == true && state[1] == "false";
    };
    EXPECT_TRUE(run_main_loop_until(moved_on, limit)) << state.dump();
  };
  arrows_then_tab("input[name=language]", 2, "search-select-language.png");

  click(".chat-new-btn:not(.pri)");
  wait_for(".chat-task-context input[name=task_environment]:not([disabled])");
  arrows_then_tab("input[name=task_environment]", 1, "search-select-environment.png");
}

// The custody sheet locks the page's scrolling while it is open, and only then: leaving the
// Passage with the sheet open takes the lock with it, so the next page scrolls.
TEST_F(PagesWindowTest, TheCustodySheetsScrollLockGoesWithTheSheet) {
  submit_demo_sign_in();
  wait_for(".chat-shell .chat-list .chat-conv");
  // The workbench's destinations may be drawn after the chat shell.
  wait_for("a.workbench-destination[href='/chat/app/activity']");
  click("a.workbench-destination[href='/chat/app/activity']");
  const std::string paused = "/chat/app/passages/0c1d9a4e-5b2f-4e37-8a61-3f9b2d7c1e02";
  wait_for("a[href='" + paused + "']");
  click("a[href='" + paused + "']");
  wait_for(".passage-page .passage-action-bar button");
  // The paused Passage's change journal, where recovery can be asked for.
  wait_for(".change-journal-panel .recovery-request-bar button");
  eval("document.querySelector('.change-journal-panel').scrollIntoView({block: 'start'});"
       "return null;");
  screenshot("passage-change-journal.png");
  eval("window.scrollTo(0, 0); return null;");
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        return eval("const b = [...document.querySelectorAll('.passage-action-bar button')]"
                    ".find(e => e.textContent === 'Move custody');"
                    "if (!b) return false; b.click(); return true;") == true;
      },
      limit));
  wait_for("#custody-handoff-sheet");
  const auto locked = [&] {
    return eval("return document.documentElement.classList.contains('custody-sheet-open');");
  };
  ASSERT_TRUE(run_main_loop_until([&] { return locked() == true; }, limit));
  screenshot("custody-sheet.png");
  click("a.workbench-back");
  wait_for(".workbench-activity-section");
  EXPECT_TRUE(run_main_loop_until([&] { return locked() == false; }, limit))
      << "the page stays locked after the sheet went";
  EXPECT_EQ(eval("return getComputedStyle(document.documentElement).overflow;"), "visible");
}

}  // namespace pages_window_test
}  // namespace tarno::desktop::platform
