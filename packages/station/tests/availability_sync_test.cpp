/*
 * Runs the availability sync against a scripted control plane and checks what is sent, and that
 * nothing is sent when the Station id or the schedule is invalid. The scripted service records its
 * calls and the policies it is given, and the tests compare those records.
 */
#include "station/sync/availability_sync.hpp"

#include <gtest/gtest.h>

#include "async_run.hpp"
#include "json/value_tree.hpp"
#include "scripted_control_plane.hpp"

namespace tarno::station {
namespace {

using chat_runner::testing::run_async;
using testing::ScriptedControlPlane;

constexpr const char* kSyncStation = "0b7d6f1e-3f0a-4c55-9a0e-6f1d2c3b4a59";

std::expected<void, RunnerError> sync(ScriptedControlPlane& service, std::string station_id,
                                      const LocalConfig& config) {
  return run_async(synchronize_station_availability(service, std::move(station_id), config));
}

TEST(AvailabilitySync, SendsTheStoredRevisionCountingFromOne) {
  // A stored 0 is sent as 1, so 0 and 1 look alike to the service; 42 goes out unchanged.
  for (const auto& [stored, sent] :
       {std::pair<std::uint64_t, std::uint64_t>{0, 1}, {1, 1}, {42, 42}}) {
    ScriptedControlPlane service;
    LocalConfig config;
    config.availability_revision = stored;
    ASSERT_TRUE(sync(service, kSyncStation, config));
    ASSERT_EQ(service.calls,
              std::vector<std::string>{std::string("put_station_availability ") + kSyncStation});
    const auto& policy = service.policies.at(0).tree();
    EXPECT_EQ(policy.at("revision"), sent) << stored;
    EXPECT_EQ(policy.at("mode"), "app_open");
    EXPECT_EQ(policy.at("timezone"), "UTC");
    EXPECT_EQ(policy.at("station_id"), kSyncStation);
    // The raise from 0 to 1 is made only in the policy sent, not in the held configuration.
    EXPECT_EQ(config.availability_revision, stored);
  }
}

TEST(AvailabilitySync, StationIdIsSentAsHeldAndParsedIntoThePolicy) {
  ScriptedControlPlane service;
  // Upper case without hyphens: the call carries this text as it is, while the policy holds the
  // lower-case, hyphenated form.
  const std::string held = "0B7D6F1E3F0A4C559A0E6F1D2C3B4A59";
  ASSERT_TRUE(sync(service, held, LocalConfig{}));
  EXPECT_EQ(service.calls, std::vector<std::string>{"put_station_availability " + held});
  EXPECT_EQ(service.policies.at(0).tree().at("station_id"), kSyncStation);
}

TEST(AvailabilitySync, FailuresBeforeAndAtTheCall) {
  LocalConfig unscheduled;
  unscheduled.availability.value = LocalAvailability::Scheduled{"Europe/Amsterdam", {}};
  struct Case {
    std::string station_id;
    LocalConfig config;
    bool service_fails;
    std::string error_prefix;
    std::size_t requests;
  };
  // Zero requests means the refusal came before the call. One leading space is enough to make an
  // id invalid.
  const std::vector<Case> cases = {
      {"not-an-id", LocalConfig{}, false, "Station identity is invalid during availability sync",
       0},
      {" " + std::string(kSyncStation), LocalConfig{}, false,
       "Station identity is invalid during availability sync", 0},
      {kSyncStation, unscheduled, false, "invalid Station availability: ", 0},
      {kSyncStation, LocalConfig{}, true, "synchronize Station availability failed: boom", 1},
  };
  for (const auto& c : cases) {
    ScriptedControlPlane service;
    // The first call fails but is still recorded, which is why that row expects one request.
    if (c.service_fails) service.fail_call = 1;
    const auto before = c.config;
    const auto result = sync(service, c.station_id, c.config);
    ASSERT_FALSE(result) << c.station_id;
    EXPECT_TRUE(result.error().message.starts_with(c.error_prefix)) << result.error().message;
    EXPECT_EQ(service.calls.size(), c.requests) << c.error_prefix;
    EXPECT_EQ(c.config, before);
  }
}

}  // namespace
}  // namespace tarno::station
