/*
 * Builds protocol-2 runtime states from local configurations and checks, message by message, which
 * ones are accepted and which cloud updates they then take. Refusals are compared as text, so an
 * edited error message fails here. A runtime starts from its local configuration, must be given a
 * full snapshot before a delta, and after that moves only to higher revisions. The tests
 * repeatedly try refused updates first and a good one afterwards on the same runtime, which also
 * shows that a refusal changed nothing.
 */
#include <gtest/gtest.h>

#include <functional>

#include "async_run.hpp"
#include "chat_runner/providers/local_model_policy.hpp"
#include "fixture_values.hpp"
#include "runtime_state_fixture.hpp"

namespace tarno::chat_runner::station_state {
namespace {

using core::AvailabilityMode;
using testing::cloud_chamber;
using testing::snapshot;

// Reduces a result to one comparable string: "ok" for success, otherwise the error message. The
// value itself is dropped, which lets the same helper serve creation and both kinds of update.
template <class T>
std::string state_verdict(const std::expected<T, RunnerError>& result) {
  return result ? std::string("ok") : result.error().message;
}

class RuntimeStateTest : public ::testing::Test {
 protected:
  // Each call edits its own copy of the fixture's configuration, so one case cannot leak into the
  // next. The runtime it builds is gone by the time the verdict returns; tests that need a live
  // one call fixture.create themselves.
  std::string create(const std::function<void(StationV2Config&)>& change) const {
    auto config = fixture.config();
    change(config);
    return state_verdict(fixture.create(config));
  }
  testing::RuntimeFixture fixture;
};

TEST_F(RuntimeStateTest, ConstructionRefusals) {
  // The cases below dereference this policy through lambdas that capture it by reference, so it
  // must hold a value and outlive the table.
  const auto model = providers::LocalModelPolicy::ollama(
      "http://127.0.0.1:11434/", "m", core::fixture_values::hash_of("m"), 4096, 64);
  ASSERT_TRUE(model.has_value());
  using C = StationV2Config;
  struct Case {
    std::string name;
    std::function<void(C&)> change;
    // Either "ok", the exact error message, or "fail", which accepts any refusal whatever its
    // wording.
    std::string expected;
  };
  // The unchanged first row shows that the base configuration is accepted, so a later refusal
  // comes from that row's own change. The row without a Station id also depends on the token store
  // holding none: the next test makes the same reset but stores an id first, and creation
  // succeeds.
  const Case cases[] = {
      {"valid", [](C&) {}, "ok"},
      {"no Station id", [](C& c) { c.station_id.reset(); },
       "protocol v2 needs a paired Station identity"},
      {"revision 0", [](C& c) { c.config_revision = 0; },
       "Station config revision must be positive"},
      {"no root", [](C& c) { c.chambers[0].roots.clear(); },
       "a protocol-v2 Chamber must have at least one local root"},
      {"duplicate", [](C& c) { c.chambers.push_back(c.chambers[0]); },
       "duplicate local Chamber ID"},
      {"browser tool", [](C& c) { c.chambers[0].allowed_tools.push_back("browser.open"); },
       "invalid provider configuration: browser tools require owner-reviewed allowed origins"},
      {"model tool without policy",
       [](C& c) { c.chambers[0].allowed_tools.push_back("model.local.complete"); },
       "local model tools require an owner-reviewed loopback model policy"},
      {"model policy without the exact tool",
       [&](C& c) {
         // A near match is not enough: "model.local" does not count as "model.local.complete", so
         // the policy is left without its tool.
         c.chambers[0].allowed_tools.push_back("model.local");
         c.chambers[0].local_model = *model;
       },
       "local model policy requires the exact local model tool"},
      {"model tool and policy",
       [&](C& c) {
         // Tool and policy are each refused alone and accepted only as a pair.
         c.chambers[0].allowed_tools.push_back("model.local.complete");
         c.chambers[0].local_model = *model;
       },
       "ok"},
      {"availability of another Station",
       [](C& c) { c.availability = default_availability(core::StationId::new_v4(), 1); },
       "local availability policy belongs to another Station"},
      {"invalid availability",
       [](C& c) {
         // Starts from a default made for this very Station, so the ownership rule is met and the
         // blank timezone is the only thing left to refuse.
         c.availability = default_availability(*c.station_id, 1);
         c.availability->timezone = " ";
       },
       "fail"},
  };
  for (const auto& c : cases) {
    const auto got = create(c.change);
    if (c.expected == "fail")
      EXPECT_NE(got, "ok") << c.name;
    else
      EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(RuntimeStateTest, StationIdDefaultsAndLocalHalf) {
  auto config = fixture.config();
  config.station_id.reset();
  const auto stored = core::StationId::new_v4();
  ASSERT_TRUE(fixture.store.store_station_id(stored));
  config.owner_user_id = core::Uuid::new_v4();
  // A configuration with no Chambers at all is accepted, whereas a Chamber that is listed without
  // a root is refused.
  config.chambers.clear();
  auto runtime = fixture.create(config).value();
  EXPECT_EQ(runtime->station_id(), stored);
  EXPECT_EQ(runtime->owner(), config.owner_user_id);
  // The configuration sets no availability, so these are the defaults, tied to the id taken from
  // the store rather than to one from the configuration.
  const auto& availability = runtime->local_availability();
  EXPECT_EQ(availability.mode, AvailabilityMode::AppOpen);
  EXPECT_EQ(availability.timezone, "UTC");
  EXPECT_EQ(availability.max_clock_skew_ms, 30'000u);
  EXPECT_EQ(availability.revision, 1u);
  EXPECT_EQ(availability.station_id, stored);

  auto named = fixture.config();  // the configuration's id wins over the stored one
  auto with_chamber = fixture.create(named).value();
  EXPECT_EQ(with_chamber->station_id(), testing::station_id());
  EXPECT_TRUE(with_chamber->has_chamber(testing::chamber_id()));
  EXPECT_FALSE(with_chamber->has_chamber(core::ChamberId::new_v4()));
  EXPECT_EQ(with_chamber->recovery_workspaces().size(), 1u);
  EXPECT_EQ(with_chamber->config_revision(), 1u);
}

TEST_F(RuntimeStateTest, SnapshotsOnlyMoveForward) {
  auto config = fixture.config();
  // The local revision is the floor for the service's snapshots: with 3 here, revision 2 is stale
  // even though no snapshot has been installed yet, while 3 itself is accepted.
  config.config_revision = 3;
  auto runtime = fixture.create(config).value();
  EXPECT_EQ(state_verdict(runtime->apply_config_snapshot(snapshot(2))),
            "config snapshot revision is stale");
  EXPECT_FALSE(runtime->cloud_config());
  auto zero_policy = snapshot(3);
  zero_policy.policy_revision = 0;
  EXPECT_EQ(state_verdict(runtime->apply_config_snapshot(zero_policy)),
            "policy revision must be positive");
  // Revision 0 is also below 3, yet the message is the one about being positive, so that check has
  // to come before the staleness check.
  EXPECT_EQ(state_verdict(runtime->apply_config_snapshot(snapshot(0))),
            "config revision must be positive");
  ASSERT_EQ(state_verdict(runtime->apply_config_snapshot(snapshot(3))), "ok");
  EXPECT_EQ(state_verdict(runtime->apply_config_snapshot(snapshot(3))), "ok");  // identical re-send

  const std::string unchanged = "config snapshot changed without advancing its revision";
  auto chamber = cloud_chamber();
  chamber.name = "Renamed";
  auto policy = snapshot(3);
  policy.policy = json::parse(R"({"shell_mode":"allowlist"})").value();
  auto policy_revision = snapshot(3);
  policy_revision.policy_revision = 2;
  auto availability = snapshot(3);
  availability.availability = runtime->local_availability();
  // A revision number stands for one exact content. Each entry keeps revision 3 and differs from
  // the installed snapshot in a single respect. The availability entry equals the local policy, so
  // it is refused for the change alone and not for a mismatch.
  const std::pair<core::ConfigSnapshot, std::string> same_revision[] = {
      {snapshot(3, {chamber}), unchanged}, {snapshot(3, {}), unchanged}, {policy, unchanged},
      {policy_revision, unchanged},        {availability, unchanged},
  };
  for (const auto& [s, expected] : same_revision)
    EXPECT_EQ(state_verdict(runtime->apply_config_snapshot(s)), expected);
  EXPECT_EQ(runtime->cloud_config()->chambers.at(testing::chamber_id()), cloud_chamber());

  auto foreign = cloud_chamber();
  foreign.station_id = core::StationId::new_v4();
  auto invalid = cloud_chamber();
  invalid.name = "";
  // These carry revision 4, which is new, so neither staleness nor the same-revision rule can be
  // what refuses them. The last expected text is taken from the core's own error, which must come
  // through unaltered.
  const std::pair<core::ConfigSnapshot, std::string> refused[] = {
      {snapshot(4, {foreign}), "config snapshot contains a Chamber for another Station"},
      {snapshot(4, {cloud_chamber(), cloud_chamber()}),
       "config snapshot contains duplicate Chamber IDs"},
      {snapshot(4, {invalid}), core::DomainError::empty_field("chamber_name").message()},
  };
  for (const auto& [s, expected] : refused)
    EXPECT_EQ(state_verdict(runtime->apply_config_snapshot(s)), expected);
  // Refused snapshots do not use up their number: the runtime is still at 3, and a good snapshot
  // numbered 4 is accepted next.
  EXPECT_EQ(runtime->config_revision(), 3u);
  ASSERT_EQ(state_verdict(runtime->apply_config_snapshot(snapshot(4, {chamber}))), "ok");
  EXPECT_EQ(runtime->config_revision(), 4u);
}

TEST_F(RuntimeStateTest, AvailabilityCommitments) {
  auto config = fixture.config();
  config.availability = default_availability(testing::station_id(), 1);
  // The default mode, AppOpen, needs no commitment, as the other tests show by applying snapshots
  // without availability. This mode does need one.
  config.availability->mode = AvailabilityMode::StartAtLogin;
  auto runtime = fixture.create(config).value();
  EXPECT_EQ(state_verdict(runtime->apply_config_snapshot(snapshot(1))),
            "scheduled or background availability requires a cloud policy commitment");
  auto other = snapshot(1);
  other.availability = *config.availability;
  other.availability->revision = 2;
  EXPECT_EQ(state_verdict(runtime->apply_config_snapshot(other)),
            "cloud availability does not match the owner-reviewed local policy");
  // Copied afresh before each change, so that only one field differs from the local policy at a
  // time.
  other.availability = *config.availability;
  other.availability->station_id = core::StationId::new_v4();
  EXPECT_EQ(state_verdict(runtime->apply_config_snapshot(other)),
            "config snapshot contains availability for another Station");
  other.availability = *config.availability;
  ASSERT_EQ(state_verdict(runtime->apply_config_snapshot(other)), "ok");
}

TEST_F(RuntimeStateTest, DeltasApplyWholeOrNotAtAll) {
  auto runtime = fixture.create(fixture.config()).value();
  const auto delta = [](std::uint64_t base, std::uint64_t next,
                        std::vector<core::ConfigOperation> operations) {
    return core::ConfigDelta{base, next, std::move(operations)};
  };
  const core::ConfigOperation remove = core::RemoveChamber{testing::chamber_id()};
  EXPECT_EQ(state_verdict(runtime->apply_config_delta(delta(1, 2, {remove}))),
            "config delta arrived before a full snapshot");
  ASSERT_TRUE(runtime->apply_config_snapshot(snapshot(1)));
  // A copy to compare with after the refusals.
  const auto installed = runtime->cloud_config();

  auto renamed = cloud_chamber();
  renamed.name = "Renamed";
  auto foreign = cloud_chamber();
  foreign.station_id = core::StationId::new_v4();
  const core::ConfigOperation upsert = core::Box<core::Chamber>(renamed);
  const core::ConfigOperation policy = core::SetPolicy{2, json::parse("{}").value()};
  // Policy revision 1 equals the installed one, so a policy has to advance, not merely avoid going
  // back.
  const core::ConfigOperation stale_policy = core::SetPolicy{1, json::parse("{}").value()};
  const core::ConfigOperation availability = core::SetAvailability{runtime->local_availability()};
  auto other_availability = runtime->local_availability();
  other_availability.timezone = "Europe/Paris";
  // All are tried against installed revision 1. Several pair operations that are acceptable
  // singly: the upsert and the removal both succeed further down, but not together on one Chamber.
  const std::pair<core::ConfigDelta, std::string> refused[] = {
      {delta(1, 1, {remove}), "config delta must advance its revision"},
      {delta(1, 2, {}), "config delta must contain at least one operation"},
      {delta(2, 3, {remove}), "config delta base revision does not match the installed snapshot"},
      {delta(1, 2, {upsert, remove}), "config delta targets one Chamber more than once"},
      {delta(1, 2, {core::RemoveChamber{core::ChamberId::new_v4()}}),
       "config delta removes an unknown Chamber"},
      {delta(1, 2, {core::Box<core::Chamber>(foreign)}),
       "config delta contains a Chamber for another Station"},
      {delta(1, 2, {policy, policy}), "config delta replaces policy more than once"},
      {delta(1, 2, {stale_policy}), "config delta policy revision is stale"},
      {delta(1, 2, {availability, availability}),
       "config delta replaces availability more than once"},
      {delta(1, 2, {core::SetAvailability{other_availability}}),
       "cloud availability does not match the owner-reviewed local policy"},
  };
  for (const auto& [d, expected] : refused)
    EXPECT_EQ(state_verdict(runtime->apply_config_delta(d)), expected);
  EXPECT_EQ(runtime->cloud_config(), installed);
  EXPECT_EQ(runtime->config_revision(), 1u);

  // The next revision may skip numbers, here from 1 to 5; only the base has to equal the installed
  // revision.
  ASSERT_EQ(state_verdict(runtime->apply_config_delta(delta(1, 5, {upsert, policy, availability}))),
            "ok");
  const auto applied = runtime->cloud_config().value();
  EXPECT_EQ(applied.config_revision, 5u);
  EXPECT_EQ(applied.policy_revision, 2u);
  EXPECT_EQ(applied.chambers.at(testing::chamber_id()).name, "Renamed");
  EXPECT_EQ(applied.availability, runtime->local_availability());
  EXPECT_EQ(runtime->config_revision(), 5u);
  // Snapshots and deltas share one revision line, so the delta's 5 makes a snapshot numbered 4
  // stale.
  EXPECT_EQ(state_verdict(runtime->apply_config_snapshot(snapshot(4))),
            "config snapshot revision is stale");
  ASSERT_EQ(state_verdict(runtime->apply_config_delta(delta(5, 6, {remove}))), "ok");
  EXPECT_TRUE(runtime->cloud_config()->chambers.empty());
}

TEST_F(RuntimeStateTest, ToolInventoryOverTheChambers) {
  auto config = fixture.config();
  // Same root and settings as the first Chamber, but its own id and only "fs.read".
  auto second = config.chambers[0];
  second.id = core::ChamberId::new_v4();
  second.allowed_tools = {"fs.read"};
  config.chambers.push_back(second);
  auto runtime = fixture.create(config).value();
  const runtime::CancellationToken never;
  const auto tools = testing::run_async(runtime->station_tool_descriptors(never));
  ASSERT_TRUE(tools.has_value()) << tools.error().message;
  std::vector<std::string> names;
  for (const auto& tool : *tools) names.push_back(tool.name);
  // The inventory is the union over both Chambers: "fs.read" is allowed in each but listed once.
  // No snapshot has been applied, so the local configuration alone is enough for it.
  EXPECT_EQ(names, (std::vector<std::string>{"fs.read", "fs.write", "shell.exec"}));
  const auto states = testing::run_async(runtime->station_permission_states(never));
  EXPECT_EQ(states.at(core::Capability::FilesystemRead), core::PermissionState::Granted);
  EXPECT_TRUE(states.contains(core::Capability::ProcessExecHost));
}

}  // namespace
}  // namespace tarno::chat_runner::station_state
