/*
 * Runs the real tunnel client on a second thread while the test plays the service and the owner. A
 * test calls start on the fixture, then takes each connection, reconnects included, with next_link
 * or greeted_link and speaks the service's side through it. The policy mirror and the scripted
 * approvals are shared by both threads, and tests watch them, the log and the end of the run by
 * polling with a time limit. Destroying a RunnerThread cancels and joins the run, so it has to be
 * destroyed before the fixture whose service it talks to.
 */
#pragma once

// The runner tunnel (protocol 1) on its own thread against the local service, with the
// service's side of the link, a scripted owner, a credential store that can be made to fail,
// and the tunnel's log events as the test sees them.

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "chat_runner/lib/file_token_store.hpp"
#include "chat_runner/lib/runner_config.hpp"
#include "chat_runner/policy/approval_sink.hpp"
#include "chat_runner/policy/policy_mirror.hpp"
#include "chat_runner/tunnel/run.hpp"
#include "chat_runner/tunnel/tunnel_log.hpp"
#include "runtime/runtime.hpp"
#include "temp_folder.hpp"
#include "test_service/runner_link.hpp"
#include "test_service/service.hpp"

namespace tarno::chat_runner::testing::runner {

using namespace std::chrono_literals;

// Polls `done` every 10 ms until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  // The steady clock keeps the limit right when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so a limit of 0ms still checks it once, and a
  // condition that came true during the last sleep still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Collects the tunnel's log events while it lives.
class LogCapture {
 public:
  // The buffer keeps the latest 4096 events. Beyond that the oldest are dropped and no longer
  // counted.
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)) {
    // The pattern is set on this sink alone, so the logger's other sinks keep their own format.
    sink_->set_pattern("%l %v");
    auto logger = tunnel::tunnel_logger();
    // The logger discards events below its level before they reach a sink, so debug events need
    // this. The level stays at debug after the capture is gone.
    logger->set_level(spdlog::level::debug);
    // spdlog does not lock a logger's sink list. Create the capture before the tunnel thread
    // starts and let it outlive that thread.
    logger->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = tunnel::tunnel_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  // Events "{level} {message}" that start with `event`, e.g. "info chat runner connected".
  std::size_t count(std::string_view event) const {
    // Matching by prefix lets a test leave out trailing details, and it copes with the line ending
    // that spdlog adds to each formatted event.
    std::size_t n = 0;
    for (const auto& line : sink_->last_formatted())
      if (line.starts_with(event)) ++n;
    return n;
  }
  // Counts from the creation of the capture, not from this call: to wait for a second connection,
  // pass 2 for `times`.
  bool wait_for(std::string_view event, std::size_t times = 1,
                std::chrono::milliseconds limit = 10s) const {
    return eventually([&] { return count(event) >= times; }, limit);
  }
  std::vector<std::string> lines() const { return sink_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// The person at the Station: answers every confirmation alike and remembers the prompts.
class ScriptedApprovals final : public policy::ApprovalSink {
 public:
  explicit ScriptedApprovals(bool answer) : answer_(answer) {}
  void set_answer(bool answer) { answer_ = answer; }
  // Runs on the tunnel's side while the test may be reading the prompts, hence the lock. The
  // method is const in the interface, so the record it appends to is mutable.
  bool locally_confirm(std::string_view tool, std::string_view summary) const override {
    std::lock_guard lock(mutex_);
    asked_.emplace_back(std::string(tool), std::string(summary));
    return answer_;
  }
  // Returns a copy, so the caller can inspect it without holding the lock.
  std::vector<std::pair<std::string, std::string>> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::atomic<bool> answer_;
  mutable std::mutex mutex_;
  mutable std::vector<std::pair<std::string, std::string>> asked_;
};

// Credentials as files, with the runner token's store and load made to fail on demand.
class FlakyTokenStore final : public RunnerTokenStore {
 public:
  explicit FlakyTokenStore(std::filesystem::path path) : files_(std::move(path)) {}

  mutable std::atomic<int> failing_stores = 0;  // the next this many stores fail
  std::atomic<bool> failing_loads = false;
  mutable std::atomic<int> stores = 0;  // attempts, failed ones included

  std::expected<std::optional<std::string>, RunnerError> load() const override {
    // An error, unlike an empty optional, which stands for a store that holds no token.
    if (failing_loads) return std::unexpected(RunnerError{"credential store is locked"});
    return files_.load();
  }
  std::expected<void, RunnerError> store(std::string_view token) const override {
    // Counted before the failure check. With failing_stores at 1, the first call fails and leaves
    // it at 0, the second writes the file, and stores reads 2.
    ++stores;
    if (failing_stores > 0) {
      --failing_stores;
      return std::unexpected(RunnerError{"credential store refused the write"});
    }
    return files_.store(token);
  }
  // This and the methods below pass straight through to the files, so the failure switches affect
  // the runner token alone.
  std::expected<std::optional<CredentialKey>, RunnerError> load_device_key() const override {
    return files_.load_device_key();
  }
  std::expected<void, RunnerError> store_device_key(const CredentialKey& key) const override {
    return files_.store_device_key(key);
  }
  std::expected<std::optional<CredentialKey>, RunnerError> load_local_data_key() const override {
    return files_.load_local_data_key();
  }
  std::expected<void, RunnerError> store_local_data_key(const CredentialKey& key) const override {
    return files_.store_local_data_key(key);
  }
  std::expected<std::optional<CredentialKey>, RunnerError> load_recovery_vault_key()
      const override {
    return files_.load_recovery_vault_key();
  }
  std::expected<void, RunnerError> store_recovery_vault_key(
      const CredentialKey& key) const override {
    return files_.store_recovery_vault_key(key);
  }
  std::expected<std::optional<core::StationId>, RunnerError> load_station_id() const override {
    return files_.load_station_id();
  }
  std::expected<void, RunnerError> store_station_id(const core::StationId& id) const override {
    return files_.store_station_id(id);
  }

 private:
  FileTokenStore files_;
};

// tunnel::run_protocol_v1 (the runtime entry's protocol-1 branch) on its own thread and
// runtime.
class RunnerThread {
 public:
  RunnerThread(RunnerConfig config, std::shared_ptr<policy::PolicyMirror> policy,
               std::shared_ptr<const policy::ApprovalSink> approvals,
               tunnel::TunnelSettings settings) {
    // Started in the constructor body, when the members the lambda reaches through `this` already
    // exist. The captured pointer also means the object must stay at its address, which is why the
    // fixture hands it out in a unique_ptr.
    thread_ = std::thread([this, config = std::move(config), policy = std::move(policy),
                           approvals = std::move(approvals), settings]() mutable {
      runtime::Runtime runtime(2);
      result_ = runtime.block_on(tunnel::run_protocol_v1(std::move(config), std::move(policy),
                                                         std::move(approvals), cancel_, settings));
      // Set after result_ is written, so a thread that sees done_ as true can read the finished
      // result.
      done_ = true;
    });
  }
  ~RunnerThread() {
    // Cancelling comes first, because the join would otherwise wait for a tunnel that keeps
    // reconnecting. The thread is no longer joinable if result() has already joined it.
    cancel_.cancel();
    if (thread_.joinable()) thread_.join();
  }

  void cancel() { cancel_.cancel(); }
  bool wait_done(std::chrono::milliseconds limit = 10s) {
    return eventually([&] { return done_.load(); }, limit);
  }
  // Once done.
  const std::optional<std::expected<void, RunnerError>>& result() {
    // Call this after wait_done has returned true. Earlier, it does not wait, and the optional may
    // still be empty.
    if (done_ && thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  runtime::CancellationToken cancel_;
  std::optional<std::expected<void, RunnerError>> result_;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

inline const std::string kRunnerId = "6f1c2a9e-4b7d-4c3e-9a51-2d8e7f604b11";

struct RunnerFixture {
  // If the service cannot start, value() throws and the fixture is not built.
  std::unique_ptr<test_service::Service> service = test_service::Service::start().value();
  // The token file lives in `state`, apart from `root`, the workspace the tools work in.
  TempFolder state, root;
  // Copied when start is called, so a test has to change it before that.
  tunnel::TunnelSettings settings = fast_settings();
  std::shared_ptr<ScriptedApprovals> approvals = std::make_shared<ScriptedApprovals>(false);
  // Null until start is called. Each start replaces it with a new mirror.
  std::shared_ptr<policy::PolicyMirror> policy;

  static tunnel::TunnelSettings fast_settings() {
    tunnel::TunnelSettings out;
    out.first_answer_limit = 3s;
    // Far longer than the default 10 s waits, so a heartbeat does not disturb tests that expect
    // silence on the link.
    out.heartbeat_period = 300s;  // tests that want heartbeats shorten it
    return out;
  }

  std::filesystem::path token_path() const { return state / "runner-token"; }

  RunnerConfig config(std::optional<std::string> install_token = "install-1") const {
    RunnerConfig out;
    // The port is read from the running service, so the configuration can only be built once that
    // is up.
    out.tunnel_url = "ws://127.0.0.1:" + std::to_string(service->port()) + "/chat/runners/connect";
    out.state_path = token_path();
    out.install_token = std::move(install_token);
    out.workspace_roots = {root.path()};
    out.allowed_tools = {"fs.read", "fs.list", "fs.glob", "fs.write", "shell.exec"};
    out.platform = "linux";
    return out;
  }

  // Starts the tunnel with the entry's policy mirror over the configuration's roots and tools.
  std::unique_ptr<RunnerThread> start(RunnerConfig config) {
    // Has to come before the configuration is moved away on the next statement. The fixture keeps
    // its own pointer to the mirror, so tests can watch the updates the tunnel makes.
    policy = std::make_shared<policy::PolicyMirror>(config.workspace_roots, config.allowed_tools);
    return std::make_unique<RunnerThread>(std::move(config), policy, approvals, settings);
  }

  test_service::RunnerLink next_link(std::chrono::milliseconds wait = 10s) {
    auto peer = service->sockets().accept_next(wait);
    // Without a peer there is no link to return, so this throws instead of recording a failure.
    if (!peer) throw std::runtime_error("the Station did not connect");
    return test_service::RunnerLink(std::move(peer));
  }

  // A connection whose hello was answered with hello_ok.
  test_service::RunnerLink greeted_link() {
    auto link = next_link();
    auto hello = link.hello();
    // Records the failure but still answers, so the test goes on and can report more.
    if (!hello) ADD_FAILURE() << hello.error();
    // Hands over a runner id and no runner token, even when the configuration has an install
    // token. A test that needs a registration takes next_link and answers the hello itself.
    link.hello_ok(kRunnerId);
    return link;
  }
};

}  // namespace tarno::chat_runner::testing::runner
