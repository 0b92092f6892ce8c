// Opening, sealing and writing the local data capsule file.

#include <gtest/gtest.h>

#include "chat_runner/credentials/token_file.hpp"
#include "files.hpp"
#include "json/write.hpp"
#include "local_data_fixture.hpp"

namespace tarno::chat_runner {
namespace {

using core::DataEgressMode;
using testing::CapsuleTest;
using testing::value_of;

// Adds direct access to the capsule file, so a test can plant any plaintext under the real key and
// see with which message an open fails.
class CapsuleFileTest : public CapsuleTest {
 protected:
  // Seals `plaintext` under the capsule's key as the capsule file.
  void write_sealed(std::string_view plaintext) {
    // The key must exist already: tests call open() first, since that is what makes it.
    auto key = store().load_local_data_key();
    ASSERT_TRUE(key && *key);
    const core::AuditContentKey content_key((**key).bytes());
    auto sealed = content_key.seal(
        std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()));
    ASSERT_TRUE(sealed);
    testing::write_file(capsule_path(),
                        std::string_view(reinterpret_cast<const char*>(sealed->data()), sealed->size()));
  }
  // Built from the folder by hand, not asked of the capsule, which gives the first test an
  // independent value to check path() against.
  std::filesystem::path capsule_path() const { return dir_ / "state" / "station-token.local-data-capsule"; }

  // Goes to load_or_create directly because open() would record a test failure for the very errors
  // these tests expect.
  std::string open_error() const {
    auto capsule = local_data::LocalDataCapsule::load_or_create(store(), state_path());
    return capsule ? std::string("opened") : capsule.error().message;
  }
};

TEST_F(CapsuleFileTest, FirstOpenMakesAKeyAndWritesNoFile) {
  auto capsule = open();
  ASSERT_TRUE(capsule);
  EXPECT_EQ(capsule->path(), capsule_path());
  EXPECT_FALSE(std::filesystem::exists(capsule_path()));
  // Opening stores the key at once, while the capsule file waits for the first write.
  auto key = store().load_local_data_key();
  ASSERT_TRUE(key && *key);
}

TEST_F(CapsuleFileTest, AWriteIsSealedPrivateAndLeavesNoTemporaryFile) {
  auto capsule = open();
  auto result = capsule->transform_output(passage_, action_, DataEgressMode::Protected,
                                          value_of("ann@example.com"), now_ms_);
  ASSERT_TRUE(result) << result.error().message;
  // Reads the raw bytes on disk; finding the address there would mean the value was stored in the
  // clear.
  const auto bytes = testing::read_file(capsule_path());
  EXPECT_EQ(bytes.find("ann@example.com"), std::string::npos);
  EXPECT_EQ(testing::mode_of(capsule_path()), 0600u);
  EXPECT_EQ(testing::mode_of(capsule_path().parent_path()), 0700u);
  EXPECT_TRUE(testing::temporary_files(capsule_path().parent_path()).empty());
}

TEST_F(CapsuleFileTest, OlderFilesOpenAndAreRewrittenAsVersion3) {
  ASSERT_TRUE(open());  // makes the key
  const auto passage = passage_.to_string();
  // A version 1 file: "version" comes last and there is no "releases" member. The token is made up
  // by hand in the form the capsule looks up, so the restore below can only get its value from
  // this file.
  write_sealed(R"({"entries":{"[[TARNO:email:)" + std::string(32, '0') +
               R"(]]":{"passage_id":")" + passage + R"(","action_id":")" + action_.to_string() +
               R"(","category":"email","value":"ann@example.com","created_at_ms":5}},"version":1})");
  auto capsule = open();
  ASSERT_TRUE(capsule);
  auto restored = capsule->detokenize_arguments(
      value_of("[[TARNO:email:" + std::string(32, '0') + "]]"), passage_);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(restored->tree(), "ann@example.com");
  // Makes the capsule write itself out again, so the text decoded below is the rewritten file and
  // no longer the planted one.
  ASSERT_TRUE(capsule->transform_output(passage_, action_, DataEgressMode::Protected,
                                        value_of("x"), now_ms_));
  capsule.reset();
  // Loads the rewritten file once through the normal path before its plaintext is taken apart by
  // hand.
  auto reopened = open();
  ASSERT_TRUE(reopened);
  auto key = store().load_local_data_key();
  const core::AuditContentKey content_key((**key).bytes());
  const auto sealed = testing::read_file(capsule_path());
  auto plain = content_key.open(
      std::span(reinterpret_cast<const std::uint8_t*>(sealed.data()), sealed.size()));
  ASSERT_TRUE(plain);
  const std::string text(plain->begin(), plain->end());
  // Fixes the member order as well as the number: "version" now leads, where the planted file had
  // it at the end.
  EXPECT_TRUE(text.starts_with(R"({"version":3,"entries":{)")) << text.substr(0, 40);
  // The old file had no releases, so the rewrite must add an empty map, as the last member.
  EXPECT_NE(text.find(R"(,"releases":{}})"), std::string::npos);
}

TEST_F(CapsuleFileTest, FilesThatCannotBeTrustedDoNotOpen) {
  ASSERT_TRUE(open());
  // Each text is sealed correctly, so a refusal comes from its content: a version below or above
  // the accepted range, a repeated member, or missing entries. Only the start of the message is
  // compared, as the decoder's own detail follows the colon.
  const struct {
    std::string plaintext;
    const char* error;
  } cases[] = {
      {R"({"version":0,"entries":{}})", "unsupported Station local data capsule version"},
      {R"({"version":4,"entries":{}})", "unsupported Station local data capsule version"},
      {R"({"version":3,"version":3,"entries":{}})", "decode Station local data capsule: "},
      {R"({"version":3})", "decode Station local data capsule: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plaintext);
    write_sealed(c.plaintext);
    EXPECT_TRUE(open_error().starts_with(c.error)) << open_error();
  }
  // Bytes that were never sealed give the same message as a file sealed under another key, tested
  // next.
  testing::write_file(capsule_path(), std::string(23, 'x'));
  EXPECT_EQ(open_error(), "Station local data capsule integrity failed");
  // Sealed under another key: what a lost key leaves behind.
  std::filesystem::remove(capsule_path());
  // Both files go before the next open, which then makes a new key and finds no old capsule to
  // reject.
  std::filesystem::remove(dir_ / "state" / "station-token.local-data-key");
  ASSERT_TRUE(open());
  // The text is a valid empty capsule, so once its key is removed only the key can explain the
  // failure.
  write_sealed(R"({"version":3,"entries":{}})");
  std::filesystem::remove(dir_ / "state" / "station-token.local-data-key");
  EXPECT_EQ(open_error(), "Station local data capsule integrity failed");
}

TEST_F(CapsuleFileTest, TooManyTokenEntriesDoNotOpen) {
  ASSERT_TRUE(open());
  local_data::CapsuleFile file;
  // One entry more than the 4096 that pruning keeps. Opening such a file fails; it is not pruned
  // down to size.
  for (int i = 0; i < 4097; ++i) {
    char token[64];
    // Gives 14 + 32 + 2 = 48 characters and the terminator, which fits the 64. The zero-padded
    // number makes every token distinct, so emplace drops none.
    std::snprintf(token, sizeof token, "[[TARNO:email:%032d]]", i);
    file.entries.emplace(token, local_data::TokenEntry{passage_, action_, "email", "v", i});
  }
  write_sealed(*json::to_text(file));
  EXPECT_EQ(open_error(), "Station local data capsule exceeds its entry limit");
}

TEST_F(CapsuleFileTest, PruningDropsTheOldestTokensAndTiesByTheSmallerToken) {
  local_data::CapsuleFile file;
  // Tokens count down while times go up: the newest entry, 4097, has the smallest token, 903.
  // Pruning by token alone would drop the wrong end and fail the checks below.
  for (int i = 0; i < 4098; ++i) {
    char token[64];
    std::snprintf(token, sizeof token, "[[TARNO:email:%032d]]", 5000 - i);
    // The two oldest share a time; the larger token text of them stays.
    file.entries.emplace(token, local_data::TokenEntry{passage_, action_, "email", "v", i < 3 ? 0 : i});
  }
  // From 4098 entries two must go. Entries 0, 1 and 2 all have time 0 and tokens 5000, 4999 and
  // 4998, so the tie is settled by token text: 4998 and 4999 are dropped and 5000 stays.
  local_data::prune_oldest(file);
  ASSERT_EQ(file.entries.size(), 4096u);
  EXPECT_FALSE(file.entries.contains("[[TARNO:email:00000000000000000000000000004998]]"));
  EXPECT_FALSE(file.entries.contains("[[TARNO:email:00000000000000000000000000004999]]"));
  EXPECT_TRUE(file.entries.contains("[[TARNO:email:00000000000000000000000000005000]]"));
}

TEST_F(CapsuleFileTest, AFailedWriteRefusesEveryLaterWriteUntilRestart) {
  // The capsule's folder is replaced by a link: the file could land anywhere.
  auto capsule = open();
  // The link leads to the same folder with the same files, so the write would find everything in
  // place; it is the link itself that is refused.
  std::filesystem::rename(dir_ / "state", dir_ / "real-state");
  std::filesystem::create_directory_symlink(dir_ / "real-state", dir_ / "state");
  auto failed = capsule->transform_output(passage_, action_, DataEgressMode::Protected,
                                          value_of("kept in memory"), now_ms_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message,
            "persist Station local data capsule: local data capsule parent is not a direct directory");
  EXPECT_FALSE(capsule->persistable());

  // The folder is fine again, but only a restart may write.
  std::filesystem::remove(dir_ / "state");
  std::filesystem::rename(dir_ / "real-state", dir_ / "state");
  auto refused = capsule->transform_output(passage_, action_, DataEgressMode::Protected,
                                           value_of("more"), now_ms_);
  // The folder is a real one again, so this different message shows that the capsule remembers the
  // failure and does not just repeat the folder check.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Station local data capsule requires a restart after a persistence failure");

  // Standard output and texts-free output never need a write.
  EXPECT_TRUE(capsule->transform_output(passage_, action_, DataEgressMode::Standard,
                                        value_of("x"), now_ms_));
  EXPECT_TRUE(capsule->transform_output(passage_, action_, DataEgressMode::Protected,
                                        value_of(3), now_ms_));
}

// The capsule is rewritten whole at every change, so it has a size budget: an output that would
// take it past the budget is refused and leaves nothing behind, and what still fits goes in.
TEST_F(CapsuleFileTest, AnOutputThatWouldPassTheBudgetIsRefusedAndLeavesNothing) {
  // A budget of 65,536 bytes: 100 texts of 1000 characters pass it, while 30 of them leave room
  // for the tokens and the other members.
  auto opened = local_data::LocalDataCapsule::load_or_create(store(), state_path(), 64 * 1024);
  ASSERT_TRUE(opened) << opened.error().message;
  auto& capsule = *opened;
  auto texts = [](int count) {
    auto out = nlohmann::json::array();
    // The letter comes round again after 26 texts, so text 26 equals text 0. Were repeats stored
    // once, the 100 texts would need only 26,000 characters and fit the budget.
    for (int i = 0; i < count; ++i) out.push_back(std::string(1000, 'a' + i % 26));
    return out;
  };
  const auto full = capsule->transform_output(passage_, action_, DataEgressMode::Protected,
                                              value_of(texts(100)), now_ms_);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message, "Station local data capsule is full");
  EXPECT_FALSE(std::filesystem::exists(capsule_path()));
  // A full capsule is not a failed write: the capsule stays writable and needs no restart.
  EXPECT_TRUE(capsule->persistable());

  // Nothing of the refused output stayed: a smaller one fits, and its tokens read back.
  const auto fits = capsule->transform_output(passage_, action_, DataEgressMode::Protected,
                                              value_of(texts(30)), now_ms_);
  ASSERT_TRUE(fits) << fits.error().message;
  const auto back = capsule->detokenize_arguments(fits->output, passage_);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->tree(), texts(30));
  EXPECT_TRUE(std::filesystem::exists(capsule_path()));
}

TEST_F(CapsuleFileTest, AFileLargerThanTheCapsuleCanBeIsNotRead) {
  ASSERT_TRUE(open());  // makes the key
  const auto cap = local_data::capsule_read_cap(64 * 1024);
  // One byte past the cap, the smallest size to be refused. The bytes are not sealed either, so
  // the size message below shows that the length is judged before the content.
  testing::write_file(capsule_path(), std::string(cap + 1, 'x'));
  auto opened = local_data::LocalDataCapsule::load_or_create(store(), state_path(), 64 * 1024);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "read Station local data capsule: cannot read " +
                                        capsule_path().string() + ": larger than " +
                                        std::to_string(cap) + " bytes");
  EXPECT_EQ(local_data::capsule_read_cap(local_data::kCapsuleBudgetBytes),
            local_data::kCapsuleBudgetBytes + 2 * 1024 * 1024 + 40);
}

}  // namespace
}  // namespace tarno::chat_runner
