// The vault reads each of its files only up to the largest size its record can legally have,
// and never anything but a regular file: a file grown by damage or by another program is
// refused before it is read into memory, and a FIFO put in a file's place is never waited on.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "chat_runner/recovery/command_cache.hpp"
#include "chat_runner/recovery/local_recovery_vault.hpp"
#include "chat_runner/recovery/sealed_file.hpp"
#include "files.hpp"
#include "vault_fixture.hpp"

namespace tarno::chat_runner::recovery {
namespace {

namespace fs = std::filesystem;
namespace rf = testing::rf;
using testing::effect_identity;
using testing::material_binding;

const std::string kTooLarge = "local recovery record is corrupt: vault file size";

class VaultReadCaps : public ::testing::Test {
 protected:
  testing::TempFolder dir_;
  LocalRecoveryVault vault_ = testing::open_vault(dir_ / "vault").value();
};

TEST_F(VaultReadCaps, AnEffectLogEntryLargerThanAnyEntryIsRefusedUnread) {
  const auto action = effect_identity().action_id;
  ASSERT_TRUE(vault_.begin_effect(effect_identity(), {material_binding(1)}, 100));
  const auto entry = vault_.effect_dir(action) / wal_entry_file_name(1);
  fs::resize_file(entry, kMaxWalEntryFileBytes + 1);
  EXPECT_EQ(vault_.read_effect(action).error().message(), kTooLarge);
  // At the cap it is read (and then found damaged).
  fs::resize_file(entry, kMaxWalEntryFileBytes);
  EXPECT_EQ(vault_.read_effect(action).error().message(),
            "local recovery ciphertext authentication failed");
}

TEST_F(VaultReadCaps, AMaterialLargerThanTheLargestPreimageIsRefusedUnread) {
  const auto preimage =
      FileRecoveryPreimage::capture_in_root(effect_identity(), core::FileOperation::Modify, 0,
                                            "docs/a.txt", "before", 5)
          .value();
  const auto material = vault_.store_preimage(preimage).value();
  fs::resize_file(vault_.material_path(material.opaque_ref).value(), kMaxMaterialFileBytes + 1);
  EXPECT_EQ(vault_.load_preimage(material).error().message(), kTooLarge);
}

TEST_F(VaultReadCaps, CommandRecordsLargerThanTheirRecordsAreRefusedUnread) {
  const auto signed_command = rf::signed_command();
  const auto command =
      signed_command.verify_station_approval(rf::device_metadata(), rf::owner()).value();
  ASSERT_TRUE(vault_.reserve_recovery_command(command, 5));
  const auto folder = vault_.command_dir(recovery_command_cache_ref(signed_command.command.station_id,
                                                                    signed_command.command.passage_id,
                                                                    signed_command.command.idempotency_key)
                                             .value());
  fs::resize_file(folder / "reservation.bin", kMaxReservationFileBytes + 1);
  EXPECT_EQ(vault_.reserve_recovery_command(command, 6).error().message(), kTooLarge);
  EXPECT_EQ(vault_.inspect_recovery_command(signed_command.command).error().message(), kTooLarge);
}

TEST(ReadVaultFile, OnlyRegularFilesUpToTheCapAreRead) {
  testing::TempFolder dir;
  testing::write_file(dir / "file", "sealed bytes");
  EXPECT_EQ(read_vault_file(dir / "file", 12), "sealed bytes");
  EXPECT_EQ(read_vault_file(dir / "file", 11).error().message(), kTooLarge);
  EXPECT_TRUE(read_vault_file(dir / "missing", 12).error().is<RecoveryVaultError::Io>());
  fs::create_symlink(dir / "file", dir / "link");
  EXPECT_TRUE(read_vault_file(dir / "link", 12).error().is<RecoveryVaultError::Io>());
  fs::create_directory(dir / "folder");
  EXPECT_EQ(read_vault_file(dir / "folder", 12).error().message(),
            "local recovery record is corrupt: vault file type");
  // A FIFO in a file's place: no writer ever comes, and the read does not wait for one.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] { return read_vault_file(dir / "fifo", 12); });
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the read waited for a writer";
    const int writer = ::open((dir / "fifo").c_str(), O_WRONLY | O_CLOEXEC);
    ::close(writer);
  }
  EXPECT_EQ(read.get().error().message(), "local recovery record is corrupt: vault file type");
}

}  // namespace
}  // namespace tarno::chat_runner::recovery
