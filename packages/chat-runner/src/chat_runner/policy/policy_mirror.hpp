#pragma once

// The owner's runner policy as the service last sent it, and the tools this Station allows.
// It decides whether a tool call may run: by owner approval for the older runner tunnel
// (`permits`), by Gate grants for signed actions (`permits_signed_action`). Refusals are texts
// for the caller; the signed-action pipeline denies with its own reason code instead.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "chat_runner/runner_error.hpp"
#include "chat_runner/tools/workspace.hpp"
#include "core/action/bounded_action_intent.hpp"
#include "core/passage/gate_grant.hpp"
#include "core/station_link/runner_link.hpp"
#include "json/value.hpp"

namespace tarno::chat_runner::policy {

// {shell_mode "ask", no allowlist, fs_write_mode "ask_once"}.
core::RunnerPolicy default_policy();

// The command, without its leading white space, equals the trimmed prefix or continues with a
// space or tab right after it; byte for byte. A blank prefix matches nothing.
bool command_matches_prefix(std::string_view command, std::string_view prefix);
// Line feed, carriage return or one of $ & ( ) ; < > ` { | }.
bool contains_shell_metachar(std::string_view text);

class PolicyMirror {
 public:
  // Starts with default_policy().
  PolicyMirror(std::span<const std::filesystem::path> roots,
               std::vector<std::string> allowed_tools);

  // Taken as it is; configuration snapshots and deltas call this.
  std::expected<void, RunnerError> try_set(core::RunnerPolicy policy);
  core::RunnerPolicy policy() const;

  // The older runner tunnel. `approved`: the call carries the service's approval;
  // `approved_roots`: the session's roots already approved for writing, which an approved
  // "ask_once" write extends.
  std::expected<void, RunnerError> permits(std::string_view tool, const json::Value& arguments,
                                           bool approved,
                                           std::set<std::filesystem::path>& approved_roots) const;

  // A signed action, checked against its Gate grants at `now_ms`. "model.local.complete" is
  // permitted by name: the local model provider checks the model, digest and binding itself
  // before every completion.
  std::expected<void, RunnerError> permits_signed_action(const core::BoundedActionIntent& intent,
                                                         const json::Value& arguments,
                                                         std::span<const core::GateGrant> grants,
                                                         std::int64_t now_ms) const;

 private:
  std::expected<void, RunnerError> permit_signed_write(bool with_grants) const;
  std::expected<void, RunnerError> permit_signed_shell(const json::Value& arguments,
                                                       bool with_grants) const;

  tools::Workspace workspace_;
  std::unordered_set<std::string> allowed_tools_;
  mutable std::mutex mutex_;
  core::RunnerPolicy policy_;
};

}  // namespace tarno::chat_runner::policy
