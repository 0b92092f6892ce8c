#pragma once

// The runner tunnel (protocol 1) on its own thread against the local service, with the
// service's side of the link, a scripted owner, a credential store that can be made to fail,
// and the tunnel's log events as the test sees them.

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

#include "chat_runner/config/runner_config.hpp"
#include "chat_runner/entry/run_until_cancelled.hpp"
#include "chat_runner/policy/approval_sink.hpp"
#include "chat_runner/policy/policy_mirror.hpp"
#include "chat_runner/runner_link/run.hpp"
#include "chat_runner/runner_link/tunnel_log.hpp"
#include "forwarding_token_store.hpp"
#include "log_capture.hpp"
#include "runtime/runtime.hpp"
#include "temp_folder.hpp"
#include "test_service/runner_link.hpp"
#include "test_service/service.hpp"

namespace tarno::chat_runner::testing::runner {

using namespace std::chrono_literals;

// The runner tunnel's events, debug ones included, as "{level} {message}", e.g. "info chat
// runner connected".
struct RunnerLogCapture : LogCapture {
  RunnerLogCapture() : LogCapture(runner_link::tunnel_logger(), "%l %v", spdlog::level::debug) {}
};

// The person at the Station: answers every confirmation alike and remembers the prompts.
class ScriptedApprovals final : public policy::ApprovalSink {
 public:
  explicit ScriptedApprovals(bool answer) : answer_(answer) {}
  void set_answer(bool answer) { answer_ = answer; }
  bool locally_confirm(std::string_view tool, std::string_view summary) const override {
    std::lock_guard lock(mutex_);
    asked_.emplace_back(std::string(tool), std::string(summary));
    return answer_;
  }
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
class FlakyTokenStore final : public ForwardingTokenStore {
 public:
  using ForwardingTokenStore::ForwardingTokenStore;

  mutable std::atomic<int> failing_stores = 0;  // the next this many stores fail
  std::atomic<bool> failing_loads = false;
  mutable std::atomic<int> stores = 0;  // attempts, failed ones included

  std::expected<std::optional<std::string>, RunnerError> load() const override {
    if (failing_loads) return std::unexpected(RunnerError{"credential store is locked"});
    return files_.load();
  }
  std::expected<void, RunnerError> store(std::string_view token) const override {
    ++stores;
    if (failing_stores > 0) {
      --failing_stores;
      return std::unexpected(RunnerError{"credential store refused the write"});
    }
    return files_.store(token);
  }
};

// A run of the runner tunnel on its own thread and runtime.
class RunnerThread {
 public:
  using Run = std::function<boost::asio::awaitable<std::expected<void, RunnerError>>(
      runtime::CancellationToken)>;

  explicit RunnerThread(Run run) {
    thread_ = std::thread([this, run = std::move(run)] {
      runtime::Runtime runtime(2);
      result_ = runtime.block_on(run(cancel_));
      done_ = true;
    });
  }
  ~RunnerThread() {
    cancel_.cancel();
    if (thread_.joinable()) thread_.join();
  }

  void cancel() { cancel_.cancel(); }
  bool wait_done(std::chrono::milliseconds limit = 10s) {
    return eventually([&] { return done_.load(); }, limit);
  }
  // Once done.
  const std::optional<std::expected<void, RunnerError>>& result() {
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
  std::unique_ptr<test_service::Service> service = test_service::Service::start().value();
  TempFolder state, root;
  runner_link::TunnelSettings settings = fast_settings();
  std::shared_ptr<ScriptedApprovals> approvals = std::make_shared<ScriptedApprovals>(false);
  std::shared_ptr<policy::PolicyMirror> policy;

  static runner_link::TunnelSettings fast_settings() {
    runner_link::TunnelSettings out;
    out.first_answer_limit = 3s;
    out.heartbeat_period = 300s;  // tests that want heartbeats shorten it
    return out;
  }

  std::filesystem::path token_path() const { return state / "runner-token"; }

  RunnerConfig config(std::optional<std::string> install_token = "install-1") const {
    RunnerConfig out;
    out.tunnel_url = "ws://127.0.0.1:" + std::to_string(service->port()) + "/chat/runners/connect";
    out.state_path = token_path();
    out.install_token = std::move(install_token);
    out.workspace_roots = {root.path()};
    out.allowed_tools = {"fs.read", "fs.list", "fs.glob", "fs.write", "shell.exec"};
    out.platform = "linux";
    return out;
  }

  // Starts the entry's protocol-1 branch (runner_link::run_protocol_v1) with a policy mirror over
  // the configuration's roots and tools, as the entry builds it, and the fixture's settings.
  std::unique_ptr<RunnerThread> start(RunnerConfig config) {
    policy = std::make_shared<policy::PolicyMirror>(config.workspace_roots, config.allowed_tools);
    return std::make_unique<RunnerThread>(
        [config = std::move(config), policy = policy, approvals = approvals,
         settings = settings](runtime::CancellationToken cancel) mutable {
          return runner_link::run_protocol_v1(std::move(config), std::move(policy),
                                              std::move(approvals), std::move(cancel), settings);
        });
  }

  // Starts the runtime's entry itself, which builds its own mirror and runs with the
  // Station's own settings.
  std::unique_ptr<RunnerThread> start_entry(RunnerConfig config) {
    return std::make_unique<RunnerThread>(
        [config = std::move(config),
         approvals = approvals](runtime::CancellationToken cancel) mutable {
          return run_until_cancelled(std::move(config), std::move(approvals), std::move(cancel));
        });
  }

  test_service::RunnerLink next_link(std::chrono::milliseconds wait = 10s) {
    auto peer = service->sockets().accept_next(wait);
    if (!peer) throw std::runtime_error("the Station did not connect");
    return test_service::RunnerLink(std::move(peer));
  }

  // A connection whose hello was answered with hello_ok.
  test_service::RunnerLink greeted_link() {
    auto link = next_link();
    auto hello = link.hello();
    if (!hello) ADD_FAILURE() << hello.error();
    link.hello_ok(kRunnerId);
    return link;
  }
};

}  // namespace tarno::chat_runner::testing::runner
