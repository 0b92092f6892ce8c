// Without the accessibility helper the window tools are not ready, however the display answers.

#include "desktop/station_page/station_page_services.hpp"

#include <gtest/gtest.h>

#include "desktop/station_page/setup_form.hpp"

namespace tarno::desktop::station_page {
namespace station_page_services_test {

using chat_runner::providers::LocalCapabilityHealth;
using chat_runner::providers::LocalCapabilityStatus;

TEST(StationPageServices, WindowToolsNeedTheHelper) {
  const LocalCapabilityStatus ready{"Screen Recording and Accessibility are ready", true, 0};
  const LocalCapabilityStatus blocked{"no display", false, 2};
  const auto health = without_window_helper(LocalCapabilityHealth{ready, ready, blocked});
  EXPECT_EQ(health.browser_automation, ready);
  EXPECT_FALSE(health.window_observation.ready);
  EXPECT_EQ(health.window_observation.state_code, 1);
  EXPECT_EQ(health.window_control, blocked);  // its own reason stays
  EXPECT_EQ(capability_status(station_copy::EN, true, &health.window_observation),
            "Needs a local permission or installation fix");
}

}  // namespace station_page_services_test
}  // namespace tarno::desktop::station_page
