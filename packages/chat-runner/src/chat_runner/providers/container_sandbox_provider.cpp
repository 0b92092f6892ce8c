#include "chat_runner/providers/container_sandbox_provider.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "chat_runner/providers/workspace_probe.hpp"
#include "chat_runner/tools/bounded_process.hpp"
#include "chat_runner/tools/lossy_text.hpp"
#include "core/domain/identifiers.hpp"
#include "json/value_tree.hpp"

namespace tarno::chat_runner::providers {
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSandboxProviderId = "container-sandbox-shell";
constexpr auto kCleanupLimit = std::chrono::seconds(5);

runtime::Command runtime_command(const std::string& program, std::vector<std::string> arguments) {
  runtime::Command command{.program = program, .arguments = std::move(arguments)};
  tools::configure_scrubbed_environment(command);
  return command;
}

// Starts the removal and leaves it running; a thread reaps it.
void start_detached(runtime::Command command) {
  if (!tools::resolve_program(command)) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> argv{command.program.data()};
  for (auto& argument : command.arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : command.environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, command.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

std::string container_name() {
  const auto bytes = core::random_uuid_v4();
  std::string name = "tarno-sandbox-";
  constexpr char kHex[] = "0123456789abcdef";
  for (const auto byte : bytes) {
    name += kHex[byte >> 4];
    name += kHex[byte & 0xf];
  }
  return name;
}

// The path below `root` (component by component), or none when `path` is not inside it.
std::optional<fs::path> below(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return std::nullopt;
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

std::string lossy_path(const fs::path& path) {
  return tools::lossy_utf8(path.string());
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

runtime::Command cleanup_command(const std::string& program, const std::string& container_name) {
  return runtime_command(program, {"rm", "--force", container_name});
}

SandboxCleanupGuard::~SandboxCleanupGuard() {
  if (armed_) start_detached(cleanup_command(program_, container_name_));
}

asio::awaitable<void> SandboxCleanupGuard::cleanup() {
  if (!armed_) co_return;
  armed_ = false;
  auto command = cleanup_command(program_, container_name_);
  // Its own token: the action's cancellation never stops the removal.
  runtime::CancellationToken own;
  co_await tools::run_bounded_process(std::move(command), kCleanupLimit, std::move(own));
}

const ProviderDescriptor& ContainerSandboxProvider::constant_descriptor() {
  static const ProviderDescriptor descriptor{
      kSandboxProviderId,
      "Container sandbox shell",
      {{"shell.exec", ProviderCapability::ProcessExecSandbox, core::EffectExpectation::MayMutate}},
      ExecutionBoundary::ContainerSandbox,
      ProviderRisk::Elevated,
  };
  return descriptor;
}

std::vector<ResolvedRuntime> ContainerSandboxProvider::runtime_candidates() const {
  using Choice = ContainerRuntimePreference::Choice;
  const ResolvedRuntime docker{"docker", ContainerRuntimeKind::Docker};
  const ResolvedRuntime podman{"podman", ContainerRuntimeKind::Podman};
  switch (policy_.runtime.choice) {
    case Choice::Auto:
      return {docker, podman};
    case Choice::Docker:
      return {docker};
    case Choice::Podman:
      return {podman};
    case Choice::Executable:
      return {{policy_.runtime.program, policy_.runtime.kind}};
  }
  return {};
}

asio::awaitable<std::expected<ResolvedRuntime, ProviderError>>
ContainerSandboxProvider::resolved_runtime() const {
  {
    std::lock_guard lock(cache_mutex_);
    if (cache_) co_return *cache_;
  }
  std::string failures;
  for (const auto& candidate : runtime_candidates()) {
    auto command = runtime_command(candidate.program, {"info"});
    runtime::CancellationToken own;  // the health probe is not the action's to cancel
    const auto ran =
        co_await tools::run_bounded_process(std::move(command), policy_.probe_timeout, own);
    const std::string kind(kind_name(candidate.kind));
    std::optional<ProviderError> failure;
    if (!ran) {
      failure = ProviderError::Execution{ran.error()};
    } else if (ran->timed_out) {
      failure = ProviderError::Unavailable{kind + " health probe timed out"};
    } else if (ran->exit_code != 0) {
      failure = ProviderError::Unavailable{kind + " health probe exited " +
                                           std::to_string(ran->exit_code)};
    }
    if (!failure) {
      std::lock_guard lock(cache_mutex_);
      if (!cache_) cache_ = candidate;
      co_return *cache_;
    }
    if (!failures.empty()) failures += "; ";
    failures += kind + ": " + failure->message();
  }
  co_return std::unexpected(
      ProviderError::Unavailable{"no healthy Docker/Podman runtime (" + failures + ")"});
}

std::vector<std::string> ContainerSandboxProvider::run_arguments(const std::string& container_name,
                                                                 const std::string& workdir) const {
  std::vector<std::string> arguments = {
      "run",
      "--rm",
      "--pull=never",
      "--name",
      container_name,
      "--network",
      policy_.network_enabled ? "bridge" : "none",
      "--cpus",
      format_cpus(policy_.cpu_millis),
      "--memory",
      std::to_string(policy_.memory_bytes),
      "--pids-limit",
      std::to_string(policy_.pids_limit),
      "--cap-drop",
      "ALL",
      "--security-opt",
      "no-new-privileges",
      "--workdir",
      workdir,
      "--tmpfs",
      "/tmp:rw,nosuid,nodev,size=67108864",
  };
  if (policy_.read_only_root) arguments.push_back("--read-only");
  const auto roots = workspace_.canonical_roots();
  for (std::size_t i = 0; i < roots.size(); ++i) {
    arguments.push_back("--mount");
    arguments.push_back("type=bind,source=" + lossy_path(roots[i]) + ",destination=/workspace/" +
                        std::to_string(i) + (policy_.workspace_writable ? "" : ",readonly"));
  }
  arguments.push_back("--user");
  arguments.push_back(std::to_string(::geteuid()) + ":" + std::to_string(::getegid()));
  arguments.push_back("-i");
  arguments.push_back(policy_.image);
  arguments.push_back("sh");
  arguments.push_back("-s");
  return arguments;
}

std::expected<std::string, ProviderError> ContainerSandboxProvider::container_workdir(
    const std::optional<std::string>& cwd, const std::vector<fs::path>& roots) const {
  if (!cwd) return std::string("/workspace/0");
  auto resolved = workspace_.resolve(*cwd);
  if (!resolved) return std::unexpected(ProviderError::InvalidArguments{resolved.error().message});
  std::error_code error;
  if (!fs::is_directory(*resolved, error))
    return std::unexpected(
        ProviderError::InvalidArguments{"sandbox cwd is not a directory: " + *cwd});
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const auto rest = below(*resolved, roots[i]);
    if (!rest) continue;
    std::string folder = "/workspace/" + std::to_string(i);
    if (rest->empty()) return folder;
    std::string tail = lossy_path(*rest);
    std::replace(tail.begin(), tail.end(), '\\', '/');
    return folder + "/" + tail;
  }
  return std::unexpected(
      ProviderError::InvalidArguments{"sandbox cwd escapes the workspace: " + *cwd});
}

asio::awaitable<ProviderProbe> ContainerSandboxProvider::probe(
    runtime::CancellationToken cancellation) const {
  ProviderProbe probe = workspace_probe(kSandboxProviderId, workspace_);
  if (probe.availability == ProviderAvailability::Unavailable) co_return probe;
  const PermissionProbe workspace_permission = probe.permissions.front();
  const ProviderAvailability workspace_availability = probe.availability;
  probe.message.reset();

  if (auto valid = policy_.validate(); !valid) {
    probe.message = valid.error().message();
    probe.availability = ProviderAvailability::Unavailable;
    co_return probe;
  }
  auto runtime = co_await resolved_runtime();
  if (!runtime) {
    const std::string text = runtime.error().message();
    probe.permissions.push_back(
        {text, true, PermissionProbeState::Missing, PermissionKind::ContainerRuntime});
    probe.message = text;
    probe.availability = ProviderAvailability::Unavailable;
    co_return probe;
  }
  probe.permissions = {workspace_permission,
                       {std::string(kind_name(runtime->kind)), true, PermissionProbeState::Granted,
                        PermissionKind::ContainerRuntime}};
  auto command = runtime_command(runtime->program, {"image", "inspect", policy_.image});
  const auto inspected =
      co_await tools::run_bounded_process(std::move(command), policy_.probe_timeout, cancellation);
  if (!inspected) {
    probe.message = ProviderError(ProviderError::Execution{inspected.error()}).message();
    probe.availability = ProviderAvailability::Unavailable;
  } else if (inspected->timed_out || inspected->exit_code != 0) {
    probe.message = ProviderError(ProviderError::Unavailable{
                                      "sandbox image is not available locally: " + policy_.image})
                        .message();
    probe.availability = ProviderAvailability::Unavailable;
  } else {
    probe.message = "healthy " + std::string(kind_name(runtime->kind)) + " runtime";
    probe.availability = workspace_availability;
  }
  co_return probe;
}

asio::awaitable<ProviderResult> ContainerSandboxProvider::execute(
    std::string tool, json::Value arguments, ToolExecutionContext,
    runtime::CancellationToken cancellation) const {
  if (tool != "shell.exec") co_return std::unexpected(ProviderError::UnknownTool{tool});
  if (cancellation.is_cancelled()) co_return std::unexpected(ProviderError::Cancelled{});
  auto command_text = string_argument(arguments, "command");
  if (!command_text) co_return std::unexpected(missing_argument(tool, "command"));
  auto runtime = co_await resolved_runtime();
  if (!runtime) co_return std::unexpected(std::move(runtime.error()));
  const std::string name = container_name();
  const auto cwd = string_argument(arguments, "cwd");
  if (auto valid = policy_.validate(); !valid) co_return std::unexpected(std::move(valid.error()));

  const auto roots = workspace_.canonical_roots();
  if (roots.empty())
    co_return std::unexpected(
        ProviderError::Unavailable{"no readable workspace root is available"});
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (lossy_path(roots[i]).find(',') != std::string::npos)
      co_return std::unexpected(ProviderError::InvalidConfiguration{
          "workspace root " + std::to_string(i) +
          " cannot be represented safely as a container mount"});
  }
  auto workdir = container_workdir(cwd, roots);
  if (!workdir) co_return std::unexpected(std::move(workdir.error()));

  auto command = runtime_command(runtime->program, run_arguments(name, *workdir));
  SandboxCleanupGuard guard(runtime->program, name);
  auto ran = co_await tools::run_bounded_process_with_stdin(
      std::move(command), policy_.timeout, std::move(*command_text), std::move(cancellation));
  if (!ran) {
    co_await guard.cleanup();
    if (ran.error() == tools::kToolExecutionCancelled)
      co_return std::unexpected(ProviderError::Cancelled{});
    co_return std::unexpected(ProviderError::Execution{std::move(ran.error())});
  }
  if (ran->timed_out || ran->exit_code != 0)
    co_await guard.cleanup();
  else
    guard.disarm();  // "--rm" removed it

  std::string out = tools::lossy_utf8(std::move(ran->stdout_bytes));
  std::string err = tools::lossy_utf8(std::move(ran->stderr_bytes));
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const std::string placeholder = "<workspace:" + std::to_string(i) + ">";
    replace_all(out, lossy_path(roots[i]), placeholder);
    replace_all(err, lossy_path(roots[i]), placeholder);
  }
  nlohmann::json value = nlohmann::json::object();
  value["exit_code"] = ran->exit_code;
  value["sandbox_runtime"] = std::string(output_name(runtime->kind));
  value["stderr"] = std::move(err);
  value["stdout"] = std::move(out);
  value["timed_out"] = ran->timed_out;
  co_return ProviderOutput{json::Value(std::move(value))};
}

}  // namespace tarno::chat_runner::providers
