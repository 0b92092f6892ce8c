#pragma once

// What runs the Station runtime on the Station thread: it blocks that thread until the runtime
// ends, by cancellation or by failing.

#include <expected>
#include <memory>

#include "chat_runner/config/runner_config.hpp"
#include "chat_runner/policy/approval_sink.hpp"
#include "chat_runner/runner_error.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::station {

class StationRuntimeExecutor {
 public:
  virtual ~StationRuntimeExecutor() = default;
  virtual std::expected<void, chat_runner::RunnerError> run(chat_runner::RunnerConfig config,
                                                            runtime::CancellationToken cancel) = 0;
};

// The real runtime, on an asynchronous runtime of its own that lives as long as one run.
class ProductionStationRuntime final : public StationRuntimeExecutor {
 public:
  explicit ProductionStationRuntime(
      std::shared_ptr<const chat_runner::policy::ApprovalSink> approvals)
      : approvals_(std::move(approvals)) {}
  // "build Station runtime: {}" when its threads cannot be made.
  std::expected<void, chat_runner::RunnerError> run(chat_runner::RunnerConfig config,
                                                    runtime::CancellationToken cancel) override;

 private:
  std::shared_ptr<const chat_runner::policy::ApprovalSink> approvals_;
};

}  // namespace tarno::station
