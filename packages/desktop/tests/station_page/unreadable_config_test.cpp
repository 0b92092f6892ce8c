// A Station settings file that exists but cannot be read: the page shows the failure and the
// file's path instead of a new-Station wizard, and starts afresh only once the owner has moved
// the file aside (renamed, never deleted).

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "fake_systemctl.hpp"
#include "page_root.hpp"
#include "reactive/test_app.hpp"
#include "settle_until.hpp"
#include "station/config/config_file.hpp"
#include "station_dom.hpp"
#include "supervisor_fixture.hpp"

namespace tarno::desktop::station_page::testing {
namespace unreadable_config_test {

using namespace tarno::reactive;
namespace fs = std::filesystem;

// Mounts the whole page over a context whose configuration folder is the fixture's temporary one,
// so each test decides what the page finds there by writing files before `mount()`. The supervisor
// lambda captures `this`, and the mounted root keeps a pointer to `context_`.
class UnreadableConfigTest : public station::testing::SupervisorFixture {
 protected:
  void SetUp() override {
    context_.bridge.supervisor = [this] { return supervisor_; };
    context_.config_folder = dir_.path();
  }
  // Unmounts the page while the context and supervisor it points to are still alive.
  void TearDown() override { app_.reset(); }
  void mount() { app_.emplace(component(page_in_context, ContextRootProps{&context_})); }
  const DomNode& body() { return app_->dom().body(); }
  bool wizard() { return !find_all_by_class(body(), "station-setup").empty(); }
  // Matches by prefix because the rest of the name is chosen when the file is renamed. Directory
  // order is unspecified, so the caller checks the count before it takes an element.
  std::vector<fs::path> set_aside() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      if (entry.path().filename().string().starts_with("config.json.unreadable-"))
        found.push_back(entry.path());
    return found;
  }

  PageContext context_;
  std::optional<TestApp> app_;
};

TEST_F(UnreadableConfigTest, ShowsTheFailureAndStartsAfreshOnlyOnceTheFileIsMovedAside) {
  const auto config = station::config_path(dir_.path());
  // The text breaks off inside `true`, so the file opens and reads but does not parse, which is
  // why the alert below names the parse step.
  station::testing::write_text(config, "{ \"enabled\": tru");
  mount();
  app_->settle();

  EXPECT_FALSE(wizard());
  const auto alerts = texts_of(find_all_by_role(body(), "alert"));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(alerts[0].starts_with("The Station settings of this computer cannot be read"))
      << alerts[0];
  EXPECT_NE(alerts[0].find("parse " + config.string()), std::string::npos) << alerts[0];
  const auto paths = find_all_by_tag(body(), "code");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0]->text_content(), config.string());
  EXPECT_EQ(station::testing::read_text(config), "{ \"enabled\": tru");  // nothing touched

  app_->click(app_->by_role("button", "Move the file aside and start afresh"));
  ASSERT_TRUE(desktop::testing::settle_until(*app_, [&] { return wizard(); }));
  EXPECT_FALSE(fs::exists(config));
  const auto kept = set_aside();
  ASSERT_EQ(kept.size(), 1u);
  // One renamed file with the same truncated text shows that the content was kept as it was, not
  // repaired or rewritten.
  EXPECT_EQ(station::testing::read_text(kept[0]), "{ \"enabled\": tru");
  EXPECT_TRUE(find_all_by_role(body(), "alert").empty());
}

}  // namespace unreadable_config_test
}  // namespace tarno::desktop::station_page::testing
