/*
 * Checks when a tool call may run under the owner's policy, by comparing the refusal text, or
 * "ok", with the expected one. Two ways into the same mirror are covered: signed intents, where
 * approval arrives as grants bound to the action, and the older call, where approval is a flag
 * plus a set that the caller keeps between calls. The fixture starts with a temporary root and a
 * list of enabled tools, and set() replaces the modes and the allowlist before further decisions.
 * The shell text helpers and the headless approval sink are tested without the fixture.
 */
#include "chat_runner/policy/policy_mirror.hpp"

#include <gtest/gtest.h>

#include "action_fixtures.hpp"
#include "chat_runner/policy/approval_sink.hpp"
#include "files.hpp"
#include "provider_test_support.hpp"
#include "temp_folder.hpp"
#include "workspace_files.hpp"

namespace tarno::chat_runner::policy {
namespace {

namespace af = core::action_fixtures;
using core::Capability;
using testing::arguments_of;

// Flattens success and failure into one string, so that a table row can hold either "ok" or the
// exact refusal.
std::string verdict(const std::expected<void, RunnerError>& result) {
  return result ? std::string("ok") : result.error().message;
}

TEST(ShellTextRules, PrefixAndMetacharacters) {
  EXPECT_TRUE(command_matches_prefix("git status", "git status"));
  EXPECT_TRUE(command_matches_prefix("   git status", " git status "));
  // A no-break space counts as leading blank, so trimming has to cover more than ASCII whitespace.
  EXPECT_TRUE(command_matches_prefix("\u00a0git status --short", "git status"));
  EXPECT_TRUE(command_matches_prefix("git status\t-s", "git status"));
  // A match must end at a word boundary: the tab above ends "status", while the "es" here
  // continues it.
  EXPECT_FALSE(command_matches_prefix("git statuses", "git status"));
  EXPECT_FALSE(command_matches_prefix("Git status", "git status"));
  // A blank prefix matches nothing; if it matched, one empty allowlist entry would admit every
  // command.
  EXPECT_FALSE(command_matches_prefix("git status", "   "));
  EXPECT_FALSE(command_matches_prefix("", ""));
  for (const char c : std::string_view("\n\r$&();<>`{|}"))
    EXPECT_TRUE(contains_shell_metachar(std::string("ls ") + c)) << c;
  EXPECT_FALSE(contains_shell_metachar("ls -la ./src \"x\" * ~ !"));
}

class SignedPolicyTest : public ::testing::Test {
 protected:
  // An intent for `tool` with `capabilities` (the first is the primary one).
  static core::BoundedActionIntent intent(std::string tool, std::vector<Capability> capabilities,
                                          std::string arguments = "{}") {
    auto out = af::intent();
    out.tool = std::move(tool);
    out.required_capability = capabilities.front();
    // The primary capability stays in the full set as well. The list must not be empty, because
    // front() on an empty vector is undefined.
    out.required_capabilities = {capabilities.begin(), capabilities.end()};
    out.arguments = arguments_of(arguments);
    return out;
  }
  // A grant that covers exactly this intent.
  static core::GateGrant grant_for(const core::BoundedActionIntent& intent) {
    // The grant holds the hash of the whole intent, so build it after the last change to the
    // intent. value() throws if the intent cannot be hashed or bound.
    auto grant = af::grant(core::ContentHash::of_canonical(intent).value());
    grant.binding = intent.gate_binding().value();
    return grant;
  }
  std::string decide(const core::BoundedActionIntent& intent, bool with_grant) const {
    std::vector<core::GateGrant> grants;
    if (with_grant) grants.push_back(grant_for(intent));
    return verdict(mirror.permits_signed_action(intent, intent.arguments, grants, af::kNow));
  }
  void set(std::string shell_mode, std::vector<std::string> allowlist, std::string write_mode) {
    ASSERT_TRUE(
        mirror.try_set({std::move(shell_mode), std::move(allowlist), std::move(write_mode)}));
  }

  // The declaration order matters: `roots` is built from `root`, and `mirror` from `roots`.
  testing::TempFolder root;
  std::vector<std::filesystem::path> roots{root.path()};
  // "teleport" is enabled although the mirror has no such tool, and "fs.list" is left out, so the
  // unknown and the disabled refusal can both be reached.
  PolicyMirror mirror{roots,
                      {"fs.read", "fs.write", "shell.exec", "browser.open", "computer.screenshot",
                       "model.local.complete", "teleport"}};
};

TEST_F(SignedPolicyTest, DecisionsByToolPolicyAndGrant) {
  const auto read = intent("fs.read", {Capability::FilesystemRead});
  const auto write = intent("fs.write", {Capability::FilesystemWrite});
  const auto shell =
      intent("shell.exec", {Capability::ProcessExecHost}, R"({"command":"  git status --short"})");
  const auto chained =
      intent("shell.exec", {Capability::ProcessExecHost}, R"({"command":"git status; rm x"})");
  const auto no_command = intent("shell.exec", {Capability::ProcessExecHost}, R"({"command":7})");
  const auto browser = intent("browser.open", {Capability::BrowserAutomate});
  const auto screen = intent("computer.screenshot", {Capability::ComputerObserve});
  const auto model = intent("model.local.complete", {Capability::ModelLocal});
  // The primary capability alone would pass without a grant in the table below; the second one
  // makes the action sensitive.
  const auto secret_read = intent("fs.read", {Capability::FilesystemRead, Capability::SecretsUse});
  const auto egress_model =
      intent("model.local.complete", {Capability::ModelLocal, Capability::NetworkEgress});
  const auto unknown = intent("teleport", {Capability::FilesystemRead});
  const auto disabled = intent("fs.list", {Capability::FilesystemRead});
  const std::string gate = " requires a Gate for this exact signed action";

  struct Case {
    const core::BoundedActionIntent* intent;
    bool grant;
    std::string expected;
  };
  set("ask", {}, "ask_once");
  // A grant does not waive the other checks: the `no_command` and `disabled` rows hold one and are
  // still refused, the first because its command is a number and not a string.
  const Case ask[] = {
      {&read, false, "ok"},
      {&write, false, "fs.write" + gate},  // no per-workspace memory for signed actions
      {&write, true, "ok"},
      {&shell, false, "shell.exec" + gate},
      {&shell, true, "ok"},
      {&no_command, true, "shell.exec requires a 'command'"},
      {&browser, false, "browser.open" + gate},
      {&browser, true, "ok"},
      {&screen, false, "computer.screenshot" + gate},
      {&model, false, "ok"},  // permitted by name; the provider checks model and binding
      {&egress_model, false, "sensitive cross-capability action" + gate},
      {&egress_model, true, "ok"},
      {&secret_read, false, "sensitive cross-capability action" + gate},
      {&secret_read, true, "ok"},
      {&unknown, false, "unknown tool: teleport"},
      {&disabled, true, "tool disabled by the Station owner: fs.list"},
  };
  for (const auto& c : ask) EXPECT_EQ(decide(*c.intent, c.grant), c.expected) << c.intent->tool;

  set("allowlist", {"git status"}, "auto");
  EXPECT_EQ(decide(write, false), "ok");
  EXPECT_EQ(decide(shell, false), "ok");
  // The text starts with the allowlisted "git status", but its ";" could chain another command, so
  // the prefix match is not enough and a Gate is needed.
  EXPECT_EQ(decide(chained, false), "shell.exec" + gate);
  set("Allowlist", {"git status"}, "auto");  // any other text behaves as "ask"
  EXPECT_EQ(decide(shell, false), "shell.exec" + gate);
}

TEST_F(SignedPolicyTest, GrantsMustBindTheExactAction) {
  const auto write = intent("fs.write", {Capability::FilesystemWrite});
  auto other = grant_for(write);
  // `other` keeps the hash of the right intent and differs only in the bound capability. It is
  // passed next to a fully matching grant, so one grant that does not fit must refuse the whole
  // call.
  other.binding.capability = Capability::FilesystemRead;
  const core::GateGrant grants[] = {grant_for(write), other};
  EXPECT_EQ(verdict(mirror.permits_signed_action(write, write.arguments, grants, af::kNow)),
            "Gate does not authorize this exact signed action");
  auto invalid = write;
  invalid.idempotency_key.clear();
  // No grant is passed, since grant_for() needs a binding that this intent cannot give. The
  // refusal names the failed binding and not the missing Gate.
  EXPECT_EQ(decide(invalid, false), "signed action cannot be bound to a Gate");
}

TEST_F(SignedPolicyTest, OlderTunnelAsksOncePerWorkspaceRoot) {
  testing::put_file(root / "docs" / "a.txt", "x");
  // The memory of approvals belongs to the caller: permits() adds the workspace root on an
  // approved write and looks it up on later ones.
  std::set<std::filesystem::path> approved;
  const auto write = arguments_of(R"({"path":"docs/a.txt","content":"y"})");
  EXPECT_EQ(verdict(mirror.permits("fs.write", write, false, approved)),
            "fs.write requires approval (ask_once) for this workspace");
  EXPECT_EQ(verdict(mirror.permits("fs.write", write, true, approved)), "ok");
  EXPECT_EQ(approved.size(), 1u);
  EXPECT_EQ(verdict(mirror.permits("fs.write", write, false, approved)), "ok");
  // Approval does not lift the path rules. The expected text comes from the workspace's own
  // resolve(), so the mirror has to pass that error on unchanged.
  EXPECT_EQ(verdict(mirror.permits("fs.write", arguments_of(R"({"path":"../x"})"), true, approved)),
            testing::workspace_of({root.path()}).resolve("../x").error().message);
  EXPECT_EQ(verdict(mirror.permits("fs.write", arguments_of("{}"), true, approved)),
            "fs.write requires a 'path'");

  set("allowlist", {"ls"}, "ask");
  const auto ls = arguments_of(R"({"command":"ls -la"})");
  const auto lsof = arguments_of(R"({"command":"lsof"})");
  EXPECT_EQ(verdict(mirror.permits("shell.exec", ls, false, approved)), "ok");
  // "lsof" begins with the letters of "ls" but is another word, so the allowlist entry does not
  // cover it.
  EXPECT_EQ(verdict(mirror.permits("shell.exec", lsof, false, approved)),
            "shell.exec command is not allowlisted (needs approval)");
  EXPECT_EQ(verdict(mirror.permits("shell.exec", lsof, true, approved)), "ok");
  // The root is still in `approved`, but the "ask" write mode does not use that memory.
  EXPECT_EQ(verdict(mirror.permits("fs.write", write, false, approved)),
            "fs.write requires approval for every write (ask)");
  set("ask", {"ls"}, "auto");
  // The allowlist still holds "ls"; outside the "allowlist" mode it has no effect.
  EXPECT_EQ(verdict(mirror.permits("shell.exec", ls, false, approved)),
            "shell.exec requires approval for every command (ask)");
  EXPECT_EQ(verdict(mirror.permits("fs.write", write, false, approved)), "ok");
  EXPECT_EQ(verdict(mirror.permits("fs.list", arguments_of("{}"), false, approved)),
            "tool disabled by the Station owner: fs.list");
  EXPECT_EQ(verdict(mirror.permits("teleport", arguments_of("{}"), false, approved)),
            "unknown tool: teleport");
}

TEST(ApprovalSink, HeadlessRefusesEverything) {
  const HeadlessApprovals headless;
  EXPECT_FALSE(headless.locally_confirm("shell.exec", "shell.exec: ls"));
  // CannotReview tells the caller that nobody could be asked, which differs from a reviewer's
  // decision.
  EXPECT_EQ(headless.review_recovery({}), ReviewDecision::CannotReview);
  EXPECT_EQ(headless.review_local_release({}), ReviewDecision::CannotReview);
}

}  // namespace
}  // namespace tarno::chat_runner::policy
