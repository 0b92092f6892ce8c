/*
 * Checks how the token store keeps its credentials on disk. A table describes each kind of
 * credential by functions that store it, load it and give its expected text, and the parameterized
 * fixture runs the same cases over every row: absence, replacement, unreadable paths, size limits,
 * planted links and folders the writer does not own. Each case gets a fresh folder and compares
 * loaded values as text. The plain tests at the end cover file names and the rules special to the
 * runner token.
 */
#include "chat_runner/credentials/file_token_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>

#include "chat_runner/credentials/state_paths.hpp"
#include "chat_runner/credentials/token_file.hpp"
#include "files.hpp"
#include "temp_folder.hpp"

namespace tarno::chat_runner {
namespace {

using testing::mode_of;
using testing::read_file;
using testing::run_unprivileged;
using testing::TempFolder;
using testing::temporary_files;
using testing::write_file;

using Loaded = std::expected<std::optional<std::string>, RunnerError>;

// Different values of `n` give different keys, so a test can tell a replaced key from the old one.
CredentialKey token_key_of(std::uint8_t n) {
  std::array<std::uint8_t, 32> bytes;
  bytes.fill(n);
  return CredentialKey(bytes);
}

// Sets the version 4 and variant bits of a UUID and puts `n` in the last byte, so `n` = 4 ends in
// "000000000004".
core::StationId station_of(std::uint8_t n) {
  core::UuidBytes bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = n;
  return core::StationId(bytes);
}

// Turns a loaded key into its stored text so that every credential compares alike.
template <class T>
Loaded as_text(const std::expected<std::optional<T>, RunnerError>& loaded,
               const std::function<std::string(const T&)>& text) {
  // Keeps three outcomes apart: an error stays an error, an absent credential stays empty, and
  // only a present value is turned into text.
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) return std::nullopt;
  return text(**loaded);
}

// One kind of credential: where it lives, how it is stored and loaded, and the text of its
// n-th value as the file holds it.
struct Credential {
  std::string name;
  std::string suffix;  // empty: the state file itself
  std::function<std::expected<void, RunnerError>(const FileTokenStore&, std::uint8_t)> store;
  std::function<Loaded(const FileTokenStore&)> load;
  std::function<std::string(std::uint8_t)> text;
  // For the Station id this is an id text that lacks its last group, so the expected error speaks
  // of encoding and not of length.
  std::string wrong_size;  // content of the wrong size, with the error it gives
  std::string wrong_size_error;
  std::size_t largest;  // the largest file its reader takes
};

// GoogleTest finds this by its name and argument type and prints the credential's name in failure
// messages.
void PrintTo(const Credential& credential, std::ostream* out) {
  *out << credential.name;
}

// Builds the row for a credential that is a 32-byte key. The two member pointers choose the
// store's methods, so the key kinds differ only in name, file suffix, label and methods.
Credential key_credential(
    std::string name, std::string suffix, std::string label,
    std::expected<void, RunnerError> (FileTokenStore::*store)(const CredentialKey&) const,
    std::expected<std::optional<CredentialKey>, RunnerError> (FileTokenStore::*load)() const) {
  // Held as a `std::function` because `as_text` deduces its type from this argument too, which a
  // bare function pointer would not allow.
  const std::function<std::string(const CredentialKey&)> text = encode_credential_key;
  return Credential{
      std::move(name),
      std::move(suffix),
      [store](const FileTokenStore& s, std::uint8_t n) { return (s.*store)(token_key_of(n)); },
      [load, text](const FileTokenStore& s) { return as_text((s.*load)(), text); },
      [](std::uint8_t n) { return encode_credential_key(token_key_of(n)); },
      // 33 bytes
      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g",
      "Station " + label + " has invalid length",
      kMaxKeyFileBytes,
  };
}

std::vector<Credential> credentials() {
  // Typed as a `std::function` for the same deduction in `as_text`.
  const std::function<std::string(const core::StationId&)> id_text = &core::StationId::to_string;
  return {
      Credential{
          "runner token",
          "",
          [](const FileTokenStore& s, std::uint8_t n) {
            // Must build the same text as the row's `text` function, which the tests compare with
            // the file.
            return s.store("token-" + std::to_string(n));
          },
          [](const FileTokenStore& s) { return s.load(); },
          [](std::uint8_t n) { return "token-" + std::to_string(n); },
          "",
          "",
          kMaxTokenFileBytes,
      },
      key_credential("device key", "device-key", "device key", &FileTokenStore::store_device_key,
                     &FileTokenStore::load_device_key),
      key_credential("local data key", "local-data-key", "local data key",
                     &FileTokenStore::store_local_data_key, &FileTokenStore::load_local_data_key),
      key_credential("recovery vault key", "recovery-vault-key", "recovery vault key",
                     &FileTokenStore::store_recovery_vault_key,
                     &FileTokenStore::load_recovery_vault_key),
      Credential{
          "Station id",
          "station-id",
          [](const FileTokenStore& s, std::uint8_t n) { return s.store_station_id(station_of(n)); },
          [id_text](const FileTokenStore& s) { return as_text(s.load_station_id(), id_text); },
          [](std::uint8_t n) { return station_of(n).to_string(); },
          "0a1b2c3d-4e5f-4a6b-8c7d",
          "Station identity has invalid encoding",
          kMaxKeyFileBytes,
      },
  };
}

// Gives every test its own folder. `store()` builds a new object on each call, so a load never
// goes through the object that did the storing.
class FileTokenStoreCase : public ::testing::TestWithParam<Credential> {
 protected:
  const Credential& credential() const { return GetParam(); }
  std::filesystem::path state() const { return dir_ / "state" / "runner-token"; }
  std::filesystem::path file() const {
    // A sibling adds a dot and the suffix to the state file's name, as in
    // "runner-token.device-key".
    return credential().suffix.empty() ? state() : state_sibling(state(), credential().suffix);
  }
  FileTokenStore store() const { return FileTokenStore(state()); }
  // Stores value `n` and checks it arrived.
  void store_value(std::uint8_t n) {
    const auto stored = credential().store(store(), n);
    // A failed assertion here leaves only this helper; the calling test goes on and reports its
    // own failures as well.
    ASSERT_TRUE(stored) << stored.error().message;
  }

  TempFolder dir_;
};

TEST_P(FileTokenStoreCase, Absent) {
  // Not even the "state" folder exists here. The load must succeed with no value; an error would
  // make `value()` throw and fail the test.
  EXPECT_EQ(credential().load(store()).value(), std::nullopt);
}

TEST_P(FileTokenStoreCase, PresentAfterStoreInItsFileOwnerOnly) {
  store_value(1);
  EXPECT_EQ(read_file(file()), credential().text(1));
  EXPECT_EQ(mode_of(file()), 0600);
  // Nothing in this test created the folder, so its mode too is the work of the store.
  EXPECT_EQ(mode_of(file().parent_path()), 0700);
  EXPECT_EQ(credential().load(store()).value(), credential().text(1));

  // A second store must replace the first value, not fail because the file is there.
  store_value(2);
  EXPECT_EQ(credential().load(store()).value(), credential().text(2));
}

TEST_P(FileTokenStoreCase, UnreadableBecauseAFolderIsAtThePath) {
  // Creates a folder at the credential's own path, not merely the folders above it.
  std::filesystem::create_directories(file());
  const auto loaded = credential().load(store());
  ASSERT_FALSE(loaded) << "a file that cannot be read must not count as absent";
  EXPECT_EQ(loaded.error().message, "cannot read " + file().string() + ": not a regular file");
}

TEST_P(FileTokenStoreCase, UnreadableForLackOfPermission) {
  // The store leaves its folder at 0700. Both folders are opened to 0755 so that the other user
  // can reach the file, and the refusal then comes from the file's own mode of 0000.
  store_value(1);
  ::chmod(file().parent_path().c_str(), 0755);
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod(file().c_str(), 0000);
  // Root could read the file whatever its mode, so the load has to run without root's rights. The
  // result comes back as text, which keeps "absent" distinct from an error.
  const auto outcome = run_unprivileged([&] {
    const auto loaded = credential().load(store());
    if (loaded) return std::string(*loaded ? "loaded" : "absent");
    return "error: " + loaded.error().message;
  });
  if (!outcome) GTEST_SKIP() << "running as root and cannot become the user nobody";
  EXPECT_EQ(*outcome, "error: cannot open " + file().string() + ": Permission denied");
}

TEST_P(FileTokenStoreCase, WrongSize) {
  if (credential().wrong_size.empty()) GTEST_SKIP() << "a runner token has no fixed size";
  std::filesystem::create_directories(file().parent_path());
  write_file(file(), credential().wrong_size + "\n");
  EXPECT_EQ(credential().load(store()).error().message, credential().wrong_size_error);
}

// Each reader takes no more than its record can be, white space around it included: a larger
// file is refused unread, whatever it holds.
TEST_P(FileTokenStoreCase, AFileLargerThanItsRecordIsRefusedUnread) {
  std::filesystem::create_directories(file().parent_path());
  const auto text = credential().text(1);
  // Pads the file to exactly the limit. For "token-1", 7 bytes, and a limit of 65536 that is 65529
  // spaces; the second write adds one more and reaches 65537.
  write_file(file(), text + std::string(credential().largest - text.size(), ' '));
  // The padding must not come back with the value.
  EXPECT_EQ(credential().load(store()).value(), text);
  write_file(file(), text + std::string(credential().largest - text.size() + 1, ' '));
  const auto refused = credential().load(store());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "cannot read " + file().string() + ": larger than " +
                                         std::to_string(credential().largest) + " bytes");
}

TEST_P(FileTokenStoreCase, SymbolicLinkPlantedAtThePathIsReplacedAndItsTargetKept) {
  const auto target = dir_ / "elsewhere";
  write_file(target, "planted");
  // The link can only be made once its folder exists, and the store has not run yet to create it.
  std::filesystem::create_directories(file().parent_path());
  std::filesystem::create_symlink(target, file());

  store_value(1);
  // This looks at the link itself. Since `read_file` would follow one, the target is checked
  // separately below: a store that wrote through the link would have overwritten "planted".
  EXPECT_FALSE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(read_file(file()), credential().text(1));
  EXPECT_EQ(read_file(target), "planted");
  EXPECT_EQ(credential().load(store()).value(), credential().text(1));
}

TEST_P(FileTokenStoreCase, ReadOnlyFolderGivesAClearErrorAndKeepsTheOldFile) {
  // The writer makes its own folder private (it sets 0700), so only a folder that the writer
  // does not own stays read-only: root's folder, written by the user nobody, who cannot set its
  // mode and so writes nothing.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hand the writer a folder it does not own";
  // Run as root, so the folder and the old value belong to root before the other user tries to
  // replace them.
  store_value(1);
  ::chmod(file().parent_path().c_str(), 0755);
  ::chmod(dir_.path().c_str(), 0755);
  // The 0755 folders let the other user get as far as the store's attempt to set the mode, which
  // only the owner or root may do.
  const auto outcome = run_unprivileged([&] {
    const auto stored = credential().store(store(), 2);
    return stored ? std::string("stored") : stored.error().message;
  });
  if (!outcome) GTEST_SKIP() << "cannot become the user nobody";
  EXPECT_EQ(*outcome, "cannot set the mode of the folder " + file().parent_path().string() +
                          ": Operation not permitted");
  // Back outside the unprivileged run, the old value must be intact and no temporary file may be
  // left behind.
  EXPECT_EQ(read_file(file()), credential().text(1));
  EXPECT_EQ(credential().load(store()).value(), credential().text(1));
  EXPECT_TRUE(temporary_files(file().parent_path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Credentials, FileTokenStoreCase, ::testing::ValuesIn(credentials()),
                         [](const auto& info) {
                           // GoogleTest allows no spaces in test names, so only letters and digits
                           // are kept: "Station id" becomes "Stationid". The results must stay
                           // distinct for the suite to register.
                           std::string name;
                           for (const char c : info.param.name)
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

TEST(FileTokenStore, CredentialsSitBesideTheStateFile) {
  TempFolder dir;
  const FileTokenStore store(dir / "runner-token");
  ASSERT_TRUE(store.store("token"));
  ASSERT_TRUE(store.store_device_key(token_key_of(1)));
  ASSERT_TRUE(store.store_local_data_key(token_key_of(2)));
  ASSERT_TRUE(store.store_recovery_vault_key(token_key_of(3)));
  ASSERT_TRUE(store.store_station_id(station_of(4)));

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before comparing. The
  // comparison is exact, which also catches any extra file left in the folder.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "runner-token", "runner-token.device-key", "runner-token.local-data-key",
                       "runner-token.recovery-vault-key", "runner-token.station-id"}));
  // Shows the text form on disk: the id's 16 bytes in hex with dashes, ending in the 4 given
  // above.
  EXPECT_EQ(read_file(dir / "runner-token.station-id"), "00000000-0000-4000-8000-000000000004");
}

// A token its reader would refuse is not stored: the Station would fail to read its own.
TEST(FileTokenStore, ATokenLargerThanItsFileTakesIsNotStored) {
  TempFolder dir;
  const FileTokenStore store(dir / "runner-token");
  // Stored first so that the end of the test can show that a refused store leaves the earlier
  // token in place.
  ASSERT_TRUE(store.store("token"));
  // One byte over the limit, the smallest size that must be refused.
  const auto refused = store.store(std::string(kMaxTokenFileBytes + 1, 't'));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Station runner token is longer than 65536 bytes");
  EXPECT_EQ(store.load().value(), "token");
}

TEST(FileTokenStore, BlankTokenIsWrittenAndLoadsAsNone) {
  TempFolder dir;
  const FileTokenStore store(dir / "runner-token");
  ASSERT_TRUE(store.store("  "));
  // The store keeps the two spaces as given; it is the load that treats a blank token as none, and
  // it does so without an error.
  EXPECT_EQ(read_file(dir / "runner-token"), "  ");
  EXPECT_EQ(store.load().value(), std::nullopt);
}

}  // namespace
}  // namespace tarno::chat_runner
