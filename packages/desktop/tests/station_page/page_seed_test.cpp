// The Station page's first values from the stored configuration.

#include "desktop/station_page/page_seed.hpp"

#include <gtest/gtest.h>

#include "station/runner/pairing.hpp"

namespace tarno::desktop::station_page {
namespace page_seed_test {

using D = AvailabilityWeekday;
using station::LocalAvailability;

// Checks how a stored station::LocalConfig becomes the form's starting values. page_seed turns the
// configuration into plain values, and make_cells turns those into the cells that the page edits,
// read here with peek(). The first test sends several kinds of availability through page_seed
// alone and compares the schedule fields. The second runs both functions, once on the default
// configuration and once on one with two Chambers, where the first Chamber fills the form.
TEST(PageSeed, AvailabilityCells) {
  struct Case {
    std::string_view what;
    LocalAvailability availability;
    bool scheduled;
    std::string zone;
    std::vector<D> days;
    std::string start;
    std::string end;
    bool managed;
  };
  // These days, with 09:00 and 17:00, fill the form when the configuration has no window to read.
  // The zone is handled apart: "no windows" keeps its stored Asia/Tokyo, while the unscheduled
  // rows get UTC.
  const std::vector<D> weekdays{D::Monday, D::Tuesday, D::Wednesday, D::Thursday, D::Friday};
  // A window is a day, a start minute and a length in minutes. 1320 is 22:00, and 1320 + 240 =
  // 1560 wraps past 1440 to 120, hence 02:00. The form has one start and one end, so the first
  // window supplies both; Wednesday's 480 and 60 add just the day.
  const Case cases[] = {
      {"windows",
       LocalAvailability{LocalAvailability::Scheduled{
           "Europe/Amsterdam", {{D::Monday, 1320, 240}, {D::Wednesday, 480, 60}}}},
       true,
       "Europe/Amsterdam",
       {D::Monday, D::Wednesday},
       "22:00",
       "02:00",
       false},
      {"repeats kept",
       LocalAvailability{
           LocalAvailability::Scheduled{"UTC", {{D::Friday, 90, 30}, {D::Friday, 600, 30}}}},
       true,
       "UTC",
       {D::Friday, D::Friday},
       "01:30",
       "02:00",
       false},
      {"no windows", LocalAvailability{LocalAvailability::Scheduled{"Asia/Tokyo", {}}}, true,
       "Asia/Tokyo", weekdays, "09:00", "17:00", false},
      {"app open", LocalAvailability{LocalAvailability::AppOpen{}}, false, "UTC", weekdays, "09:00",
       "17:00", false},
      {"managed", LocalAvailability{LocalAvailability::ManagedService{}}, false, "UTC", weekdays,
       "09:00", "17:00", true},
  };
  for (const auto& c : cases) {
    station::LocalConfig config;
    config.availability = c.availability;
    const auto seed = page_seed(config);
    EXPECT_EQ(seed.schedule_enabled, c.scheduled) << c.what;
    EXPECT_EQ(seed.schedule_timezone, c.zone) << c.what;
    EXPECT_EQ(seed.schedule_days, c.days) << c.what;
    EXPECT_EQ(seed.schedule_start, c.start) << c.what;
    EXPECT_EQ(seed.schedule_end, c.end) << c.what;
    EXPECT_EQ(seed.managed_service_chosen, c.managed) << c.what;
  }
}

TEST(PageSeed, TheFormHoldsTheFirstChamber) {
  const auto blank = make_cells(page_seed(station::LocalConfig::defaults()));
  EXPECT_EQ(blank.station_name.peek(), station::default_runner_name());
  EXPECT_EQ(blank.capabilities(), CapabilityFlags{});
  EXPECT_EQ(blank.local_model_endpoint.peek(), "http://127.0.0.1:11434/");
  EXPECT_EQ(blank.local_model_id.peek(), "");
  EXPECT_EQ(blank.local_model_context.peek(), "32768");
  EXPECT_EQ(blank.local_model_output.peek(), "4096");
  EXPECT_EQ(blank.pinned_local_model.peek(), std::nullopt);
  EXPECT_EQ(blank.data_egress.peek(), core::DataEgressMode::Standard);
  EXPECT_FALSE(blank.chamber_id.peek().is_nil());

  station::LocalConfig config;
  config.station_name = "Studio";
  station::LocalChamber first;
  first.id = core::ChamberId::new_v4();
  first.name = "Docs";
  first.workspace_roots = {"/a", "/b"};
  first.capabilities = {"filesystem.write", "computer.observe"};
  first.application_scope = {"a.app", "b.app"};
  first.browser_origins = {"https://x.example", "https://y.example"};
  first.data_egress = core::DataEgressMode::LocalFirst;
  first.local_model = station::LocalModelConfig{"http://127.0.0.1:1/", "m", "d", 8192, 1024};
  // The copy differs from first in its id alone, so the chamber_id check is what tells which of
  // the two filled the form.
  station::LocalChamber second = first;
  second.id = core::ChamberId::new_v4();
  config.chambers = {first, second};
  const auto cells = make_cells(page_seed(config));
  EXPECT_EQ(cells.station_name.peek(), "Studio");
  EXPECT_EQ(cells.chamber_id.peek(), first.id);
  EXPECT_TRUE(cells.group_roots.peek());
  EXPECT_EQ(cells.saved_chambers.peek().size(), 2u);
  EXPECT_EQ(cells.capabilities(), (CapabilityFlags{.write = true, .observe = true}));
  EXPECT_EQ(cells.application_scope_text.peek(), "a.app\nb.app");
  EXPECT_EQ(cells.browser_origins_text.peek(), "https://x.example\nhttps://y.example");
  // The origins arrive twice: joined by newlines as editable text, and here still as the stored
  // list.
  EXPECT_EQ(cells.confirmed_browser_origins.peek(), first.browser_origins);
  EXPECT_EQ(cells.local_model_context.peek(), "8192");
  EXPECT_EQ(cells.local_model_output.peek(), "1024");
  // The stored model counts as already pinned. confirm_setup refuses a form whose model no longer
  // matches the pin, for instance after the digest is edited.
  EXPECT_EQ(cells.pinned_local_model.peek(), first.local_model);
  EXPECT_EQ(cells.data_egress.peek(), core::DataEgressMode::LocalFirst);
}

}  // namespace page_seed_test
}  // namespace tarno::desktop::station_page
