/*
 * Drives FilesystemProvider through `execute` with JSON arguments and compares results, errors and
 * files on disk with what the workspace gives directly. Without a vault, a write changes the file
 * and yields a change record marked irreversible; with one, it goes through a recoverable writer
 * that keeps the old content and journals its phases. RecoverableWriteTest replaces that writer
 * with a scripted one to check the provider's own steps, while later tests use the built-in writer
 * on a real vault. The glob test checks that a running walk can be stopped from outside.
 */
#include "chat_runner/providers/filesystem_provider.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "chat_runner/tools/fs_write_recoverable.hpp"
#include "files.hpp"
#include "files/unique_fd.hpp"
#include "json/value_tree.hpp"
#include "runtime/timeout.hpp"
#include "provider_test_support.hpp"
#include "vault_fixture.hpp"
#include "workspace_files.hpp"

namespace tarno::chat_runner::providers {
namespace {

using testing::arguments_of;
using testing::execute;
using testing::outcome;

// The path goes into the JSON as it stands, so it must hold nothing that needs escaping. The
// filler is one byte per character, so `content_size` is exactly the decoded content's length.
std::string write_arguments(std::string_view path, std::size_t content_size) {
  return R"({"content":")" + std::string(content_size, 'a') + R"(","path":")" + std::string(path) +
         R"("})";
}

// Fills all six fields from one test identity. A recoverable write is refused when the step is
// absent, so a test of that refusal starts from this and removes the step.
ToolExecutionContext full_context() {
  const auto identity = testing::effect_identity();
  return ToolExecutionContext{identity.station_id, identity.chamber_id, identity.passage_id,
                              identity.step_id,    identity.action_id,  identity.action_hash};
}

class FilesystemProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::put_file(root / "notes.txt", "hello");
    testing::put_file(root / "src/a.cpp", "int a;");
  }
  FilesystemProvider tracked() const {
    return FilesystemProvider(testing::workspace_of({root.path()}), nullptr);
  }

  testing::TempFolder root;
};

TEST_F(FilesystemProviderTest, ArgumentAndPathErrors) {
  const auto provider = tracked();
  struct Case {
    std::string tool, arguments, expected;
  };
  // An empty `expected` means that only the error kind is compared. The array given to fs.glob
  // shows that arguments that are no object get the same answer as a missing key. In "src/[ab" the
  // bracket is the fifth character, hence position 4, counted from zero.
  const Case cases[] = {
      {"fs.delete", R"({"path":"a"})", R"(UnknownTool("fs.delete"))"},
      {"fs.read", R"({})", R"(InvalidArguments("fs.read requires 'path'"))"},
      {"fs.list", R"({"path":7})", R"(InvalidArguments("fs.list requires 'path'"))"},
      {"fs.glob", R"(["*"])", R"(InvalidArguments("fs.glob requires 'pattern'"))"},
      {"fs.write", R"({"content":"x"})", R"(InvalidArguments("fs.write requires 'path'"))"},
      {"fs.write", R"({"path":"x"})", R"(InvalidArguments("fs.write requires 'content'"))"},
      {"fs.read", R"({"path":"/etc/passwd"})",
       R"(Execution("paths must be relative to the Chamber"))"},
      {"fs.glob", R"({"pattern":"/etc/*"})",
       R"(Execution("paths must be relative to the Chamber"))"},
      {"fs.write", R"({"path":"C:x","content":""})",
       R"(Execution("paths must be relative to the Chamber"))"},
      {"fs.glob", R"({"pattern":"src/[ab"})",
       R"(Execution("invalid glob pattern: Pattern syntax error near position 4: invalid range pattern"))"},
      {"fs.read", R"({"path":"../outside"})", ""},  // the workspace's own text
  };
  for (const auto& c : cases) {
    const auto result = execute(provider, c.tool, c.arguments);
    if (c.expected.empty()) {
      ASSERT_FALSE(result.has_value()) << c.arguments;
      EXPECT_EQ(result.error().kind(), ProviderErrorKind::Execution) << c.arguments;
    } else {
      EXPECT_EQ(outcome(result), c.expected) << c.tool << " " << c.arguments;
    }
  }
  // The file exists, so the error can come only from the token, which is cancelled before the
  // call.
  runtime::CancellationToken cancelled;
  cancelled.cancel();
  EXPECT_EQ(outcome(execute(provider, "fs.read", R"({"path":"notes.txt"})", {}, cancelled)),
            "Cancelled");
}

TEST_F(FilesystemProviderTest, ReadListAndGlobReturnTheWorkspaceValueUnchanged) {
  const auto provider = tracked();
  const auto workspace = testing::workspace_of({root.path()});
  const auto read = execute(provider, "fs.read", R"({"path":"notes.txt","extra":1})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->output, *workspace.fs_read("notes.txt"));
  EXPECT_TRUE(read->changes.empty());

  // An empty path is the Chamber's first folder.
  const auto empty = execute(provider, "fs.read", R"({"path":""})");
  // The test does not fix whether reading a folder succeeds; it asks that both ways agree and that
  // a workspace error arrives as Execution with its message unchanged.
  const auto direct = workspace.fs_read(".");
  EXPECT_EQ(empty.has_value(), direct.has_value());
  if (!direct) {
    EXPECT_EQ(empty.error(), ProviderError(ProviderError::Execution{direct.error().message}));
  }

  const auto list = execute(provider, "fs.list", R"({"path":"src"})");
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->output, *workspace.fs_list("src"));
  const auto glob = execute(provider, "fs.glob", R"({"pattern":"**/*.cpp"})");
  ASSERT_TRUE(glob.has_value());
  EXPECT_EQ(glob->output.tree().at("matches"), nlohmann::json::array({"src/a.cpp"}));
}

// A search that visits nineteen thousand entries and matches none: the action's cancellation
// and its deadline, each coming a tenth of the way into the walk, end the walk there.
TEST(FilesystemProvider, ADeadlineOrACancellationReachesARunningGlobWalk) {
  testing::TempFolder root;
  // 38 folders of 500 files make 19,038 entries with the folders themselves. That stays below the
  // workspace's cap of 20,000 visited entries, so the full walk is not cut short by the cap.
  for (int folder = 0; folder < 38; ++folder) {
    const auto dir = root / ("d" + std::to_string(folder));
    std::filesystem::create_directories(dir);
    for (int file = 0; file < 500; ++file)
      files::UniqueFd(::open((dir / ("f" + std::to_string(file))).c_str(),
                             O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  }
  const FilesystemProvider provider(testing::workspace_of({root.path()}), nullptr);
  const std::string search = R"({"pattern":"**/*.none"})";
  using Clock = std::chrono::steady_clock;
  const auto elapsed = [](Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
  };

  // The whole walk, for scale: the faster of two (the first also reads the folders in).
  auto walk = std::chrono::milliseconds::max();
  Clock::time_point started;
  for (int i = 0; i < 2; ++i) {
    started = Clock::now();
    const auto whole = execute(provider, "fs.glob", search);
    // The floor of 10 ms keeps walk / 10 at 1 ms or more: durations in whole milliseconds divide
    // as integers, so a 7 ms walk would otherwise give a delay of zero.
    walk = std::min(walk, std::max(elapsed(started), std::chrono::milliseconds(10)));
    ASSERT_TRUE(whole.has_value()) << outcome(whole);
    EXPECT_EQ(whole->output.tree().at("matches"), nlohmann::json::array());
  }
  std::cout << "[ measured ] the whole walk: " << walk.count() << " ms\n";

  runtime::CancellationToken token;
  // The thread holds `token` and `walk` by reference, so it is joined before either can go out of
  // scope. The error text expected below is the workspace's own for a stopped walk, not the
  // Cancelled that a token cancelled beforehand gives.
  std::thread canceller([&] {
    std::this_thread::sleep_for(walk / 10);
    token.cancel();
  });
  const auto cancelled = execute(provider, "fs.glob", search, {}, token);
  canceller.join();
  EXPECT_EQ(outcome(cancelled), R"(Execution("the Chamber filesystem worker stopped"))");

  // The deadline cancels the await; the walk ends with it rather than running to its end.
  started = Clock::now();
  // The lambda has no captures: the coroutine's frame holds its own copies of the arguments and
  // the limit, and refers to the provider, which outlives the run.
  const auto timed = testing::run_async(
      [](const FilesystemProvider& p, std::string arguments, std::chrono::milliseconds limit)
          -> boost::asio::awaitable<bool> {
        // (Named: g++ 12 mishandles temporaries beside a co_await.)
        auto args = testing::arguments_of(arguments);
        std::string tool = "fs.glob";
        ToolExecutionContext context;
        runtime::CancellationToken never;
        auto search = p.execute(std::move(tool), std::move(args), std::move(context), never);
        auto answer = co_await runtime::with_timeout(limit, std::move(search));
        co_return answer.has_value();
      }(provider, search, walk / 10));
  EXPECT_FALSE(timed);
  // The limit is a tenth of the walk, so half leaves room for slow scheduling yet rules out a full
  // walk: for 200 ms, the limit is 20 ms and the answer must come within 100 ms.
  EXPECT_LT(elapsed(started), walk / 2);
}

TEST_F(FilesystemProviderTest, TheWriteCapIsOneMebibyteAndNothingIsWrittenAboveIt) {
  const auto provider = tracked();
  // The cap is inclusive and counts the content alone: the JSON text around these 1,048,576 bytes
  // makes the arguments longer than that, and the write still passes.
  const auto at_cap = execute(provider, "fs.write", write_arguments("big.txt", 1'048'576));
  ASSERT_TRUE(at_cap.has_value()) << at_cap.error();
  EXPECT_EQ(std::filesystem::file_size(root / "big.txt"), 1'048'576u);

  const auto over = execute(provider, "fs.write", write_arguments("over.txt", 1'048'577));
  EXPECT_EQ(outcome(over), R"(Execution("content exceeds the 1048576-byte write cap"))");
  EXPECT_FALSE(std::filesystem::exists(root / "over.txt"));
}

// Three writes with the same arguments: the first turns "hello" into "new", the second finds "new"
// already there, and the third follows a reset to "hello" and must repeat the first one's
// fingerprints.
TEST_F(FilesystemProviderTest, ATrackedWriteIsRecordedAsIrreversibleWithStableFingerprints) {
  const auto provider = tracked();
  const std::string arguments = R"({"content":"new","path":"notes.txt"})";
  const auto first = execute(provider, "fs.write", arguments, full_context());
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_EQ(first->changes.size(), 1u);
  const auto& change = first->changes[0];
  EXPECT_EQ(change.side_effect_class, core::SideEffectClass::FileSystem);
  EXPECT_EQ(change.operation, "file.write");
  EXPECT_EQ(change.target_ref, "workspace-file-target");
  ASSERT_TRUE(change.file_delta.has_value());
  EXPECT_EQ(change.file_delta->operation, core::FileOperation::Modify);
  EXPECT_EQ(change.file_delta->before_hash, core::ContentHash::digest(std::string_view("hello")));
  EXPECT_EQ(change.recovery_plan,
            core::RecoveryPlan(core::Irreversible{"protocol_v1_recovery_unavailable"}));
  // The digest is taken over exact text, so the order of the keys and the absence of spaces are
  // part of the expected value.
  EXPECT_EQ(change.command_fingerprint,
            core::ContentHash::digest(std::string_view(
                R"({"arguments":{"content":"new","path":"notes.txt"},"tool":"fs.write"})")));
  // Only the Chamber, the provider's name and the number of roots enter this digest; the root's
  // path, a temporary folder here, does not.
  const std::string environment =
      R"({"chamber_id":")" + full_context().chamber_id->to_string() +
      R"(","provider":"workspace-filesystem","workspace_root_count":1})";
  EXPECT_EQ(change.environment_fingerprint, core::ContentHash::digest(environment));

  // The same content again changes nothing: no change record.
  const auto unchanged = execute(provider, "fs.write", arguments, full_context());
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_TRUE(unchanged->changes.empty());

  testing::put_file(root / "notes.txt", "hello");
  const auto again = execute(provider, "fs.write", arguments, full_context());
  ASSERT_EQ(again->changes.size(), 1u);
  EXPECT_EQ(again->changes[0].command_fingerprint, change.command_fingerprint);
  EXPECT_EQ(again->changes[0].environment_fingerprint, change.environment_fingerprint);
}

// Adds an open vault and a provider whose writer is a lambda. The lambda returns a fixed answer
// and notes what it was given, so a test sees what the provider checked and passed on without any
// file being changed.
class RecoverableWriteTest : public FilesystemProviderTest {
 protected:
  void SetUp() override {
    FilesystemProviderTest::SetUp();
    auto opened = testing::open_vault(vault_root.path());
    ASSERT_TRUE(opened.has_value());
    vault = std::make_shared<recovery::LocalRecoveryVault>(std::move(*opened));
  }
  // A provider whose recoverable write answers `answer` and counts its calls.
  FilesystemProvider recoverable(
      std::expected<RecoverableWriteDone, RecoverableWriteFailure> answer) {
    // The writer keeps a copy of `answer`, so the argument may be a temporary, but it writes
    // through `this`, so the provider must not outlive the fixture.
    return FilesystemProvider(
        testing::workspace_of({root.path()}), vault,
        [this, answer](const tools::Workspace&, const std::string& relative,
                       const std::string& content, const recovery::LocalRecoveryVault&,
                       const recovery::EffectIdentity& identity,
                       const runtime::CancellationToken&) {
          ++calls;
          seen_relative = relative;
          seen_content = content;
          seen_identity = identity;
          return answer;
        });
  }

  testing::TempFolder vault_root;
  std::shared_ptr<recovery::LocalRecoveryVault> vault;
  // Starts at zero for each test, since GoogleTest builds a new fixture object every time. The
  // seen_ fields keep the latest call's values only.
  std::atomic<int> calls = 0;
  std::string seen_relative, seen_content;
  std::optional<recovery::EffectIdentity> seen_identity;
};

TEST_F(RecoverableWriteTest, ChecksRunBeforeTheWriteAndFailuresMapToProviderErrors) {
  auto without_step = full_context();
  without_step.step_id.reset();
  // This writer would succeed if it were reached, so the errors below and a count of zero show
  // that the checks come first. The size and path checks give one general text here, whereas the
  // provider without a vault names the cause.
  const auto refused = recoverable(RecoverableWriteDone{});
  EXPECT_EQ(
      outcome(execute(refused, "fs.write", R"({"content":"","path":"a"})", without_step)),
      R"(InvalidConfiguration("protocol-v2 fs.write requires exact signed action identity"))");
  EXPECT_EQ(outcome(execute(refused, "fs.write", write_arguments("a", 1'048'577), full_context())),
            R"(Execution("recoverable filesystem write failed"))");
  EXPECT_EQ(outcome(execute(refused, "fs.write", R"({"content":"","path":"/a"})", full_context())),
            R"(Execution("recoverable filesystem write failed"))");
  EXPECT_EQ(calls.load(), 0);

  const std::pair<RecoverableWriteFailure, std::string> failures[] = {
      {RecoverableWriteFailure::VaultBeforeChange, "RecoveryUnavailable"},
      {RecoverableWriteFailure::CancelledBeforeChange, "Cancelled"},
      {RecoverableWriteFailure::Other, R"(Execution("recoverable filesystem write failed"))"},
  };
  for (const auto& [failure, expected] : failures) {
    const auto provider = recoverable(std::unexpected(failure));
    EXPECT_EQ(
        outcome(execute(provider, "fs.write", R"({"content":"x","path":"a"})", full_context())),
        expected);
  }
}

TEST_F(RecoverableWriteTest, ARecoverableChangeCarriesItsRecoveryMaterial) {
  const core::LocalRecoveryMaterial material{core::LocalRecoveryMaterialKind::Snapshot,
                                             testing::opaque_ref(7), testing::hash_of("pre")};
  const core::FileDelta delta{core::FileOperation::Create, std::nullopt, testing::hash_of("x")};
  const auto provider =
      recoverable(RecoverableWriteDone{arguments_of(R"({"ok":true})"), delta, material});
  const auto result = execute(provider, "fs.write", R"({"content":"x","path":""})", full_context());
  ASSERT_TRUE(result.has_value()) << result.error();
  // The provider turned the empty path into "." before calling the writer.
  EXPECT_EQ(seen_relative, ".");
  EXPECT_EQ(seen_content, "x");
  EXPECT_EQ(seen_identity, testing::effect_identity());
  EXPECT_EQ(result->output, arguments_of(R"({"ok":true})"));
  ASSERT_EQ(result->changes.size(), 1u);
  // The record points to the vault's opaque reference, where a write without a vault uses the
  // fixed text "workspace-file-target". Delta and material pass through as the writer gave them.
  EXPECT_EQ(result->changes[0].target_ref, material.opaque_ref);
  EXPECT_EQ(result->changes[0].file_delta, delta);
  EXPECT_EQ(result->changes[0].recovery_plan,
            core::RecoveryPlan(core::GuaranteedSnapshot{material}));

  const auto nothing_changed =
      recoverable(RecoverableWriteDone{arguments_of("{}"), std::nullopt, std::nullopt});
  const auto same =
      execute(nothing_changed, "fs.write", R"({"content":"x","path":"a"})", full_context());
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(same->changes.empty());
}

TEST(FilesystemProvider, AVaultWriteJournalsTheChangeAndKeepsItsPreimage) {
  testing::TempFolder root, vault_root;
  testing::put_file(root / "a", "before");
  auto vault = testing::open_vault(vault_root.path());
  ASSERT_TRUE(vault.has_value());
  const auto shared = std::make_shared<recovery::LocalRecoveryVault>(std::move(*vault));
  // No third argument, so the provider uses its own writer; the test keeps a share of the vault to
  // read back what that writer stored.
  const FilesystemProvider provider(testing::workspace_of({root.path()}), shared);
  const auto result =
      execute(provider, "fs.write", R"({"content":"after","path":"a"})", full_context());
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(testing::read_file(root / "a"), "after");
  ASSERT_EQ(result->changes.size(), 1u);
  const auto* snapshot = std::get_if<core::GuaranteedSnapshot>(&result->changes[0].recovery_plan);
  ASSERT_NE(snapshot, nullptr);
  const auto preimage = shared->load_preimage(snapshot->material);
  ASSERT_TRUE(preimage.has_value()) << preimage.error();
  EXPECT_EQ(preimage->before, "before");
  EXPECT_EQ(preimage->relative_path, "a");
  // The journal is looked up by the action id that full_context() put into the request, and the
  // three phases must appear in the order given below.
  const auto wal = shared->read_effect(testing::effect_identity().action_id);
  ASSERT_TRUE(wal.has_value()) << wal.error();
  std::vector<std::string> phases;
  for (const auto& entry : wal->entries)
    phases.emplace_back(recovery::phase_name(entry.record.event));
  EXPECT_EQ(phases, (std::vector<std::string>{"prepared", "started", "observed"}));
}

// A path the request got wrong, or wrote in another form, never asks for a pause: only a vault
// that cannot keep the evidence does.
TEST(FilesystemProvider, ARequestPathNeverMakesTheRecoverableWritePause) {
  testing::TempFolder root, vault_root;
  testing::put_file(root / "notes.md", "before");
  const auto shared =
      std::make_shared<recovery::LocalRecoveryVault>(testing::open_vault(vault_root.path()).value());
  const FilesystemProvider provider(testing::workspace_of({root.path()}), shared);
  // Each write takes the next number for its identity, 1 for the first and 2 to 5 for the four in
  // the loop, so no action is repeated in the shared vault.
  std::uint8_t action = 1;
  const auto write = [&](std::string_view path) {
    const auto identity = testing::effect_identity(action++);
    const ToolExecutionContext context{identity.station_id, identity.chamber_id,
                                       identity.passage_id, identity.step_id,
                                       identity.action_id,  identity.action_hash};
    return execute(provider, "fs.write",
                   R"({"content":"after","path":")" + std::string(path) + R"("})", context);
  };
  // A leading "./" is accepted and reaches notes.md. The spellings in the loop are refused even
  // where, read as text, they lead back to the same file, as sub/../notes.md does, and the error
  // is Execution, not RecoveryUnavailable.
  const auto dotted = write("./notes.md");
  ASSERT_TRUE(dotted.has_value()) << dotted.error();
  EXPECT_EQ(testing::read_file(root / "notes.md"), "after");
  for (const char* path : {"sub/../notes.md", "./../notes.md", "   ", "a/b/../../notes.md"})
    EXPECT_EQ(outcome(write(path)), R"(Execution("recoverable filesystem write failed"))") << path;
}

TEST(FilesystemProvider, TheWorkspaceWritersErrorKindsFoldIntoThree) {
  using E = tools::RecoverableWriteError;
  // The same Crypto cause appears twice: wrapped in Vault it counts as a failure before the
  // change, wrapped in DurabilityUnknown it folds into Other. The wrapper decides, not the cause.
  const std::pair<E, RecoverableWriteFailure> table[] = {
      {E::Vault{recovery::RecoveryVaultError::Crypto{}},
       RecoverableWriteFailure::VaultBeforeChange},
      {E::CancelledBeforeMutation{}, RecoverableWriteFailure::CancelledBeforeChange},
      {E::DurabilityUnknown{recovery::RecoveryVaultError::Crypto{}},
       RecoverableWriteFailure::Other},
      {E::TargetRace{}, RecoverableWriteFailure::Other},
      {E::Unavailable{}, RecoverableWriteFailure::Other},
  };
  for (const auto& [error, failure] : table)
    EXPECT_EQ(recoverable_write_failure(error), failure) << error.describe();
}

TEST(FilesystemProvider, DescriptorAndProbe) {
  const auto& descriptor = FilesystemProvider::constant_descriptor();
  EXPECT_EQ(descriptor.id, "workspace-filesystem");
  EXPECT_EQ(descriptor.display_name, "Workspace filesystem");
  ASSERT_EQ(descriptor.tools.size(), 4u);
  EXPECT_EQ(descriptor.tools[2].wire_name, "fs.glob");
  EXPECT_EQ(descriptor.tools[3].wire_name, "fs.write");
  EXPECT_EQ(descriptor.tools[3].capability, ProviderCapability::FilesystemWrite);
  EXPECT_EQ(descriptor.risk, ProviderRisk::Elevated);
  // A workspace can be built over a missing folder; the probe is where it shows.
  const FilesystemProvider none(testing::workspace_of({"/nonexistent-tarno-root"}), nullptr);
  EXPECT_EQ(testing::probe(none).availability, ProviderAvailability::Unavailable);
}

}  // namespace
}  // namespace tarno::chat_runner::providers
