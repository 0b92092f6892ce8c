// The alert switch: a click saves on the blocking pool first and turns the switch only once the
// file holds the new value; a failed save keeps the switch and says so, and the next click
// clears the message and tries again.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "desktop/notifications/alert_sources.hpp"
#include "desktop/notifications/notification_context.hpp"
#include "desktop/notifications/preference_file.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"

namespace tarno::desktop::notifications {
namespace settings_card_test {

using namespace tarno::reactive;
namespace fs = std::filesystem;

// Both members are borrowed pointers, so the defaulted equality compares addresses, not the worker
// or the context behind them. The fixture owns both targets.
struct CardProps {
  Worker* pool;
  std::optional<NotificationContext>* out;
  bool operator==(const CardProps&) const = default;
};

// Builds the signals in this scope, provides them to the card below, and copies the context out
// through `p.out`, so a test can peek at the same signals the card changes.
Node card_harness(Scope& cx, const CardProps& p) {
  auto& notes = provide_context(cx, NotificationContext{use_signal(cx, false), use_signal(cx, false),
                                                        use_signal(cx, std::optional<InAppAlert>{})});
  // The pool is the test app's own worker, so a queued save stays pending until run_workers(), and
  // a test can look at the state in between.
  provide_context(cx, BlockingPool{p.pool});
  *p.out = notes;
  return component(notification_settings_card);
}

class SettingsCard : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the XXXXXX in place, so the pattern must be a mutable
    // string.
    std::string pattern = (fs::temp_directory_path() / "tarno-card-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    // Copied into a string before the variable is overwritten, because setenv may invalidate the
    // pointer getenv returned.
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) old_xdg = v;
    point_config_at(folder);
    app.mount(component(card_harness, CardProps{&app.worker(), &notes}));
  }
  void TearDown() override {
    if (old_xdg) ::setenv("XDG_CONFIG_HOME", old_xdg->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(folder);
  }
  // Changes the variable for the whole process, also while the card is mounted: the path is looked
  // up at each save.
  void point_config_at(const fs::path& where) { ::setenv("XDG_CONFIG_HOME", where.c_str(), 1); }
  // Looks the node up afresh on each call, so a test sees the current tree. The label stays the
  // same whether the switch is on or off; the text inside it changes.
  const DomNode* toggle() { return app.dom().by_role("switch", "Enable desktop alerts"); }

  fs::path folder;
  std::optional<std::string> old_xdg;
  std::optional<NotificationContext> notes;
  // Declared last, so it is destroyed first, while the `notes` slot that the mounted props point
  // to still exists.
  TestApp app;
};

TEST_F(SettingsCard, ShowsTheCardAndTheSwitchOff) {
  const auto sections = find_all_by_tag(app.dom().body(), "section");
  ASSERT_EQ(sections.size(), 1u);
  const auto* section = sections[0];
  EXPECT_EQ(section->attr("aria-label"), "Desktop alerts");
  EXPECT_TRUE(section->has_class("desktop-notification-settings"));
  EXPECT_TRUE(section->has_class("card"));
  EXPECT_NE(app.dom().by_role("heading", "Desktop alerts"), nullptr);
  ASSERT_NE(toggle(), nullptr);
  EXPECT_EQ(toggle()->attr("aria-checked"), "false");
  EXPECT_FALSE(toggle()->has_class("active"));
  EXPECT_EQ(toggle()->text_content(), "In-app alerts are off");
  EXPECT_EQ(app.dom().by_role("alert"), nullptr);
}

TEST_F(SettingsCard, TurnsOnOnceSaved) {
  app.click(toggle());
  EXPECT_TRUE(toggle()->has_attr("disabled"));
  EXPECT_EQ(toggle()->attr("aria-checked"), "false");
  app.click(toggle());  // ignored while the save runs
  // A count of 1, not 2, shows that the second click queued no second save.
  EXPECT_EQ(app.worker().pending(), 1u);
  app.run_workers();
  EXPECT_FALSE(toggle()->has_attr("disabled"));
  EXPECT_EQ(toggle()->attr("aria-checked"), "true");
  EXPECT_TRUE(toggle()->has_class("active"));
  EXPECT_EQ(toggle()->text_content(), "In-app alerts are on");
  EXPECT_TRUE(notes->alerts_enabled.peek());
  EXPECT_TRUE(load_preference_at(folder / "tarno-chat" / "desktop-preferences.json"));
}

TEST_F(SettingsCard, AFailedSaveKeepsTheSwitchAndShowsTheError) {
  // A regular file as the configuration home makes creating "tarno-chat" below it fail whatever
  // the user's permissions, even for root.
  std::ofstream(folder / "blocker") << "a file where the folder should be";
  point_config_at(folder / "blocker");
  app.click(toggle());
  app.run_workers();
  EXPECT_EQ(toggle()->attr("aria-checked"), "false");
  EXPECT_FALSE(notes->alerts_enabled.peek());
  const auto* error = app.dom().by_role("alert");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text_content(), "The alert preference could not be saved on this computer.");
  EXPECT_TRUE(error->has_class("station-alert"));
  EXPECT_TRUE(error->has_class("refuse"));

  // The same mounted card retries with a usable folder; nothing is remounted between the two
  // clicks.
  point_config_at(folder);
  app.click(toggle());
  EXPECT_EQ(app.dom().by_role("alert"), nullptr);  // cleared as the retry starts
  app.run_workers();
  EXPECT_EQ(toggle()->attr("aria-checked"), "true");
}

}  // namespace settings_card_test
}  // namespace tarno::desktop::notifications
