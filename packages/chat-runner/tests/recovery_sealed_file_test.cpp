/*
 * Checks the sealed file layer and the opening of the vault folders built on it. Content is sealed
 * under a key and a label, and opens again only with the same bytes, key and label. New files are
 * written once into a folder that must already exist, references are checked by shape, and opening
 * a vault creates or tightens its folders. The tests work on real files in temporary folders, so
 * permission bits, links and leftover names are read back from the disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "chat_runner/recovery/sealed_file.hpp"
#include "files.hpp"
#include "vault_fixture.hpp"

namespace tarno::chat_runner::recovery {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::vault_key;
using testing::write_file;

// Sorted because directory iteration has no set order, so a test can compare the whole list.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder))
    names.push_back(item.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// Every refusal to open sealed bytes must carry this one text, so the message never tells which
// part failed to match.
const std::string kCryptoText = "local recovery ciphertext authentication failed";

TEST(SealedFile, SealsAndOpensWithFreshNonces) {
  const auto key = vault_key();
  const auto empty = seal(key, "label", "").value();
  // Sealing adds a fixed 48 bytes, so empty content still gives a 48-byte file and the 7 bytes of
  // "content" give 55.
  EXPECT_EQ(empty.size(), 48u);
  EXPECT_EQ(open_ciphertext(key, "label", empty).value(), "");

  const auto first = seal(key, "label", "content").value();
  const auto second = seal(key, "label", "content").value();
  EXPECT_EQ(first.size(), 7u + 48u);
  // The length of 8 is spelled out because the magic ends in a zero byte, which a plain C string
  // would drop.
  EXPECT_TRUE(first.starts_with(std::string_view("TNRVLT1\0", 8)));
  EXPECT_NE(first, second);
  EXPECT_EQ(open_ciphertext(key, "label", first).value(), "content");
  EXPECT_EQ(open_ciphertext(key, "label", second).value(), "content");
}

TEST(SealedFile, AnythingButTheSealedBytesUnderTheSameKeyAndLabelIsRefused) {
  const auto key = vault_key();
  const std::string label = "tarno.local-recovery.wal.v1/x/1";
  const auto sealed = seal(key, label, "entry").value();

  std::vector<std::pair<std::string, std::string>> cases = {
      {"32 bytes", sealed.substr(0, 32)},
      {"magic without its zero byte", "TNRVLT1X" + sealed.substr(8)},
      {"empty", ""},
  };
  // One bit is flipped at each position in turn, 5 + 48 = 53 cases for "entry", so a byte left out
  // of the check would show up by its index.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    auto flipped = sealed;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    cases.emplace_back("byte " + std::to_string(i) + " flipped", flipped);
  }
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const auto opened = open_ciphertext(key, label, bytes);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), kCryptoText);
  }
  // The label is not in doubt here, only its last digit differs: a record moved to another
  // sequence must not open there.
  EXPECT_EQ(open_ciphertext(key, "tarno.local-recovery.wal.v1/x/2", sealed).error().message(),
            kCryptoText);
  EXPECT_EQ(open_ciphertext(vault_key(2), label, sealed).error().message(), kCryptoText);
}

TEST(SealedFile, WritePrivateNewCreatesOnceAndNeverReplaces) {
  TempFolder dir;
  const auto path = dir / "entry.bin";
  ASSERT_TRUE(write_private_new(path, "first"));
  EXPECT_EQ(read_file(path), "first");
  EXPECT_EQ(testing::mode_of(path), 0600u);

  const auto again = write_private_new(path, "second");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "local recovery record already exists");
  EXPECT_EQ(read_file(path), "first");
  // Neither the successful write nor the refused one may leave a temporary file behind.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"entry.bin"});

  // A bare file name has an empty parent path, which is refused before any folder is touched.
  const auto orphan = write_private_new("entry.bin", "x");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().message(), "local recovery record is corrupt: vault file parent");

  // A missing parent folder is an I/O error; the write does not create it.
  const auto missing = write_private_new(dir / "absent" / "entry.bin", "x");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<RecoveryVaultError::Io>());
}

TEST(SealedFile, OpaqueReferences) {
  const std::string digits = "0123456789abcdef0123456789ABCDEF";
  EXPECT_TRUE(validate_opaque_ref("rv1-" + digits));
  EXPECT_TRUE(validate_opaque_ref("rv1-" + std::string(32, 'f')));
  EXPECT_TRUE(validate_opaque_ref("rv1-" + std::string(32, 'F')));
  const auto encoding = core::DomainError::invalid_encoding("recovery opaque reference");
  // In order: 31 digits, 33 digits, another prefix, 32 characters ending in a non-hex one, and a
  // leading space, which is not trimmed.
  for (const std::string& bad : {"rv1-" + digits.substr(1), "rv1-" + digits + "0",
                                "rv2-" + digits, "rv1-" + digits.substr(1) + "g",
                                " rv1-" + digits})
    EXPECT_EQ(validate_opaque_ref(bad).error(), encoding) << bad;
  // Blank and overlong input get errors of their own, ahead of the encoding error that both would
  // otherwise earn.
  EXPECT_EQ(validate_opaque_ref("   ").error(),
            core::DomainError::empty_field("recovery_opaque_ref"));
  EXPECT_EQ(validate_opaque_ref(std::string(129, 'a')).error(),
            core::DomainError::field_too_long("recovery_opaque_ref", 128));
}

TEST(LocalRecoveryVaultOpen, CreatesPrivateFoldersAndRefusesALinkedRoot) {
  TempFolder dir;
  const auto root = dir / "state" / "vault";
  ASSERT_TRUE(testing::open_vault(root));
  for (const auto& folder : {root, root / "materials", root / "effects", root / "command-results"})
    EXPECT_EQ(testing::mode_of(folder), 0700u) << folder;

  ::chmod((root / "effects").c_str(), 0755);
  write_file(root / "materials" / "kept.bin", "kept");
  // Opening an existing vault narrows a folder from 0755 back to 0700 and leaves the files in it
  // alone.
  ASSERT_TRUE(testing::open_vault(root));
  EXPECT_EQ(testing::mode_of(root / "effects"), 0700u);
  EXPECT_EQ(read_file(root / "materials" / "kept.bin"), "kept");

  // The link leads to a vault that has just opened well, so the refusal can only come from the
  // link itself.
  std::filesystem::create_directory_symlink(root, dir / "link");
  const auto linked = testing::open_vault(dir / "link");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message(), "local recovery record is corrupt: vault directory type");

  std::filesystem::remove_all(root / "command-results");
  write_file(root / "command-results", "a file");
  EXPECT_TRUE(testing::open_vault(root).error().is<RecoveryVaultError::Io>());
}

}  // namespace
}  // namespace tarno::chat_runner::recovery
