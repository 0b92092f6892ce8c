/*
 * Runs the workspace's journalled file write against a temporary folder and an on-disk recovery
 * vault, comparing the returned result, the bytes on disk and the phases logged for the action.
 * The fixture hands one shared workspace, vault and cancellation token to the write, then reads
 * the action's log back from the vault. An action number selects a log, so a second write that
 * should succeed needs a fresh number. The last test stands apart and checks the hashing of an
 * already open descriptor.
 */
#include "chat_runner/tools/fs_write_recoverable.hpp"

#include <gtest/gtest.h>

#include "chat_runner/tools/fs_write.hpp"
#include "files.hpp"
#include "vault_fixture.hpp"
#include "workspace_files.hpp"

namespace tarno::chat_runner::tools {
namespace {

namespace fs = std::filesystem;
using core::FileOperation;
using Error = RecoverableWriteError;
using Hash = core::ContentHash;
using testing::effect_identity;
using testing::put_file;
using testing::read_file;
using testing::TempFolder;

Hash write_hash(std::string_view bytes) {
  return Hash::digest(bytes);
}

class FsWriteRecoverable : public ::testing::Test {
 protected:
  // The effect identity follows from the action number alone, so two calls with the same number
  // meet in the same log. The default of 1 matches the one in phases, which lets a test leave out
  // both.
  std::expected<RecoverableFileWrite, Error> write(std::string_view path, std::string_view content,
                                                   std::uint8_t action = 1) const {
    return workspace_.fs_write_recoverable(path, content, effect_identity(action), vault_, token_);
  }
  // The phases of the action's log, or "none" when it has no log.
  std::vector<std::string> phases(std::uint8_t action = 1) const {
    // Checked first so that an action without a log gives "none", while a log that exists but
    // cannot be read gives its error text and shows up in the failed comparison.
    if (!fs::exists(vault_.effect_dir(effect_identity(action).action_id))) return {"none"};
    const auto wal = vault_.read_effect(effect_identity(action).action_id);
    if (!wal) return {wal.error().message()};
    std::vector<std::string> out;
    for (const auto& entry : wal->entries) {
      out.emplace_back(recovery::phase_name(entry.record.event));
      // An abort also carries its reason, appended after a space, as in "aborted
      // cancelled_before_mutation".
      if (const auto* aborted = std::get_if<recovery::Aborted>(&entry.record.event))
        out.back() += " " + aborted->reason_code;
    }
    return out;
  }

  // Members are built in this order, so both folders exist before the workspace and the vault that
  // use them. The vault has a folder of its own, which keeps journal files out of the workspace.
  TempFolder root_, state_;
  Workspace workspace_ = testing::workspace_of({root_.path()});
  recovery::LocalRecoveryVault vault_ = testing::open_vault(state_ / "vault").value();
  runtime::CancellationToken token_;
};

TEST_F(FsWriteRecoverable, JournalsTheModifyWithItsExactPreimage) {
  // The old text has 23 bytes and the new one 3, so a write that did not truncate would leave "new
  // old, longer content".
  put_file(root_ / "docs" / "a.txt", "the old, longer content");
  const auto written = write("docs/a.txt", "new");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->output.dump(), R"({"bytes":3,"changed":true,"ok":true})");
  EXPECT_EQ(written->change,
            (core::FileDelta{FileOperation::Modify, write_hash("the old, longer content"),
                             write_hash("new")}));
  EXPECT_EQ(read_file(root_ / "docs" / "a.txt"), "new");  // shortened to the new length

  // The material is the handle to the stored pre-image. Loading through it shows that the vault
  // holds the old bytes themselves and not just their hash.
  const auto material = written->material.value();
  const auto preimage = vault_.load_preimage(material).value();
  EXPECT_EQ(preimage.identity, effect_identity());
  EXPECT_EQ(preimage.operation, FileOperation::Modify);
  EXPECT_EQ(preimage.workspace_root_index, 0u);
  EXPECT_EQ(preimage.relative_path, "docs/a.txt");
  EXPECT_EQ(preimage.before, "the old, longer content");

  const auto wal = vault_.read_effect(effect_identity().action_id).value();
  // Asserted, because the checks below index entries 0 and 2 and take a fixed event type from
  // each; a shorter log would be read past its end.
  ASSERT_EQ(phases(), (std::vector<std::string>{"prepared", "started", "observed"}));
  EXPECT_EQ(std::get<recovery::Prepared>(wal.entries[0].record.event).materials,
            (std::vector<recovery::EffectMaterialBinding>{
                {material.opaque_ref, material.material_hash, testing::plan_hash_of(material),
                 FileOperation::Modify}}));
  // The observed entry names the material by its hash and pairs it with the hash of the new
  // content, which ties the state before the write to the state after it.
  EXPECT_EQ(std::get<recovery::Observed>(wal.entries[2].record.event).post_states,
            (std::vector<recovery::EffectPostState>{{material.material_hash, write_hash("new")}}));
}

TEST_F(FsWriteRecoverable, JournalsACreateInTheFirstRootWithoutTheName) {
  TempFolder second;
  put_file(root_ / "taken" / "f.txt", "x");
  fs::create_directories(second / "only");
  // Replaces the fixture's one-root workspace, and write picks up the new one.
  workspace_ = testing::workspace_of({root_.path(), second.path()});

  // Only the second root has a folder "only", so the file is created there and the pre-image
  // records root index 1.
  const auto created = write("only/new.txt", "hello");
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->change,
            (core::FileDelta{FileOperation::Create, std::nullopt, write_hash("hello")}));
  EXPECT_EQ(read_file(second / "only" / "new.txt"), "hello");
  const auto preimage = vault_.load_preimage(created->material.value()).value();
  EXPECT_EQ(preimage.operation, FileOperation::Create);
  EXPECT_EQ(preimage.workspace_root_index, 1u);
  // A create has no former content, so the field is unset, which differs from the empty text of an
  // existing empty file.
  EXPECT_FALSE(preimage.before);
  EXPECT_EQ(phases(), (std::vector<std::string>{"prepared", "started", "observed"}));

  // A new file directly in a root, named with a trailing separator, lands in the first root.
  ASSERT_TRUE(write("top.txt/", "t", 2));
  EXPECT_EQ(read_file(root_ / "top.txt"), "t");
}

TEST_F(FsWriteRecoverable, TheSameContentChangesAndJournalsNothing) {
  put_file(root_ / "a.txt", "same");
  const auto before = fs::last_write_time(root_ / "a.txt");
  const auto written = write("a.txt", "same");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->output.dump(), R"({"bytes":4,"changed":false,"ok":true})");
  EXPECT_FALSE(written->material);
  EXPECT_FALSE(written->change);
  // The unchanged time shows that the file was not rewritten with equal bytes, which reading it
  // back could not reveal.
  EXPECT_EQ(fs::last_write_time(root_ / "a.txt"), before);
  EXPECT_EQ(phases(), std::vector<std::string>{"none"});
}

TEST_F(FsWriteRecoverable, RefusesUnusableTargetsBeforeJournalling) {
  put_file(root_ / "huge", std::string(kExistingFileLimitBytes + 1, 'h'));
  fs::create_directories(root_ / "folder");
  struct Case {
    std::string path;
    std::size_t content_bytes;
  };
  for (const auto& [path, bytes] : std::vector<Case>{
           {"over", kWriteCapBytes + 1},  // content above the write cap
           {"huge", 1},                   // existing file above the limit
           {"missing/new.txt", 1},        // no root has the folder
           {"folder", 1},                 // a folder at the path
           {"/tmp/x", 1},                 // absolute
           {"../escaped.txt", 1},         // leaves the root
           {"", 1},                       // the root itself
       }) {
    // The cases can all use action 1 because a refused target leaves no log behind, as the check
    // on phases confirms each time.
    const auto written = write(path, std::string(bytes, 'x'));
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(written.error(), Error(Error::Unavailable{})) << path;
    EXPECT_EQ(phases(), std::vector<std::string>{"none"}) << path;
  }
  EXPECT_FALSE(fs::exists(root_ / "over"));
  // The place where "../escaped.txt" would land if the parent step were followed.
  EXPECT_FALSE(fs::exists(root_.path().parent_path() / "escaped.txt"));
  EXPECT_EQ(fs::file_size(root_ / "huge"), kExistingFileLimitBytes + 1);

  // The cap is inclusive: kWriteCapBytes bytes are written, one more was refused above. Action 1
  // is still free for this write.
  const auto exact = write("exact", std::string(kWriteCapBytes, 'x'));
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(fs::file_size(root_ / "exact"), kWriteCapBytes);
}

// One path rule: a request with "." or empty segments names the same file and is journalled
// under its plain form; ".." is refused before anything is journalled.
TEST_F(FsWriteRecoverable, DotSegmentsAreDroppedAndParentStepsRefusedBeforeJournalling) {
  put_file(root_ / "sub" / "b.txt", "old");
  const std::pair<const char*, const char*> cases[] = {
      {"./notes.md", "notes.md"}, {"sub/./b.txt", "sub/b.txt"}, {"./sub//c.txt", "sub/c.txt"}};
  // Each successful write uses up a number, 1 to 3. The refusals below share number 4, which stays
  // without a log throughout.
  std::uint8_t action = 1;
  for (const auto& [request, recorded] : cases) {
    SCOPED_TRACE(request);
    const auto written = write(request, "new", action);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(vault_.load_preimage(written->material.value())->relative_path, recorded);
    EXPECT_EQ(read_file(root_ / recorded), "new");
    EXPECT_EQ(phases(action), (std::vector<std::string>{"prepared", "started", "observed"}));
    ++action;
  }
  // Refusal goes by the segment and not by where the path leads: "sub/../notes.md" would end
  // inside the root and is still refused.
  for (const char* request : {"sub/../notes.md", "../notes.md", "sub/..", "./.."}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(write(request, "x", action).error(), Error(Error::Unavailable{}));
    EXPECT_EQ(phases(action), std::vector<std::string>{"none"});
  }
  // The first loop wrote "new" here, so an accepted "sub/../notes.md" would have turned it into
  // "x".
  EXPECT_EQ(read_file(root_ / "notes.md"), "new");
  // A name a pre-image cannot hold is an unusable target, never a vault failure.
  EXPECT_EQ(write("   ", "x", action).error(), Error(Error::Unavailable{}));
  EXPECT_EQ(phases(action), std::vector<std::string>{"none"});
  EXPECT_FALSE(fs::exists(root_ / "   "));
}

TEST_F(FsWriteRecoverable, ACancelledActionIsAbortedBeforeTheFileChanges) {
  put_file(root_ / "a.txt", "old");
  token_.cancel();
  EXPECT_EQ(write("a.txt", "new").error(), Error(Error::CancelledBeforeMutation{}));
  EXPECT_EQ(read_file(root_ / "a.txt"), "old");
  // The token was cancelled before the call, yet the log has prepared and started: cancellation
  // takes effect after both entries and closes the log with an abort.
  EXPECT_EQ(phases(),
            (std::vector<std::string>{"prepared", "started", "aborted cancelled_before_mutation"}));

  // For a create, the name must not appear at all, not even as an empty file.
  EXPECT_EQ(write("new.txt", "new", 2).error(), Error(Error::CancelledBeforeMutation{}));
  EXPECT_FALSE(fs::exists(root_ / "new.txt"));
  EXPECT_EQ(phases(2),
            (std::vector<std::string>{"prepared", "started", "aborted cancelled_before_mutation"}));
}

TEST_F(FsWriteRecoverable, AVaultFailureLeavesTheFileUntouched) {
  put_file(root_ / "a.txt", "old");
  // The action's log exists already: a second effect under the same action is refused.
  ASSERT_TRUE(write("b.txt", "first"));
  // Uses action 1 again, whose log the write to b.txt has just filled.
  const auto again = write("a.txt", "new");
  ASSERT_FALSE(again);
  ASSERT_TRUE(again.error().is<Error::Vault>()) << again.error();
  EXPECT_EQ(read_file(root_ / "a.txt"), "old");

  // No place to store the pre-image.
  fs::remove_all(vault_.root() / "materials");
  // A fresh number, so that the failure comes from the missing materials folder and not from an
  // existing log.
  const auto unstored = write("a.txt", "new", 2);
  ASSERT_FALSE(unstored);
  ASSERT_TRUE(unstored.error().is<Error::Vault>()) << unstored.error();
  EXPECT_EQ(read_file(root_ / "a.txt"), "old");
  // Without a stored pre-image no log is started, so no log entry can refer to material the vault
  // lacks.
  EXPECT_EQ(phases(2), std::vector<std::string>{"none"});
  // A create fails with the same error, since it too has to store a pre-image, even one without
  // old content.
  EXPECT_EQ(write("c.txt", "new", 3).error(), unstored.error());
  EXPECT_FALSE(fs::exists(root_ / "c.txt"));
}

TEST(ObserveFileHash, ReadsFromTheStartUpToTheCap) {
  TempFolder dir;
  put_file(dir / "f", "content");
  files::UniqueFd fd(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
  ::lseek(fd.get(), 3, SEEK_SET);
  // The descriptor stands at offset 3, where reading on would hash "tent". The expected hash
  // covers the whole file.
  EXPECT_EQ(observe_file_hash(fd.get()), write_hash("content"));
  put_file(dir / "big", std::string(kObservationCapBytes + 1, 'b'));
  files::UniqueFd big(::open((dir / "big").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(observe_file_hash(big.get()).error().message,
            "post-write file exceeds observation cap");
}

}  // namespace
}  // namespace tarno::chat_runner::tools
