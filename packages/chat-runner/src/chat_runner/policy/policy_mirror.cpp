/*
 * Decides whether a tool call may run, from a tool list fixed at construction and a policy that
 * can be replaced at any time. Both entry points test the tool list first, then branch on the tool
 * name, and a name without a branch is refused. `permits` settles shell and write calls by policy
 * mode and the caller's approval; `permits_signed_action` checks the grants before the tool
 * branches and hands writes and shell commands to two helpers. The policy sits behind a mutex and
 * readers work on a copy of it.
 */
#include "chat_runner/policy/policy_mirror.hpp"

#include <algorithm>

#include "chat_runner/providers/tool_provider.hpp"
#include "json/value_tree.hpp"
#include "json/white_space.hpp"

namespace tarno::chat_runner::policy {
namespace {

// A command holding one of these cannot pass by the allowlist in either path, only by approval or
// a grant.
constexpr std::string_view kShellMetachars = "\n\r$&();<>`{|}";

std::unexpected<RunnerError> needs_gate(std::string_view what) {
  return runner_failure(std::string(what) + " requires a Gate for this exact signed action");
}

bool is_gated_tool(std::string_view tool) {
  static constexpr std::string_view kGated[] = {
      "browser.open",   "browser.fill",     "browser.click",      "browser.press",
      "browser.close",  "browser.snapshot", "browser.screenshot", "computer.fill",
      "computer.click", "computer.press",   "computer.screenshot"};
  return std::find(std::begin(kGated), std::end(kGated), tool) != std::end(kGated);
}

bool is_read_tool(std::string_view tool) {
  return tool == "fs.read" || tool == "fs.list" || tool == "fs.glob";
}

// Whole components: "/a/bc" is not under "/a/b".
bool lies_under(const std::filesystem::path& path, const std::filesystem::path& root) {
  // Names are compared as text without a look at the disk, so the path must be resolved first.
  // Root "/a/b" accepts "/a/b/c"; path "/a" runs out at "b" and is refused.
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// A shell call's "command", when it is a JSON string.
std::optional<std::string> command_of(const json::Value& arguments) {
  return providers::string_argument(arguments, "command");
}

}  // namespace

core::RunnerPolicy default_policy() {
  return core::RunnerPolicy{"ask", {}, "ask_once"};
}

bool command_matches_prefix(std::string_view command, std::string_view prefix) {
  const auto trimmed_prefix = json::trim_unicode_white_space(prefix);
  // Without this, a blank entry would match a blank command, since both lengths are 0.
  if (trimmed_prefix.empty()) return false;
  // The trimmed view points into `command`, so the pointer distance is the length of the leading
  // white space: "  ls -l " gives 2 and leaves "ls -l ".
  const auto trimmed_command = json::trim_unicode_white_space(command);
  // Only the leading white space goes: the trailing part of the command stays as it is.
  const std::string_view rest =
      trimmed_command.empty()
          ? std::string_view{}
          : command.substr(static_cast<std::size_t>(trimmed_command.data() - command.data()));
  if (!rest.starts_with(trimmed_prefix)) return false;
  // Must precede the index below, which would otherwise reach past the end. Prefix "git" accepts
  // "git" and "git status" but not "gitk".
  if (rest.size() == trimmed_prefix.size()) return true;
  const char next = rest[trimmed_prefix.size()];
  return next == ' ' || next == '\t';
}

bool contains_shell_metachar(std::string_view text) {
  return text.find_first_of(kShellMetachars) != std::string_view::npos;
}

PolicyMirror::PolicyMirror(std::span<const std::filesystem::path> roots,
                           std::vector<std::string> allowed_tools)
    : workspace_(tools::Workspace::open(roots)),
      allowed_tools_(std::make_move_iterator(allowed_tools.begin()),
                     std::make_move_iterator(allowed_tools.end())),
      policy_(default_policy()) {}

// Mode strings are not checked here. One that the checks do not recognise makes them ask for
// approval or a grant on each call.
std::expected<void, RunnerError> PolicyMirror::try_set(core::RunnerPolicy policy) {
  const std::lock_guard lock(mutex_);
  policy_ = std::move(policy);
  return {};
}

// A copy lets the caller read mode and allowlist from one and the same policy while `try_set`
// replaces it.
core::RunnerPolicy PolicyMirror::policy() const {
  const std::lock_guard lock(mutex_);
  return policy_;
}

std::expected<void, RunnerError> PolicyMirror::permits(
    std::string_view tool, const json::Value& arguments, bool approved,
    std::set<std::filesystem::path>& approved_roots) const {
  if (!allowed_tools_.contains(std::string(tool)))
    return runner_failure("tool disabled by the Station owner: " + std::string(tool));
  if (tool == "shell.exec") {
    const auto command = command_of(arguments);
    if (!command) return runner_failure("shell.exec requires a 'command'");
    const auto current = policy();
    if (current.shell_mode == "allowlist") {
      if (approved) return {};
      // The character test is needed beside the prefix: entry "git log" would also match "git log
      // | sh", where a space follows the prefix.
      const bool listed = !contains_shell_metachar(*command) &&
                          std::any_of(current.shell_allowlist.begin(),
                                      current.shell_allowlist.end(), [&](const std::string& entry) {
                                        return command_matches_prefix(*command, entry);
                                      });
      if (listed) return {};
      return runner_failure("shell.exec command is not allowlisted (needs approval)");
    }
    if (approved) return {};
    return runner_failure("shell.exec requires approval for every command (ask)");
  }
  if (tool == "fs.write") {
    const auto mode = policy().fs_write_mode;
    if (mode == "auto") return {};
    // Only this mode reads the path, because approval is remembered per root.
    if (mode == "ask_once") {
      const auto path = providers::string_argument(arguments, "path");
      if (!path) return runner_failure("fs.write requires a 'path'");
      auto resolved = workspace_.resolve(*path);
      if (!resolved) return std::unexpected(std::move(resolved.error()));
      // With nested roots the first in the list wins, and approval is recorded for that one.
      const auto root = std::find_if(workspace_.roots.begin(), workspace_.roots.end(),
                                     [&](const auto& r) { return lies_under(*resolved, r.path); });
      if (root == workspace_.roots.end())
        return runner_failure("path escapes the workspace: " + *path);
      // An approved write under one root lets later unapproved writes under it pass, while another
      // root still needs its own approval.
      if (approved_roots.contains(root->path)) return {};
      if (approved) {
        approved_roots.insert(root->path);
        return {};
      }
      return runner_failure("fs.write requires approval (ask_once) for this workspace");
    }
    if (approved) return {};
    return runner_failure("fs.write requires approval for every write (ask)");
  }
  // The names in `is_gated_tool` have no branch in this path and are refused below as unknown.
  if (is_read_tool(tool)) return {};
  return runner_failure("unknown tool: " + std::string(tool));
}

std::expected<void, RunnerError> PolicyMirror::permits_signed_action(
    const core::BoundedActionIntent& intent, const json::Value& arguments,
    std::span<const core::GateGrant> grants, std::int64_t now_ms) const {
  const std::string& tool = intent.tool;
  if (!allowed_tools_.contains(tool))
    return runner_failure("tool disabled by the Station owner: " + tool);
  const auto binding = intent.gate_binding();
  if (!binding) return runner_failure("signed action cannot be bound to a Gate");
  // One grant that fails refuses the call, even if others would authorize it. An empty list passes
  // the loop, so `with_grants` means at least one grant and no failure.
  for (const auto& grant : grants) {
    if (!grant.authorizes(*binding, now_ms))
      return runner_failure("Gate does not authorize this exact signed action");
  }
  const bool with_grants = !grants.empty();
  const bool sensitive = intent.required_capabilities.contains(core::Capability::NetworkEgress) ||
                         intent.required_capabilities.contains(core::Capability::SecretsUse);
  // Comes before the tool branches, so even "fs.read" needs a grant once the intent asks for
  // network egress or secrets.
  if (sensitive && !with_grants) return needs_gate("sensitive cross-capability action");
  if (is_read_tool(tool)) return {};
  if (tool == "fs.write") return permit_signed_write(with_grants);
  if (tool == "shell.exec") return permit_signed_shell(arguments, with_grants);
  if (is_gated_tool(tool)) {
    if (with_grants) return {};
    return needs_gate(tool);
  }
  // The Chamber allows it by name; model, digest and binding are the provider's checks.
  if (tool == "model.local.complete") return {};
  return runner_failure("unknown tool: " + tool);
}

std::expected<void, RunnerError> PolicyMirror::permit_signed_write(bool with_grants) const {
  // "ask_once" has no special meaning here: no approved root is remembered for signed writes, so
  // each needs a grant.
  if (policy().fs_write_mode == "auto" || with_grants) return {};
  return needs_gate("fs.write");
}

std::expected<void, RunnerError> PolicyMirror::permit_signed_shell(const json::Value& arguments,
                                                                   bool with_grants) const {
  const auto command = command_of(arguments);
  // Tested before the grants, so a grant does not excuse a missing command.
  if (!command) return runner_failure("shell.exec requires a 'command'");
  const auto current = policy();
  if (current.shell_mode == "allowlist" && !contains_shell_metachar(*command) &&
      std::any_of(
          current.shell_allowlist.begin(), current.shell_allowlist.end(),
          [&](const std::string& entry) { return command_matches_prefix(*command, entry); }))
    return {};
  if (with_grants) return {};
  return needs_gate("shell.exec");
}

}  // namespace tarno::chat_runner::policy
