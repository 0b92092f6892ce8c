// The built pages in the real window against the local service, signed in as the demo member: the
// chat shell with its conversations, the Stations list, the Skills catalogue and a Skill's page.
// Each is saved under build/screenshots so a person can look.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "app_window.hpp"

namespace tarno::desktop::platform {
namespace {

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
        << "never shown: " << selector;
  }
  void click(const std::string& selector) {
    ASSERT_EQ(eval("const e = document.querySelector(arg); if (!e) return false;"
                   "e.click(); return true;",
                   json(selector).dump()),
              true)
        << "nothing to click: " << selector;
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

TEST_F(PagesWindowTest, ChatStationsAndSkillsShowTheLocalServicesData) {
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

  click("a.workbench-destination[href='/chat/app/stations']");
  wait_for("[role=tablist] [role=tab]");
  click("[role=tablist] [role=tab]:not(.active)");
  wait_for(".station-card");
  screenshot("stations.png");

  click("a.workbench-destination[href='/chat/app/skills']");
  wait_for("a.skill-card");
  screenshot("skills.png");
  click("a.skill-card");
  wait_for(".workbench-version-list");
  screenshot("skill-detail.png");
}

}  // namespace
}  // namespace tarno::desktop::platform
