// The built pages in the real window against the local service, signed in as the demo member: the
// chat shell with its conversations and its composer, the Task conversation with its Passage, the
// Stations list, the Skills catalogue, a Skill's page, Activity and two Passages. Each is saved
// under build/screenshots so a person can look, and on each the keyboard's focus shows wherever Tab
// takes it.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_window.hpp"
#include "focus_walk.hpp"
#include "page_script.hpp"
#include "x11_click.hpp"
#include "x11_shift_key.hpp"

namespace tarno::desktop::platform {
namespace pages_window_test {

using json = nlohmann::json;

class PagesWindowTest : public AppWindowTest {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    open_app(app_window_config());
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
  // The picture's path; empty when none was saved.
  std::filesystem::path screenshot(const std::string& name) {
    double share = 0;
    std::filesystem::path saved;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (share <= 0.005 && std::chrono::steady_clock::now() < until) {
      const auto png = save_screenshot(*window_, name, limit);
      if (!png) {
        ADD_FAILURE() << png.error();
        return {};
      }
      saved = *png;
      share = measure_ink(*png).value_or(Ink{}).share_unlike_corner;
      if (share <= 0.005) run_main_loop_until([] { return false; }, std::chrono::milliseconds(200));
    }
    EXPECT_GT(share, 0.005) << name << " is blank";
    return saved;
  }
  // Resizes the window and waits until the page is laid out at that width.
  void resize_to(int width) {
    ASSERT_TRUE(resize_shown_window(width, app_window_config().height));
    ASSERT_TRUE(
        run_main_loop_until([&] { return eval("return window.innerWidth;") == width; }, limit))
        << "the page never came to " << width << " pixels";
  }
  // With the Passage details drawer open over the chat, how much its backdrop darkens four
  // strips 8 pixels high, just above and just below the header's bottom edge, in the navigation
  // and in the chat left of the drawer: each strip's brightness in a picture of the window over
  // that in a picture taken with the backdrop hidden.
  struct Dimming {
    double navigation_above = 0, navigation_below = 0, header_above = 0, header_below = 0;
  };
  Dimming backdrop_dimming() {
    const json edges = eval(
        "const r = (s) => document.querySelector(s).getBoundingClientRect();"
        "const nav = r('#chat-conversation-drawer'), head = r('.chat-topbar'),"
        "      drawer = r('#passage-details-drawer');"
        "return [nav.left, nav.right, head.left, Math.min(head.right, drawer.left), head.bottom]"
        "  .map(Math.round);");
    if (!edges.is_array() || edges.size() != 5) {
      ADD_FAILURE() << "no navigation, header or drawer: " << edges.dump();
      return {};
    }
    const int edge = edges[4].get<int>();
    const std::array<PixelBox, 4> strips{{
        {edges[0].get<int>() + 4, edge - 10, edges[1].get<int>() - 4, edge - 2},
        {edges[0].get<int>() + 4, edge + 2, edges[1].get<int>() - 4, edge + 10},
        {edges[2].get<int>() + 4, edge - 10, edges[3].get<int>() - 4, edge - 2},
        {edges[2].get<int>() + 4, edge + 2, edges[3].get<int>() - 4, edge + 10},
    }};
    const auto with_backdrop = screenshot("chat-passage.png");
    eval(
        "document.querySelector('.passage-details-backdrop').style.visibility = 'hidden';"
        "return null;");
    const auto without_backdrop = screenshot("chat-passage-without-backdrop.png");
    eval(
        "document.querySelector('.passage-details-backdrop').style.visibility = '';"
        "return null;");
    std::array<double, 4> share{};
    for (std::size_t i = 0; i < strips.size(); ++i) {
      const auto dimmed = mean_brightness(with_backdrop, strips[i]);
      const auto plain = mean_brightness(without_backdrop, strips[i]);
      if (!dimmed || !plain || *plain <= 0) {
        ADD_FAILURE() << "strip " << i << " cannot be measured, edge at " << edge;
        return {};
      }
      share[i] = *dimmed / *plain;
    }
    return {share[0], share[1], share[2], share[3]};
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

  // The exchange named the conversation, so New Task opens a new one and hands the Task intent
  // to its composer through the page's session storage, under the app's own scheme; the
  // composer takes it once.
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

  // The Task conversation: the header names its open Passage in the Passage's own state, and
  // the details drawer that opens by itself leaves the header in view.
  eval(
      "[...document.querySelectorAll('.chat-conv')]"
      "  .find(b => b.querySelector('.conv-type.task')).click(); return null;");
  wait_for(".chat-topbar-status.passage");
  wait_for("#passage-details-drawer.open .passage-map");
  screenshot("chat-passage.png");
  const json covered = eval(
      "const drawer = document.getElementById('passage-details-drawer').getBoundingClientRect();"
      "const over = (e) => { const r = e.getBoundingClientRect();"
      "  return r.left < drawer.right && drawer.left < r.right &&"
      "         r.top < drawer.bottom && drawer.top < r.bottom; };"
      "return [...document.querySelectorAll('.chat-topbar-meta > *')]"
      "  .filter(over).map(e => e.textContent);");
  EXPECT_EQ(covered, json::array()) << "the drawer covers these in the header";
  json pill;
  EXPECT_TRUE(run_main_loop_until(
      [&] {
        pill = eval("return document.querySelector('.chat-topbar-status').textContent;");
        return pill.is_string() && pill.get<std::string>().starts_with("Passage · ") &&
               pill != "Passage · ready";
      },
      limit))
      << pill;
  // The backdrop dims the navigation evenly, across the header's bottom edge, and leaves only
  // the header bright above that edge (a backdrop dims by about a third).
  {
    const auto dimming = backdrop_dimming();
    EXPECT_LT(dimming.navigation_above, 0.85) << "the navigation is bright beside the header";
    EXPECT_LT(dimming.navigation_below, 0.85) << "the navigation is bright below the header";
    EXPECT_GT(dimming.header_above, 0.95) << "the header is dimmed";
    EXPECT_LT(dimming.header_below, 0.85) << "the chat below the header is bright";
  }
  // Drawn above the backdrop, the header still lets a click through to it (the chat is inert
  // while the drawer is open): the click closes the drawer, as any click beside it does.
  {
    const auto [x, y] = centre_in_view(*scope_, ".chat-topbar-h", limit);
    ASSERT_TRUE(x11_click_in_view(x, y));
    EXPECT_TRUE(run_main_loop_until(
        [&] { return eval("return !document.querySelector('#passage-details-drawer.open');"); },
        limit))
        << "a click on the header left the drawer open";
    click("#passage-details-toggle");
    wait_for("#passage-details-drawer.open");
  }
  // From 1,280 pixels on the drawer is a column beside the chat, without a backdrop.
  resize_to(1280);
  EXPECT_TRUE(run_main_loop_until(
      [&] {
        return eval("return getComputedStyle(document.getElementById('passage-details-drawer'))"
                    "  .position === 'static' && getComputedStyle(document.querySelector("
                    "  '.passage-details-backdrop')).display === 'none';") == true;
      },
      limit))
      << "at 1,280 pixels the drawer is not a column";
  screenshot("chat-passage-1280.png");
  resize_to(app_window_config().width);
  click("#passage-details-close");
  click("a.chat-topbar-link[href^='/chat/app/passages/']");
  wait_for(".passage-page .workbench-page-header .workbench-state");
  EXPECT_EQ(pill, "Passage · " +
                      eval("return document.querySelector("
                           "'.passage-page .workbench-page-header .workbench-state').textContent;")
                          .get<std::string>());

  // This computer's Station page opens on the wizard; the other tab lists the Stations. Clicked as
  // a person does: the navigation's tooltip does not come up over the page the click opened, and
  // shows again once the pointer moves on.
  const std::string stations = "a.workbench-destination[href='/chat/app/stations']";
  wait_for(stations);
  {
    const auto [x, y] = centre_in_view(*scope_, stations, limit);
    ASSERT_TRUE(x11_click_in_view(x, y));
  }
  wait_for("[role=tablist] [role=tab]");
  EXPECT_FALSE(run_main_loop_until([] { return tooltip_on_screen(); }, std::chrono::seconds(3)))
      << "a tooltip came up over the page after the click";
  ASSERT_TRUE(save_screen("navigation-after-click.png"));
  {
    const auto [x, y] = centre_in_view(*scope_, stations, limit);
    ASSERT_TRUE(x11_move_in_view(x + 4, y + 1));
  }
  EXPECT_TRUE(run_main_loop_until([] { return tooltip_on_screen(); }, limit))
      << "no tooltip on the Stations destination once the pointer moved there";
  ASSERT_TRUE(x11_move_in_view(700, 700));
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
  // Only Gates that still wait for a decision: none there has expired or been decided.
  EXPECT_EQ(eval("return [...document.querySelectorAll('.gate-card')]"
                 "  .filter(c => c.querySelector('.workbench-state.bad')).length;"),
            0);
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
// move its highlight while the box keeps the focus, and Tab goes on to the next control. Back in
// the box with Shift+Tab the highlight is on the chosen option, and once Escape has closed the
// list no key changes the choice. The pictures show the open lists with the highlight the arrows
// moved, and with the highlight on the choice.
TEST_F(PagesWindowTest, TheSearchSelectsTakeTheArrowsAndLetTabGoOn) {
  submit_demo_sign_in();
  wait_for(".chat-shell .chat-list .chat-conv");
  // The index page opens a conversation by itself, and the conversation's page is a new chat
  // shell, the language picker with it: the picker is pressed in that shell, once it is laid out.
  wait_for(".chat-conversation-layout");
  // Two presses of the down arrow highlight the option at `reached` (the arrows do not wrap).
  // With `choose_next` the user then picks the option after the choice in the open list; the
  // `closed_keys` are pressed once Escape has closed it.
  const auto arrows_then_tab = [&](const std::string& box, int reached, const std::string& picture,
                                   bool choose_next,
                                   const std::vector<unsigned long>& closed_keys) {
    SCOPED_TRACE(box);
    wait_for(box);
    ASSERT_TRUE(press_on(box));
    ASSERT_TRUE(run_main_loop_until([&] { return shown(box + "[aria-expanded=true]"); }, limit))
        << "the list never opened";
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
    ASSERT_TRUE(run_main_loop_until(moved_on, limit)) << state.dump();

    // Back in the box, the highlight is on the option the box shows.
    const auto value = [&] {
      return eval("return document.querySelector(arg).value;", json(box).dump());
    };
    const auto on_the_choice = [&] {
      state = eval(
          "const box = document.querySelector(arg);"
          "const id = box.getAttribute('aria-activedescendant');"
          "const option = id && document.getElementById(id);"
          "return [document.activeElement === box, box.getAttribute('aria-expanded'),"
          "        option ? option.getAttribute('aria-selected') : null];",
          json(box).dump());
      return state.is_array() && state[0] == true && state[1] == "true" && state[2] == "true";
    };
    if (choose_next) {
      const json before = value();
      ASSERT_TRUE(x11_press_shifted_key(XK_Tab));
      ASSERT_TRUE(run_main_loop_until(on_the_choice, limit)) << state.dump();
      ASSERT_TRUE(x11_press_key(XK_Down));
      ASSERT_TRUE(x11_press_key(XK_Return));
      ASSERT_TRUE(run_main_loop_until([&] { return value() != before; }, limit))
          << "Enter in the open list chose nothing";
      ASSERT_TRUE(x11_press_key(XK_Tab));
      ASSERT_TRUE(run_main_loop_until(moved_on, limit)) << state.dump();
    }
    const json chosen = value();
    ASSERT_TRUE(x11_press_shifted_key(XK_Tab));
    ASSERT_TRUE(run_main_loop_until(on_the_choice, limit)) << state.dump();
    screenshot(picture.substr(0, picture.size() - 4) + "-choice.png");
    ASSERT_TRUE(x11_press_key(XK_Escape));
    for (const auto key : closed_keys) ASSERT_TRUE(x11_press_key(key));
    // The keys reach the page in order: once Tab has moved the focus on, it has taken the others.
    ASSERT_TRUE(x11_press_key(XK_Tab));
    ASSERT_TRUE(run_main_loop_until(moved_on, limit)) << state.dump();
    EXPECT_EQ(value(), chosen);
  };
  // The keys that changed the choice unseen: on the language picker Down and Enter switched the
  // language; on the environment picker, with the Station's environment chosen, Enter chose
  // "Cloud only".
  arrows_then_tab("input[name=language]", 2, "search-select-language.png", false,
                  {XK_Down, XK_Return});

  click(".chat-new-btn:not(.pri)");
  wait_for(".chat-task-context input[name=task_environment]:not([disabled])");
  arrows_then_tab("input[name=task_environment]", 1, "search-select-environment.png", true,
                  {XK_Return});
}

// The custody sheet locks the page's scrolling while it is open, and only then: leaving the
// Passage with the sheet open takes the lock with it, so the next page scrolls.
TEST_F(PagesWindowTest, TheCustodySheetsScrollLockGoesWithTheSheet) {
  submit_demo_sign_in();
  wait_for(".chat-shell .chat-list .chat-conv");
  // The index page opens a conversation by itself: Activity is chosen once it has, or that
  // navigation would take the click's place (on a busy machine it comes late).
  wait_for(".chat-conversation-layout");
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
