#include "chat_runner/providers/host_shell_provider.hpp"

#include "chat_runner/providers/workspace_probe.hpp"
#include "chat_runner/tools/bounded_process.hpp"

namespace tarno::chat_runner::providers {
namespace asio = boost::asio;

const ProviderDescriptor& HostShellProvider::constant_descriptor() {
  static const ProviderDescriptor descriptor{
      "host-shell",
      "Host shell (high risk)",
      {{"shell.exec", ProviderCapability::ProcessExecHost, core::EffectExpectation::MayMutate}},
      ExecutionBoundary::HostProcess,
      ProviderRisk::High,
  };
  return descriptor;
}

asio::awaitable<ProviderProbe> HostShellProvider::probe(runtime::CancellationToken) const {
  ProviderProbe probe = workspace_probe("host-shell", workspace_);
  probe.permissions.push_back(PermissionProbe{
      .detail = "commands execute directly on the Station host",
      .required = true,
      .state = PermissionProbeState::Granted,
      .kind = PermissionKind::HostExecution,
  });
  co_return probe;
}

asio::awaitable<ProviderResult> HostShellProvider::execute(
    std::string tool, json::Value arguments, ToolExecutionContext,
    runtime::CancellationToken cancellation) const {
  if (tool != "shell.exec") co_return std::unexpected(ProviderError::UnknownTool{tool});
  auto command_text = string_argument(arguments, "command");
  if (!command_text) co_return std::unexpected(missing_argument(tool, "command"));
  const auto cwd = string_argument(arguments, "cwd");
  const std::optional<std::string_view> requested =
      cwd ? std::optional<std::string_view>(*cwd) : std::nullopt;
  // Opened, not named: the child starts in the folder that was checked, held open until then.
  auto folder = workspace_.open_working_directory(requested);
  if (!folder) co_return std::unexpected(ProviderError::Execution{folder.error().message});

  runtime::Command command{.program = "sh", .arguments = {"-s"}};
  command.working_directory_fd = folder->get();
  tools::configure_scrubbed_environment(command);
  auto ran = co_await tools::run_bounded_process_with_stdin(
      std::move(command), workspace_.process_timeout, std::move(*command_text),
      std::move(cancellation));
  if (!ran) {
    if (ran.error() == tools::kToolExecutionCancelled)
      co_return std::unexpected(ProviderError::Cancelled{});
    co_return std::unexpected(ProviderError::Execution{std::move(ran.error())});
  }
  co_return ProviderOutput{ran->into_json()};
}

}  // namespace tarno::chat_runner::providers
