#include "chat_runner/entry/run_until_cancelled.hpp"

#include <string>
#include <vector>

#include "chat_runner/policy/policy_mirror.hpp"
#include "chat_runner/runner_link/run.hpp"
#include "chat_runner/station_link/run.hpp"
#include "runtime/tls.hpp"

namespace tarno::chat_runner {

void install_crypto_provider() { runtime::install_tls_context(); }

boost::asio::awaitable<std::expected<void, RunnerError>> run_until_cancelled(
    RunnerConfig config, std::shared_ptr<const policy::ApprovalSink> approvals,
    runtime::CancellationToken cancel) {
  std::vector<std::filesystem::path> roots;
  std::vector<std::string> tools;
  if (config.station_v2) {
    for (const auto& chamber : config.station_v2->chambers)
      roots.insert(roots.end(), chamber.roots.begin(), chamber.roots.end());
    for (const auto& chamber : config.station_v2->chambers)
      tools.insert(tools.end(), chamber.allowed_tools.begin(), chamber.allowed_tools.end());
  } else {
    roots = config.workspace_roots;
    tools = config.allowed_tools;
  }
  auto policy = std::make_shared<policy::PolicyMirror>(roots, std::move(tools));
  if (!config.station_v2)
    co_return co_await runner_link::run_protocol_v1(std::move(config), std::move(policy),
                                                    std::move(approvals), std::move(cancel));
  station_link::TunnelSettings settings;
  co_return co_await station_link::run(std::move(config), std::move(policy), std::move(approvals),
                                       std::move(cancel), std::move(settings));
}

}  // namespace tarno::chat_runner
