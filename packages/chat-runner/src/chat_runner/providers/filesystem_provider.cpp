#include "chat_runner/providers/filesystem_provider.hpp"

#include <functional>

#include "chat_runner/providers/workspace_probe.hpp"
#include "chat_runner/recovery/effect_wal.hpp"
#include "chat_runner/tools/glob_pattern.hpp"
#include "core/domain/canonical_json.hpp"
#include "json/value_tree.hpp"
#include "runtime/blocking.hpp"

namespace tarno::chat_runner::providers {
namespace asio = boost::asio;

namespace {

constexpr std::string_view kFilesystemProviderId = "workspace-filesystem";
constexpr std::string_view kRecoverableWriteFailed = "recoverable filesystem write failed";
constexpr std::string_view kWorkerStopped = "the Chamber filesystem worker stopped";

ProviderError filesystem_failure(std::string text) {
  return ProviderError::Execution{std::move(text)};
}

// Runs a workspace operation on the blocking pool, asking it to stop through `stop` (when given)
// if the await is cancelled; a worker that ends without a result is a stopped worker.
template <class T>
asio::awaitable<std::expected<T, ProviderError>> on_worker(
    std::function<std::expected<T, RunnerError>()> work, const std::stop_source* stop = nullptr) {
  try {
    auto running = stop ? runtime::spawn_blocking(std::move(work), *stop)
                        : runtime::spawn_blocking(std::move(work));
    auto result = co_await std::move(running);
    if (!result) co_return std::unexpected(filesystem_failure(result.error().message));
    co_return std::move(*result);
  } catch (...) {
    co_return std::unexpected(filesystem_failure(std::string(kWorkerStopped)));
  }
}

std::expected<core::ContentHash, ProviderError> command_fingerprint(std::string_view tool,
                                                                    const json::Value& arguments) {
  nlohmann::json command = nlohmann::json::object();
  command["arguments"] = arguments.is_null() ? nlohmann::json() : arguments.tree();
  command["tool"] = std::string(tool);
  auto bytes = core::canonical_json_bytes(json::Value(std::move(command)));
  if (!bytes) return std::unexpected(ProviderError::StationDescriptor{std::move(bytes.error())});
  return core::ContentHash::digest(*bytes);
}

std::expected<core::ContentHash, ProviderError> environment_fingerprint(
    const ToolExecutionContext& context, const tools::Workspace& workspace) {
  nlohmann::json environment = nlohmann::json::object();
  environment["chamber_id"] =
      context.chamber_id ? nlohmann::json(context.chamber_id->to_string()) : nlohmann::json();
  environment["provider"] = std::string(kFilesystemProviderId);
  environment["workspace_root_count"] = workspace.roots.size();
  auto hash = core::ContentHash::of_canonical(json::Value(std::move(environment)));
  if (!hash) return std::unexpected(ProviderError::StationDescriptor{std::move(hash.error())});
  return *hash;
}

ProviderResult with_write_change(json::Value output, const std::string& tool,
                                 const json::Value& arguments, const ToolExecutionContext& context,
                                 const tools::Workspace& workspace, core::FileDelta delta,
                                 std::string target_ref, core::RecoveryPlan plan) {
  auto command = command_fingerprint(tool, arguments);
  if (!command) return std::unexpected(command.error());
  auto environment = environment_fingerprint(context, workspace);
  if (!environment) return std::unexpected(environment.error());
  core::ChangeDetails change{
      .side_effect_class = core::SideEffectClass::FileSystem,
      .operation = "file.write",
      .target_ref = std::move(target_ref),
      .file_delta = delta,
      .recovery_plan = std::move(plan),
      .command_fingerprint = *command,
      .environment_fingerprint = *environment,
  };
  return ProviderOutput::with_change(ProviderOutput{std::move(output)}, std::move(change));
}

}  // namespace

FilesystemProvider::FilesystemProvider(tools::Workspace workspace,
                                       std::shared_ptr<recovery::LocalRecoveryVault> recovery_vault,
                                       RecoverableWriter recoverable_writer)
    : workspace_(std::move(workspace)),
      recovery_vault_(std::move(recovery_vault)),
      recoverable_writer_(std::move(recoverable_writer)) {}

const ProviderDescriptor& FilesystemProvider::constant_descriptor() {
  static const ProviderDescriptor descriptor{
      kFilesystemProviderId,
      "Workspace filesystem",
      {
          {"fs.read", ProviderCapability::FilesystemRead, core::EffectExpectation::ReadOnly},
          {"fs.list", ProviderCapability::FilesystemRead, core::EffectExpectation::ReadOnly},
          {"fs.glob", ProviderCapability::FilesystemRead, core::EffectExpectation::ReadOnly},
          {"fs.write", ProviderCapability::FilesystemWrite, core::EffectExpectation::MayMutate},
      },
      ExecutionBoundary::WorkspaceFilesystem,
      ProviderRisk::Elevated,
  };
  return descriptor;
}

asio::awaitable<ProviderProbe> FilesystemProvider::probe(runtime::CancellationToken) const {
  co_return workspace_probe(kFilesystemProviderId, workspace_);
}

asio::awaitable<ProviderResult> FilesystemProvider::execute(
    std::string tool, json::Value arguments, ToolExecutionContext context,
    runtime::CancellationToken cancellation) const {
  if (cancellation.is_cancelled()) co_return std::unexpected(ProviderError::Cancelled{});
  if (tool == "fs.write")
    co_return co_await write(std::move(tool), std::move(arguments), std::move(context),
                             std::move(cancellation));
  const bool read = tool == "fs.read";
  const bool list = tool == "fs.list";
  const bool glob = tool == "fs.glob";
  if (!read && !list && !glob) co_return std::unexpected(ProviderError::UnknownTool{tool});

  const std::string_view key = glob ? "pattern" : "path";
  auto given = string_argument(arguments, key);
  if (!given) co_return std::unexpected(missing_argument(tool, key));
  auto relative = tools::chamber_relative_path(*given);
  if (!relative) co_return std::unexpected(filesystem_failure(relative.error().message));
  if (glob) {
    if (auto compiled = tools::GlobPattern::compile(*relative); !compiled)
      co_return std::unexpected(filesystem_failure("invalid glob pattern: " + compiled.error()));
  }

  // A search may visit many entries: it stops when the action is cancelled or its deadline
  // passes (the await is then cancelled) instead of running on after its answer is dropped.
  std::stop_source stop;
  const auto stop_on_cancel = cancellation.on_cancel([stop]() mutable { stop.request_stop(); });
  std::function<std::expected<json::Value, RunnerError>()> work =
      [workspace = workspace_, path = std::move(*relative), read, list, token = stop.get_token()] {
        if (read) return workspace.fs_read(path);
        if (list) return workspace.fs_list(path);
        return workspace.fs_glob(path, token);
      };
  auto value = co_await on_worker<json::Value>(std::move(work), &stop);
  if (!value) co_return std::unexpected(std::move(value.error()));
  co_return ProviderOutput{std::move(*value)};
}

asio::awaitable<ProviderResult> FilesystemProvider::write(
    std::string tool, json::Value arguments, ToolExecutionContext context,
    runtime::CancellationToken cancellation) const {
  auto path = string_argument(arguments, "path");
  if (!path) co_return std::unexpected(missing_argument(tool, "path"));
  auto content = string_argument(arguments, "content");
  if (!content) co_return std::unexpected(missing_argument(tool, "content"));

  if (!recovery_vault_) {
    if (content->size() > kFilesystemWriteCapBytes)
      co_return std::unexpected(filesystem_failure(
          "content exceeds the " + std::to_string(kFilesystemWriteCapBytes) + "-byte write cap"));
    auto relative = tools::chamber_relative_path(*path);
    if (!relative) co_return std::unexpected(filesystem_failure(relative.error().message));
    std::function<std::expected<tools::TrackedWrite, RunnerError>()> work =
        [workspace = workspace_, relative = std::move(*relative), bytes = std::move(*content)] {
          return workspace.fs_write_tracked(relative, bytes);
        };
    auto written = co_await on_worker<tools::TrackedWrite>(std::move(work));
    if (!written) co_return std::unexpected(std::move(written.error()));
    if (!written->change) co_return ProviderOutput{std::move(written->output)};
    co_return with_write_change(std::move(written->output), tool, arguments, context, workspace_,
                                *written->change, opaque_file_target_ref(),
                                core::Irreversible{"protocol_v1_recovery_unavailable"});
  }

  if (!context.has_full_identity())
    co_return std::unexpected(ProviderError::InvalidConfiguration{
        "protocol-v2 fs.write requires exact signed action identity"});
  const recovery::EffectIdentity identity{*context.station_id, *context.chamber_id,
                                          *context.passage_id, *context.step_id,
                                          *context.action_id,  *context.action_hash};
  auto relative = tools::chamber_relative_path(*path);
  if (content->size() > kFilesystemWriteCapBytes || !relative)
    co_return std::unexpected(filesystem_failure(std::string(kRecoverableWriteFailed)));

  using Written = std::expected<RecoverableWriteDone, RecoverableWriteFailure>;
  std::function<Written()> work =
      [writer = recoverable_writer_, workspace = workspace_, vault = recovery_vault_, identity,
       relative = std::move(*relative), bytes = std::move(*content), token = cancellation] {
        return writer(workspace, relative, bytes, *vault, identity, token);
      };
  std::optional<Written> written;
  try {
    written = co_await runtime::spawn_blocking(std::move(work));
  } catch (...) {
    co_return std::unexpected(filesystem_failure(std::string(kWorkerStopped)));
  }
  if (!*written) {
    switch ((*written).error()) {
      case RecoverableWriteFailure::VaultBeforeChange:
        co_return std::unexpected(ProviderError::RecoveryUnavailable{});
      case RecoverableWriteFailure::CancelledBeforeChange:
        co_return std::unexpected(ProviderError::Cancelled{});
      case RecoverableWriteFailure::Other:
        co_return std::unexpected(filesystem_failure(std::string(kRecoverableWriteFailed)));
    }
  }
  RecoverableWriteDone& done = **written;
  if (!done.change) co_return ProviderOutput{std::move(done.output)};
  // A change without its pre-image cannot be offered as recoverable.
  if (!done.material)
    co_return std::unexpected(filesystem_failure(std::string(kRecoverableWriteFailed)));
  std::string target_ref = done.material->opaque_ref;
  co_return with_write_change(std::move(done.output), tool, arguments, context, workspace_,
                              *done.change, std::move(target_ref),
                              core::GuaranteedSnapshot{*done.material});
}

}  // namespace tarno::chat_runner::providers
