// The earliest-start script in the real web view, in a time zone with daylight saving (the
// CTest entry runs this process with TZ=Europe/Paris): a time skipped by the spring change is
// missing, one repeated by the autumn change is ambiguous, an ordinary one resolves to its
// instant with the zone's name.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/platform/main_loop.hpp"
#include "desktop/platform/window.hpp"
#include "page_script.hpp"
#include "reactive/reactive.hpp"
#include "reactive/root.hpp"
#include "ui/chat/composer/earliest_start.hpp"
#include "window_fixture.hpp"

namespace tarno::desktop::platform {
namespace earliest_start_window_test {

using json = nlohmann::json;
constexpr auto limit = std::chrono::seconds(60);

struct ProbeProps {
  reactive::Scope** scope;
  bool operator==(const ProbeProps&) const = default;
};

reactive::Node probe(reactive::Scope& cx, const ProbeProps& p) {
  *p.scope = &cx;
  return reactive::h("main").child("earliest start");
}

class EarliestStartWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    if (std::getenv("TZ") == nullptr || std::string(std::getenv("TZ")) != "Europe/Paris")
      GTEST_SKIP() << "runs in its own CTest entry with TZ=Europe/Paris";
    auto opened =
        open_page(app_window_config(), root_, reactive::component(probe, ProbeProps{&scope_}),
                  limit, [&] { return scope_ != nullptr; });
    ASSERT_TRUE(opened) << opened.error();
    window_ = std::move(*opened);
  }
  void TearDown() override {
    root_.reset();
    window_.reset();
  }
  json resolve(const std::string& local) {
    return eval_json_in_app(*scope_, std::string(ui::chat::kEarliestStartScript),
                            json(local).dump(), limit);
  }

  TempHome home_;
  std::unique_ptr<Window> window_;
  std::optional<reactive::Root> root_;
  reactive::Scope* scope_ = nullptr;
};

TEST_F(EarliestStartWindowTest, DaylightSavingGapsAndRepeatsAreRefused) {
  // 29 March 2026: 02:00 becomes 03:00; 25 October 2026: 03:00 becomes 02:00 again.
  EXPECT_EQ(resolve("2026-03-29T02:30"), json({{"error", "missing"}}));
  EXPECT_EQ(resolve("2026-10-25T02:30"), json({{"error", "ambiguous"}}));
  EXPECT_EQ(resolve("2026-02-30T10:00"), json({{"error", "missing"}}));
  EXPECT_EQ(resolve("2026-06-01T10:00:00"), json({{"error", "invalid"}}));
  EXPECT_EQ(resolve("2026-06-01T10"), json({{"error", "invalid"}}));
  // 10:00 in Paris summer time is 08:00 UTC.
  EXPECT_EQ(resolve("2026-06-01T10:00"), json({{"ok", 1780300800000}, {"zone", "Europe/Paris"}}));
}

}  // namespace earliest_start_window_test
}  // namespace tarno::desktop::platform
