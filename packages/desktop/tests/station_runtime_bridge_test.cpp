// The Station runtime bridge with the station package's supervisor fixture (a scripted runtime
// and service): mounting resumes the Station, unmounting stops it, a remount resumes it again,
// a failed resume becomes Needs attention and one WARN line, and navigation changes nothing.

#include "desktop/shell/station_runtime_bridge.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>

#include "desktop/shell/app_log.hpp"
#include "desktop/station_page/supervisor_task.hpp"
#include "shell_harness.hpp"
#include "station_status_print.hpp"

namespace tarno::desktop::shell::testing {
namespace station_runtime_bridge_test {

using station::LocalChamber;
using station::StationState;
using station::testing::started_synchronised_and_restarted;
using station::testing::status_of;

// The lines the shell logged while the test ran, as "level|message".
class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back(std::string(spdlog::level::to_string_view(msg.level).data(),
                                 spdlog::level::to_string_view(msg.level).size()) +
                     "|" + std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

struct BridgeHostProps {
  Signal<bool> signed_in;
  StationBridgeServices* services;
  bool operator==(const BridgeHostProps&) const = default;
};

// The bridge alone, mounted while `signed_in` holds, as the session gate mounts it.
Node bridge_host(Scope& cx, const BridgeHostProps& p) {
  provide_context(cx, ui::console::ConsoleSession());
  provide_context(cx, *p.services);
  return p.signed_in() ? component(station_runtime_bridge) : Node();
}

class StationRuntimeBridgeTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    sink_ = std::make_shared<LineSink>();
    app_log().sinks().push_back(sink_);
    std::filesystem::create_directories(dir_ / "work");
    config_.enabled = true;
    config_.activation_reviewed = true;
    config_.owner_user_id = "owner-1";
    config_.runner_id = core::StationId::new_v4().to_string();
    config_.chambers = {LocalChamber{.id = core::ChamberId::new_v4(),
                                     .name = "Work",
                                     .workspace_roots = {(dir_ / "work").string()},
                                     .capabilities = {"filesystem.read"}}};
  }
  void TearDown() override {
    ShellTest::TearDown();
    auto& sinks = app_log().sinks();
    std::erase(sinks, sink_);
  }

  void mount_bridge() {
    ASSERT_TRUE(station::save_config(dir_.path(), config_));
    app_.emplace(component(bridge_host, BridgeHostProps{signed_in_, &shell_.services}));
  }
  void sign_in(bool in) {
    signed_in_.set(in);
    app().settle();
  }
  std::vector<station::StationStatus> wait_for_statuses(std::size_t count) {
    EXPECT_TRUE(settle_until([&] { return log_.all().size() >= count && lifecycle_free(); }))
        << "only " << log_.all().size() << " statuses";
    return log_.all();
  }
  // What came after the first `count` statuses: a stop is Stopping (published more than once
  // as the shutdown takes the runtime) and Off (the Station thread's own, then the shutdown's),
  // ending with Off.
  bool stopped_after(std::size_t count) {
    const auto all = log_.all();
    if (all.size() <= count || all.back() != status_of(StationState::Off)) return false;
    for (std::size_t i = count; i < all.size(); ++i)
      if (all[i] != status_of(StationState::Off) &&
          all[i] != status_of(StationState::Stopping, "owner-1"))
        return false;
    return true;
  }

  station::LocalConfig config_;
  Signal<bool> signed_in_{true};
  std::shared_ptr<LineSink> sink_;
};

TEST_F(StationRuntimeBridgeTest, SignOutStopsTheStationAndARemountResumesIt) {
  mount_bridge();
  const auto resumed = started_synchronised_and_restarted("owner-1");
  EXPECT_EQ(wait_for_statuses(6), resumed);

  sign_in(false);
  EXPECT_TRUE(stopped_after(6)) << ::testing::PrintToString(log_.all());
  EXPECT_GE(reviews_->cancelled.load(), 1) << "pending reviews are refused before the join";

  // The stop left the shutting-down mark; the next mount clears it and resumes.
  const auto before = log_.all().size();
  sign_in(true);
  const auto all = wait_for_statuses(before + 6);
  EXPECT_EQ(std::vector(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), resumed);
  EXPECT_TRUE(sink_->lines().empty());
}

TEST_F(StationRuntimeBridgeTest, AFailedResumeNeedsAttentionAndLogsOneWarning) {
  service_.account_error = station::ServiceCallError{true, "session expired"};
  mount_bridge();
  ASSERT_TRUE(settle_until([&] { return !sink_->lines().empty(); }));
  EXPECT_EQ(sink_->lines(),
            std::vector<std::string>{"warning|Station resume failed; Chat remains available "
                                     "(error: account lookup failed: session expired)"});
  EXPECT_EQ(supervisor_.status().state, StationState::NeedsAttention);
  EXPECT_TRUE(executor_->runs().empty());
}

TEST_F(StationRuntimeBridgeTest, ADisabledStationStaysOffWithoutALogLine) {
  config_.enabled = false;
  mount_bridge();
  EXPECT_EQ(wait_for_statuses(1), std::vector{status_of(StationState::Off, "owner-1")});
  sign_in(false);
  EXPECT_TRUE(sink_->lines().empty());
  EXPECT_TRUE(executor_->runs().empty());
}

// Account A signs out and account B signs in while A's resume is preparing A's Station and an
// activation A asked for waits behind it. Neither ever runs A's Station in B's session (with
// B's token, B's review dialogs); B's own resume finds a Station of another account.
TEST_F(StationRuntimeBridgeTest, AStationOfTheAccountThatSignedOutNeverRunsForTheNext) {
  prepare_hold_ = std::make_shared<station::testing::Hold>();
  mount_bridge();
  prepare_hold_->wait_entered();  // A's resume: past the owner check, preparing
  station::ReviewedChamber chamber;
  chamber.id = core::ChamberId::new_v4();
  chamber.name = "Work";
  chamber.workspace_roots = {dir_ / "work"};
  chamber.capabilities = {"filesystem.read"};
  auto a_calls = shell_.services.service_calls(api::Session());
  // Asked for from A's page: made now, in A's session, and queued behind the resume.
  auto activation = station_page::run_supervisor_operation<station::StationStatus>(
      a_calls, [supervisor = supervisor_, chamber](station::StationServiceCalls& calls) {
        return supervisor.activate(calls, "A's Station", {chamber}, {}, station::LocalAvailability{},
                                   station::LocalSharingMode::OnlyMe);
      });
  a_calls.reset();

  sign_in(false);
  service_.account_identity = {"owner-2", "org-1"};  // the calls now carry B's token
  sign_in(true);
  prepare_hold_->release();

  ASSERT_TRUE(settle_until([&] { return !sink_->lines().empty() && lifecycle_free(); }));
  EXPECT_EQ(sink_->lines(),
            std::vector<std::string>{"warning|Station resume failed; Chat remains available "
                                     "(error: the enabled Station belongs to another signed-in "
                                     "account)"});
  EXPECT_TRUE(executor_->runs().empty());
  for (const auto& status : log_.all()) EXPECT_NE(status.state, StationState::On);
  EXPECT_EQ(station::load_config(dir_.path()).value(), config_);
  EXPECT_EQ(prepared_.size(), 1u);  // only A's first preparation, never finished
  sign_in(false);
  (void)activation;
}

// In the whole layout: the bridge stays mounted while the pages change.
TEST_F(StationRuntimeBridgeTest, NavigatingNeitherResumesNorStops) {
  ASSERT_TRUE(station::save_config(dir_.path(), config_));
  sign_in_and_mount();
  const auto resumed = started_synchronised_and_restarted("owner-1");
  EXPECT_EQ(wait_for_statuses(6), resumed);
  for (const auto* path : {"/chat/app/stations", "/chat/app/skills/k-1", "/chat/app/gates",
                           "/console/providers", "/"})
    navigate(path);
  EXPECT_EQ(log_.all(), resumed);
  EXPECT_TRUE(lifecycle_free());

  app().click(app().by_role("button", "Sign out"));
  EXPECT_TRUE(stopped_after(6)) << ::testing::PrintToString(log_.all());
}

}  // namespace station_runtime_bridge_test
}  // namespace tarno::desktop::shell::testing
