/*
 * Sets up both ends of a loopback tunnel for one test. TunnelFixture owns the local service and
 * the folders, and builds the config and policy that StationThread passes to station_link::run on
 * a thread of its own; the test's thread meanwhile plays the service through next_link or
 * accepted_link. A StationThread and the test meet at the cancellation token and at done_, which
 * is set after result_ and ended_at_ are written. Declare the fixture before the StationThread, so
 * that the thread is joined before the service and the folders go away.
 */
#pragma once

// A Station running the protocol-2 tunnel on its own thread against the local service, and the
// tunnel's log events as the test sees them.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "chat_runner/config/runner_config.hpp"
#include "chat_runner/policy/approval_sink.hpp"
#include "chat_runner/policy/policy_mirror.hpp"
#include "chat_runner/station_link/connect.hpp"
#include "chat_runner/station_link/run.hpp"
#include "chat_runner/station_requests/tunnel_log.hpp"
#include "log_capture.hpp"
#include "runtime/runtime.hpp"
#include "runtime_state_fixture.hpp"
#include "temp_folder.hpp"
#include "test_service/service.hpp"
#include "test_service/station_link.hpp"

namespace tarno::chat_runner::testing {

using namespace std::chrono_literals;

// The protocol-2 tunnel's events, as their bare text.
struct TunnelLogCapture : LogCapture {
  TunnelLogCapture() : LogCapture(station_requests::tunnel_logger(), "%v") {}
};

struct TunnelFixture {
  // `base`: where the Station's folders go.
  explicit TunnelFixture(const std::filesystem::path& base = std::filesystem::temp_directory_path())
      : state(base), root(base) {}

  std::unique_ptr<test_service::Service> service = test_service::Service::start().value();
  TempFolder state, root;
  station_link::TunnelSettings settings = fast_settings();

  static station_link::TunnelSettings fast_settings() {
    station_link::TunnelSettings out;
    // Below the ten seconds that the waits in this harness allow by default, so a stuck handshake
    // ends before the test gives up on it.
    out.handshake_receive_limit = 3s;
    out.heartbeat_period = 300s;  // tests that want heartbeats shorten it
    return out;
  }

  RunnerConfig config() const {
    RunnerConfig out;
    out.tunnel_url =
        "ws://127.0.0.1:" + std::to_string(service->port()) + "/chat/runners/connect";
    out.state_path = state / "runner-token";
    out.platform = "linux";
    StationV2Config v2;
    v2.config_revision = 3;
    // An accepting service must use this same id; the handshake test shows another one ending the
    // attempt as Fatal.
    v2.station_id = station_id();
    v2.pairing_credential = "pairing-secret";
    v2.chambers = {LocalChamberConfig{chamber_id(),
                                      {root.path()},
                                      {"fs.read"},
                                      core::DataEgressMode::Standard,
                                      std::nullopt,
                                      std::nullopt,
                                      std::nullopt}};
    out.station_v2 = std::move(v2);
    return out;
  }

  std::shared_ptr<policy::PolicyMirror> policy() const {
    // The same folder and the same action as the Chamber in config(); change them together.
    const std::vector<std::filesystem::path> roots = {root.path()};
    return std::make_shared<policy::PolicyMirror>(roots, std::vector<std::string>{"fs.read"});
  }

  test_service::StationLink next_link(std::chrono::milliseconds wait = 10s) {
    auto peer = service->sockets().accept_next(wait);
    if (!peer) ADD_FAILURE() << "the Station did not connect";
    return test_service::StationLink(std::move(peer));
  }

  test_service::StationLink accepted_link() {
    auto link = next_link();
    test_service::StationLink::Accept accept;
    accept.station_id = station_id().to_string();
    auto seen = link.accept(accept);
    if (!seen) ADD_FAILURE() << seen.error();
    return link;
  }
};

// station_link::run on its own thread and runtime.
class StationThread {
 public:
  // `approvals`: the owner at this computer; none refuses every review.
  StationThread(RunnerConfig config, std::shared_ptr<policy::PolicyMirror> policy,
                station_link::TunnelSettings settings,
                std::shared_ptr<const policy::ApprovalSink> approvals = nullptr) {
    if (!approvals) approvals = std::make_shared<policy::HeadlessApprovals>();
    thread_ = std::thread([this, config = std::move(config), policy = std::move(policy),
                           settings = std::move(settings),
                           approvals = std::move(approvals)]() mutable {
      runtime::Runtime runtime(2);
      result_ =
          runtime.block_on(station_link::run(std::move(config), std::move(policy),
                                             std::move(approvals), cancel_, std::move(settings)));
      // Taken as soon as run returns, so stop() measures the run and not the runtime's teardown
      // that follows.
      ended_at_ = std::chrono::steady_clock::now();
      done_ = true;
    });
  }
  ~StationThread() {
    // A test that leaves early through a failed ASSERT does not reach stop(), and destroying a
    // std::thread that is still joinable ends the program.
    cancel_.cancel();
    if (thread_.joinable()) thread_.join();
  }

  // Cancels and waits; how long the run took to return.
  std::chrono::milliseconds stop() {
    // Call this once: a second join throws. If the run had already returned 200 ms before the
    // call, the span is -200 ms, since ended_at_ then lies before `start`.
    const auto start = std::chrono::steady_clock::now();
    cancel_.cancel();
    thread_.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(ended_at_ - start);
  }
  bool wait_done(std::chrono::milliseconds limit = 10s) {
    return eventually([&] { return done_.load(); }, limit);
  }
  const std::optional<std::expected<void, RunnerError>>& result() {
    // Joins only a run that has ended, so it does not block on one still going. The optional is
    // empty until run returns; the expected inside tells how it ended, which is why tests check
    // both.
    if (thread_.joinable() && done_) thread_.join();
    return result_;
  }

 private:
  runtime::CancellationToken cancel_;
  std::optional<std::expected<void, RunnerError>> result_;
  std::chrono::steady_clock::time_point ended_at_;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

}  // namespace tarno::chat_runner::testing
