/*
 * Checks how a workspace puts a file back from its saved pre-image, judging both the returned
 * outcome and what is left on disk. The round-trip tests go through the whole chain: a recoverable
 * write, binding the action's result in the vault, a signed command, the load of the bound
 * pre-image and then the restore. The other fixture skips the vault and builds pre-images by hand,
 * which also allows shapes that do not fit. A refusal because of the target's state comes back as
 * a Conflict value, while a malformed pre-image, an operating system failure or a failing check
 * comes back as an error.
 */
#include "chat_runner/tools/restore_preimage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "chat_runner/tools/fs_write_recoverable.hpp"
#include "files.hpp"
#include "vault_fixture.hpp"
#include "workspace_files.hpp"

namespace tarno::chat_runner::tools {
namespace {

namespace fs = std::filesystem;
namespace rf = testing::rf;
using core::FileOperation;
using Hash = core::ContentHash;
using testing::effect_identity;
using testing::hash_of;
using testing::mode_of;
using testing::put_file;
using testing::read_file;
using testing::TempFolder;

// Takes the raw bytes, so the same helper serves for file contents and for the JSON text behind an
// evidence hash.
Hash preimage_hash(std::string_view bytes) {
  return Hash::digest(bytes);
}
RestoreOutcome conflict(std::string reason) {
  return {RestoreOutcome::Conflict{std::move(reason)}};
}
// The expected value is computed with the same evidence function the restore is compared against,
// so a match proves which operation and hashes went in, not how they are encoded. The encoding is
// pinned by TheEvidenceHashCommitsToWhatWasFoundAndRestored.
RestoreOutcome restored(FileOperation operation, std::optional<Hash> observed,
                        std::optional<Hash> back) {
  return {RestoreOutcome::Restored{recovery_evidence_hash(operation, observed, back).value()}};
}

// A restore whose before-mutation check counts its calls and may do something first.
class Restore : public ::testing::Test {
 protected:
  // Each call passes a fresh check that succeeds after running `meanwhile`. Since the restore has
  // already compared the target with the expected state by then, `meanwhile` can change the file
  // between that comparison and the mutation.
  std::expected<RestoreOutcome, RecoveryApplyError> restore(
      const recovery::BoundRecoveryPreimage& bound, std::function<void()> meanwhile = {}) {
    return workspace_.restore_bound_preimage(bound,
                                             [&]() -> std::expected<void, RecoveryApplyError> {
                                               // Counted before `meanwhile` runs, so the number
                                               // says how often the restore got as far as the
                                               // check, whatever the callback does.
                                               ++checks_;
                                               if (meanwhile) meanwhile();
                                               return {};
                                             });
  }
  // A pre-image bound by hand, as the vault's bound load would give it.
  static recovery::BoundRecoveryPreimage bound(FileOperation operation, std::string path,
                                               std::optional<std::string> before,
                                               std::optional<Hash> after,
                                               std::uint32_t root_index = 0) {
    // Nothing is validated here: an operation can be paired with a missing or surplus `before` or
    // `after`, which the refusal tests depend on. Root index 0 is the fixture's single workspace
    // root.
    return {{recovery::FileRecoveryPreimage::kSchemaVersion, effect_identity(), operation,
             root_index, std::move(path), std::move(before), 5},
            rf::binding(1, 9).journal_entry_id,
            after};
  }

  // Declared ahead of `workspace_`, whose initializer reads `root_.path()`; members are built in
  // declaration order.
  TempFolder root_, state_;
  Workspace workspace_ = testing::workspace_of({root_.path()});
  // Adds up over all restores of one test, so a refused second restore must leave it where the
  // first one put it. GoogleTest builds a new fixture for each test, which starts it at 0.
  int checks_ = 0;
};

// Writes through the workspace, binds the action's result, and loads the pre-image back the
// way an approved recovery command does.
class RestoreRoundTrip : public Restore {
 protected:
  // The steps depend on each other: the write yields the material, the command's hashes are taken
  // from that material, and the load needs the verified command. The same effect identity is used
  // for the write and for binding the result, which ties the two to one action.
  recovery::BoundRecoveryPreimage write_and_bind(std::string_view path, std::string_view content) {
    const auto written =
        workspace_.fs_write_recoverable(path, content, effect_identity(), vault_, token_);
    EXPECT_TRUE(written) << written.error();
    const auto material = written->material.value();
    EXPECT_TRUE(
        vault_.bind_result_if_present(effect_identity().action_id, hash_of("result"), unix_now()));
    auto body = rf::command_body();
    // The ready-made command body is pointed at this very write; both hashes are replaced before
    // signing, so the signature covers them.
    body.targets[0].material_hash = material.material_hash;
    body.targets[0].recovery_plan_hash = testing::plan_hash_of(material);
    const auto signed_command = rf::signed_command(body);
    const auto command =
        signed_command.verify_station_approval(rf::device_metadata(), rf::owner()).value();
    // The load is given a moment 1000 past the command's fixed issue time instead of the clock's
    // reading, so the outcome does not depend on the day the test runs.
    auto loaded = vault_.load_preimage_for_target(command, rf::binding(1, 9).journal_entry_id,
                                                  rf::kIssuedAt + 1000);
    EXPECT_TRUE(loaded) << loaded.error();
    return std::move(*loaded);
  }
  // The cast drops the fraction: 1.9999 seconds after the epoch gives 1999.
  static std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // Kept in `state_`, a different temporary folder from the workspace root, so the vault's own
  // files do not lie among those the tests write and restore.
  recovery::LocalRecoveryVault vault_ = testing::open_vault(state_ / "vault").value();
  runtime::CancellationToken token_;
};

TEST_F(RestoreRoundTrip, AModifiedFileComesBackByteForByteWithItsMode) {
  // The 9 bytes of text are followed by all 256 byte values, 265 bytes in total. The zero byte and
  // the bytes that are not valid UTF-8 would expose any step that treats the content as a C string
  // or as text.
  std::string original = "line one\n";
  for (int i = 0; i < 256; ++i) original.push_back(static_cast<char>(i));
  put_file(root_ / "docs" / "a.txt", original);
  ::chmod((root_ / "docs" / "a.txt").c_str(), 0640);

  const auto bound = write_and_bind("docs/a.txt", "replaced");
  ASSERT_EQ(read_file(root_ / "docs" / "a.txt"), "replaced");
  EXPECT_EQ(bound.observed_after_hash, preimage_hash("replaced"));

  // The file still holds "replaced", the state the pre-image was bound to, so the restore may go
  // ahead.
  const auto outcome = restore(bound);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome,
            restored(FileOperation::Modify, preimage_hash("replaced"), preimage_hash(original)));
  EXPECT_EQ(read_file(root_ / "docs" / "a.txt"), original);
  // 0640 differs from the 0600 a recreated file gets in UndoingADeleteRecreatesTheFile, so this
  // shows that the mode was carried over and not merely defaulted.
  EXPECT_EQ(mode_of(root_ / "docs" / "a.txt"), 0640u);
  EXPECT_EQ(checks_, 1);

  // Done once, the file no longer holds what the action left: a second restore is refused.
  EXPECT_EQ(restore(bound).value(), conflict("post_state_mismatch"));
  // Still 1: the mismatch is found before the check is asked.
  EXPECT_EQ(checks_, 1);
}

TEST_F(RestoreRoundTrip, ACreatedFileIsRemoved) {
  fs::create_directories(root_ / "docs");
  const auto bound = write_and_bind("docs/new.txt", "created");
  ASSERT_TRUE(fs::exists(root_ / "docs" / "new.txt"));
  const auto outcome = restore(bound);
  ASSERT_TRUE(outcome) << outcome.error();
  // Undoing a creation leaves no file, so there is no restored hash to commit to.
  EXPECT_EQ(*outcome, restored(FileOperation::Create, preimage_hash("created"), std::nullopt));
  EXPECT_FALSE(fs::exists(root_ / "docs" / "new.txt"));
}

// A link inside the root is followed by the write, and the change is journalled at the file it
// reached, so the restore acts on that file and leaves the link as it was.
TEST_F(RestoreRoundTrip, AWriteThroughAnInRootLinkIsUndoneAtItsTarget) {
  put_file(root_ / "docs" / "real.md", "original");
  fs::create_symlink("docs/real.md", root_ / "link.md");
  const auto bound = write_and_bind("link.md", "through the link");
  // The journalled path is the file's, not the "link.md" that was asked for; a restore by the
  // link's name would meet a symlink, which is answered with a type conflict.
  EXPECT_EQ(bound.preimage.relative_path, "docs/real.md");
  EXPECT_EQ(read_file(root_ / "docs" / "real.md"), "through the link");
  const auto outcome = restore(bound);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, restored(FileOperation::Modify, preimage_hash("through the link"),
                               preimage_hash("original")));
  EXPECT_EQ(read_file(root_ / "docs" / "real.md"), "original");
  EXPECT_TRUE(fs::is_symlink(root_ / "link.md"));
}

TEST_F(RestoreRoundTrip, AFileCreatedThroughAnAbsoluteFolderLinkIsRemovedFromItsFolder) {
  fs::create_directories(root_ / "docs");
  // Unlike the relative link of the previous test, this one holds an absolute target, written with
  // any links in the temporary path already resolved.
  fs::create_symlink(fs::canonical(root_.path()) / "docs", root_ / "docs-link");
  const auto bound = write_and_bind("docs-link/./new.md", "created");
  // Both the folder link and the "." are gone from "docs-link/./new.md". That matters for the
  // restore, which refuses a path with a dot component.
  EXPECT_EQ(bound.preimage.relative_path, "docs/new.md");
  ASSERT_EQ(read_file(root_ / "docs" / "new.md"), "created");
  const auto outcome = restore(bound);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, restored(FileOperation::Create, preimage_hash("created"), std::nullopt));
  EXPECT_FALSE(fs::exists(root_ / "docs" / "new.md"));
  EXPECT_TRUE(fs::is_symlink(root_ / "docs-link"));
}

TEST_F(RestoreRoundTrip, ATargetChangedSinceIsLeftAsItIs) {
  put_file(root_ / "a.txt", "original");
  const auto bound = write_and_bind("a.txt", "written by the action");
  // The owner's text hashes differently from what the action wrote, so putting "original" back
  // would destroy an edit the action did not make.
  put_file(root_ / "a.txt", "edited by the owner afterwards");
  EXPECT_EQ(restore(bound).value(), conflict("post_state_mismatch"));
  EXPECT_EQ(read_file(root_ / "a.txt"), "edited by the owner afterwards");
  EXPECT_EQ(checks_, 0);
}

// Spells the hashed JSON out by hand: keys in alphabetical order, no spaces, the operation in
// lower case and an absent hash as null. A change to any of these alters the digest, so evidence
// computed earlier would no longer match.
TEST_F(Restore, TheEvidenceHashCommitsToWhatWasFoundAndRestored) {
  const auto h = preimage_hash("x");
  EXPECT_EQ(recovery_evidence_hash(FileOperation::Delete, std::nullopt, h).value(),
            preimage_hash(R"({"domain":"tarno.local-recovery.evidence.v1","observed_hash":null,)"
                          R"("operation":"delete","restored_hash":")" +
                          h.to_hex() + R"("})"));
  EXPECT_EQ(recovery_evidence_hash(FileOperation::Create, h, std::nullopt).value(),
            preimage_hash(R"({"domain":"tarno.local-recovery.evidence.v1","observed_hash":")" +
                          h.to_hex() + R"(","operation":"create","restored_hash":null})"));
}

TEST_F(Restore, UndoingADeleteRecreatesTheFile) {
  fs::create_directories(root_ / "d");
  const auto outcome =
      restore(bound(FileOperation::Delete, "d/gone.txt", "was here", std::nullopt));
  ASSERT_TRUE(outcome) << outcome.error();
  // A deleted file has nothing to observe, so the observed side is empty and only the restored
  // content is hashed.
  EXPECT_EQ(*outcome, restored(FileOperation::Delete, std::nullopt, preimage_hash("was here")));
  EXPECT_EQ(read_file(root_ / "d" / "gone.txt"), "was here");
  // With no file in place to take a mode from, the new one is readable and writable by its owner
  // alone.
  EXPECT_EQ(mode_of(root_ / "d" / "gone.txt"), 0600u);
}

TEST_F(Restore, RefusesPreimagesThatDoNotFitBeforeOpeningAnything) {
  // Both files hold exactly the content the pre-images expect. If a bad path were tidied up or cut
  // short instead of refused, the restore would find a matching state and overwrite one of them
  // with "b", which the reads after the loop would reveal.
  put_file(root_ / "a.txt", "after");
  put_file(root_ / "d" / "a.txt", "after");
  const auto after = preimage_hash("after");
  struct Case {
    const char* what;
    recovery::BoundRecoveryPreimage bound;
    std::string label;
  };
  // The last five cases mark out the shapes that fit: a create has only `after`, a modify has
  // both, a delete has only `before`. Index 7 is unknown because the workspace has one root, at
  // index 0.
  const std::vector<Case> cases{
      {"dot dot", bound(FileOperation::Modify, "x/../a.txt", "b", after), "confined relative path"},
      {"leading dot", bound(FileOperation::Modify, "./a.txt", "b", after),
       "confined relative path"},
      {"absolute", bound(FileOperation::Modify, "/etc/passwd", "b", after),
       "confined relative path"},
      // Cut at the zero byte, the folder's name would be "d", which holds a file of that name.
      {"zero byte", bound(FileOperation::Modify, std::string("d\0x/a.txt", 9), "b", after),
       "confined relative path"},
      {"unknown root", bound(FileOperation::Modify, "a.txt", "b", after, 7),
       "workspace root index"},
      {"create without after", bound(FileOperation::Create, "a.txt", std::nullopt, std::nullopt),
       "preimage shape"},
      {"modify without after", bound(FileOperation::Modify, "a.txt", "b", std::nullopt),
       "preimage shape"},
      {"modify without before", bound(FileOperation::Modify, "a.txt", std::nullopt, after),
       "preimage shape"},
      {"delete with after", bound(FileOperation::Delete, "a.txt", "b", after), "preimage shape"},
      {"delete without before", bound(FileOperation::Delete, "a.txt", std::nullopt, std::nullopt),
       "preimage shape"},
  };
  for (const auto& [what, preimage, label] : cases) {
    const auto outcome = restore(preimage);
    ASSERT_FALSE(outcome) << what;
    // The label tells which rule refused the pre-image, so a case cannot pass by failing for
    // another reason.
    EXPECT_EQ(outcome.error(), RecoveryApplyError::binding(label)) << what;
  }
  EXPECT_EQ(read_file(root_ / "a.txt"), "after");
  EXPECT_EQ(read_file(root_ / "d" / "a.txt"), "after");
  EXPECT_EQ(checks_, 0);

  // A parent folder that is missing is the operating system's error.
  const auto missing = restore(bound(FileOperation::Modify, "no/a.txt", "b", after));
  // The path itself is well formed here, so this failure comes from the file system and carries
  // its errno instead of a label.
  EXPECT_EQ(missing.error(), RecoveryApplyError::io(ENOENT));
}

TEST_F(Restore, AnswersConflictsWithoutTouchingTheTarget) {
  const auto after = preimage_hash("after");
  // Lies inside the root despite its name and holds the expected content, so a restore that
  // followed "link" would see a match. The conflict therefore has to come from the link itself.
  put_file(root_ / "outside-target", "after");
  fs::create_directories(root_ / "folder");
  fs::create_symlink("outside-target", root_ / "link");
  put_file(root_ / "edited", "edited");
  put_file(root_ / "exists", "present");
  struct Case {
    const char* what;
    recovery::BoundRecoveryPreimage bound;
    std::string reason;
  };
  // The two reasons separate what stands at the name from what it contains: a folder or a link is
  // a type conflict, whereas a missing file, other content, or a file where none should be is a
  // state mismatch.
  const std::vector<Case> cases{
      {"create, deleted meanwhile", bound(FileOperation::Create, "gone", std::nullopt, after),
       "post_state_mismatch"},
      {"create, now a folder", bound(FileOperation::Create, "folder", std::nullopt, after),
       "target_type_conflict"},
      {"create, now a link", bound(FileOperation::Create, "link", std::nullopt, after),
       "target_type_conflict"},
      {"modify, now a link", bound(FileOperation::Modify, "link", "before", after),
       "target_type_conflict"},
      {"modify, edited", bound(FileOperation::Modify, "edited", "before", after),
       "post_state_mismatch"},
      {"delete, exists again", bound(FileOperation::Delete, "exists", "before", std::nullopt),
       "post_state_mismatch"},
  };
  for (const auto& [what, preimage, reason] : cases) {
    const auto outcome = restore(preimage);
    // A conflict is a successful answer, so the expected must hold a value even though nothing was
    // restored.
    ASSERT_TRUE(outcome) << what << ": " << outcome.error();
    EXPECT_EQ(*outcome, conflict(reason)) << what;
  }
  // None of the six cases reached the check, which is asked only once the target has matched.
  EXPECT_EQ(checks_, 0);
  EXPECT_EQ(read_file(root_ / "outside-target"), "after");
  EXPECT_EQ(read_file(root_ / "edited"), "edited");
  EXPECT_EQ(read_file(root_ / "exists"), "present");
  EXPECT_TRUE(fs::is_symlink(root_ / "link"));
}

// The before-mutation check is the last moment before the change: what happens to the target
// then is what a concurrent writer could do.
TEST_F(Restore, ASymlinkSwappedInAtTheTargetIsNotFollowed) {
  put_file(root_ / "a.txt", "after");
  put_file(root_ / "elsewhere", "must stay");
  // Runs inside the check, after "a.txt" was found to hold "after". The link's relative target
  // resolves to the neighbouring "elsewhere".
  const auto swap = [&] {
    fs::remove(root_ / "a.txt");
    fs::create_symlink("elsewhere", root_ / "a.txt");
  };
  EXPECT_EQ(restore(bound(FileOperation::Modify, "a.txt", "before", preimage_hash("after")), swap)
                .value(),
            conflict("target_changed_during_recovery"));
  // Had the modify written through the link, this file would now hold "before".
  EXPECT_EQ(read_file(root_ / "elsewhere"), "must stay");

  // Removes the link left by the first swap, not the file it points to, and sets up the same start
  // for undoing a create, where the mutation is a removal.
  fs::remove(root_ / "a.txt");
  put_file(root_ / "a.txt", "after");
  EXPECT_EQ(
      restore(bound(FileOperation::Create, "a.txt", std::nullopt, preimage_hash("after")), swap)
          .value(),
      conflict("target_changed_during_recovery"));
  EXPECT_TRUE(fs::exists(root_ / "elsewhere"));

  // A deleted file recreated through a link someone placed at its name.
  fs::remove(root_ / "a.txt");
  // For a delete the name is free at first, so nothing needs removing: the link appears just where
  // the restore is about to create its file.
  const auto link = [&] { fs::create_symlink("elsewhere", root_ / "a.txt"); };
  EXPECT_EQ(restore(bound(FileOperation::Delete, "a.txt", "before", std::nullopt), link).value(),
            conflict("target_changed_during_recovery"));
  EXPECT_EQ(read_file(root_ / "elsewhere"), "must stay");
}

TEST_F(Restore, AFileReplacedAfterTheCheckIsLeftAlone) {
  put_file(root_ / "a.txt", "after");
  // The newcomer has the same bytes, so comparing hashes again would not notice it. The restore
  // has to tell the two files apart by something other than their content.
  const auto replace = [&] {
    // Created under another name while "a.txt" still exists, so the two files are distinct on disk
    // before the rename puts one in the other's place.
    put_file(root_ / "other", "after");
    fs::rename(root_ / "other", root_ / "a.txt");
  };
  EXPECT_EQ(
      restore(bound(FileOperation::Modify, "a.txt", "before", preimage_hash("after")), replace)
          .value(),
      conflict("target_changed_during_recovery"));
  EXPECT_EQ(read_file(root_ / "a.txt"), "after");
}

TEST_F(Restore, AFailingCheckStopsBeforeTheChange) {
  put_file(root_ / "a.txt", "after");
  const auto expired = core::DomainError::invalid_time_range("recovery command");
  // Calls the workspace directly because the fixture's helper supplies a check that succeeds.
  const auto outcome = workspace_.restore_bound_preimage(
      bound(FileOperation::Modify, "a.txt", "before", preimage_hash("after")),
      [&]() -> std::expected<void, RecoveryApplyError> { return std::unexpected(expired); });
  // The check's own error comes back unchanged, so a caller can tell an expired command from a
  // conflict at the target.
  EXPECT_EQ(outcome.error(), RecoveryApplyError(expired));
  EXPECT_EQ(read_file(root_ / "a.txt"), "after");
}

TEST(RecoveryLeaf, ReadsOnlyRegularFilesAndNeverWaitsOnAFifo) {
  TempFolder dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A leaf is a file name together with an open descriptor of its folder; the cases below change
  // only the name and reuse the same folder.
  RecoveryLeaf leaf{"fifo", files::UniqueFd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY))};
  // Without a writer a plain open of a FIFO would block here for good.
  auto fifo = open_recovery_leaf_nofollow(leaf, false, false);
  ASSERT_TRUE(fifo) << fifo.error();
  // Opening the FIFO succeeds; it is the read that looks at the type and refuses.
  EXPECT_EQ(read_recovery_file(fifo->get()).error(),
            RecoveryApplyError::binding("recovery file type"));

  fs::create_symlink("fifo", dir / "link");
  leaf.name = "link";
  const auto link = open_recovery_leaf_nofollow(leaf, false, false);
  // A link at the name and a missing name both count as the target having changed under the
  // restore, which is how a swap during recovery can become a conflict and not a plain I/O error.
  EXPECT_TRUE(is_target_race_error(link.error()));
  leaf.name = "missing";
  EXPECT_TRUE(is_target_race_error(open_recovery_leaf_nofollow(leaf, false, false).error()));
  // Cut at the zero byte the name would be "a", which does not exist here and would give the
  // missing-file error. The binding error shows that the whole name was examined first.
  leaf.name = std::string("a\0b", 3);
  EXPECT_EQ(open_recovery_leaf_nofollow(leaf, false, false).error(),
            RecoveryApplyError::binding("recovery leaf name"));
  // A permission failure says nothing about the target having been exchanged, so it must stay an
  // I/O error.
  EXPECT_FALSE(is_target_race_error(RecoveryApplyError::io(EACCES)));

  // One byte over the cap, the smallest size that has to be refused.
  put_file(dir / "big", std::string(kRecoveryReadCapBytes + 1, 'b'));
  files::UniqueFd big(::open((dir / "big").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(read_recovery_file(big.get()).error(),
            RecoveryApplyError::binding("recovery file size"));
}

}  // namespace
}  // namespace tarno::chat_runner::tools
