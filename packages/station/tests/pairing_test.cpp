/*
 * Checks how a confirmed pairing becomes a credential and how a host name becomes a Station name.
 * The first tests decode the credential text and walk through the refusals in their order. The
 * PairingInstall tests then install a pairing into a temporary folder with an in-memory credential
 * store, covering a store that reads back wrongly and a folder registered to another Station. The
 * naming tests need neither folder nor store, though the last of them asks the running system for
 * its host name.
 */
#include "station/runner/pairing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/domain/base64url.hpp"
#include "memory_secrets.hpp"
#include "station/config/config_file.hpp"
#include "temp_folder.hpp"

namespace tarno::station {
namespace {

namespace fs = std::filesystem;

// The identity is uppercase on purpose: the encoded credential keeps this spelling, while the
// installed configuration uses the lowercase form.
const IntendedStation kIntended{"6F8E1B2A-9C3D-4E5F-8A7B-1C2D3E4F5A6B", "Studio", std::nullopt, 2};
constexpr std::string_view kPairing = "0b7d6f1e-3f0a-4c55-9a0e-6f1d2c3b4a59";

// Strips the "sp2." prefix and decodes the rest, which must be base64url without padding. Rounding
// down gives the exact byte count: 4 bytes encode to 6 characters, and 6 * 3 / 4 is 4 again.
std::string decoded(std::string_view credential) {
  EXPECT_TRUE(credential.starts_with("sp2."));
  credential.remove_prefix(4);
  EXPECT_EQ(credential.find_first_of("=+/"), std::string_view::npos);
  std::string bytes(credential.size() * 3 / 4, '\0');
  EXPECT_TRUE(core::base64url_decode_exact(
      credential, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size())));
  return bytes;
}

TEST(PairingCredential, EncodesTheThreeMembersCompactly) {
  const auto credential = encode_pairing_credential(kPairing, "ABCD-1234", kIntended);
  ASSERT_TRUE(credential) << credential.error().message;
  // The text is compared byte for byte, so the member order, the missing whitespace and the
  // explicit null are all part of the format.
  EXPECT_EQ(decoded(*credential),
            "{\"pairing_id\":\"0b7d6f1e-3f0a-4c55-9a0e-6f1d2c3b4a59\",\"human_code\":\"ABCD-1234\","
            "\"intended_station\":{\"station_id\":\"6F8E1B2A-9C3D-4E5F-8A7B-1C2D3E4F5A6B\","
            "\"station_name\":\"Studio\",\"expected_platform\":null,\"protocol_version\":2}}");
}

// Each input also carries a later fault where possible, so the message shows which check comes
// first. The first call has a blank ID, a blank code and protocol 1, and only the ID is reported.
TEST(PairingCredential, RefusesInOrder) {
  auto v1 = kIntended;
  v1.protocol_version = 1;
  auto bad_station = kIntended;
  bad_station.station_id = "station";
  EXPECT_EQ(encode_pairing_credential(" ", "", v1).error().message, "Station pairing ID is empty");
  EXPECT_EQ(encode_pairing_credential(kPairing, " \t", v1).error().message,
            "Station pairing code is empty");
  EXPECT_EQ(encode_pairing_credential("x", "c", v1).error().message,
            "Station pairing requires protocol v2");
  // Blankness is judged after trimming, but the ID itself is not trimmed: spaces around a valid
  // one make it invalid.
  EXPECT_EQ(encode_pairing_credential(" " + std::string(kPairing) + " ", "c", kIntended).error().message,
            "Station pairing ID is invalid");
  EXPECT_EQ(encode_pairing_credential(kPairing, "c", bad_station).error().message,
            "paired Station identity is invalid");
}

TEST(PairingCredential, AnotherPlatformIsRefusedBeforeAnythingIsStored) {
  auto other = kIntended;
  // Each name differs from the detected platform only in case, so the comparison must be exact.
  other.expected_platform = std::string(detect_platform()) == "linux" ? "Linux" : "macOS";
  // The folder does not exist and no in-memory store is set up here, so the refusal has to come
  // before either is used.
  EXPECT_EQ(install_confirmed_pairing_in("/nonexistent", "owner", kPairing, "c", other).error().message,
            "pairing was created for a different operating system");
}

// Installing a confirmed pairing against the credential store as a map.
class PairingInstall : public ::testing::Test {
 protected:
  // Gives the canonical form under which credentials are filed, since the intended identity may be
  // written in uppercase.
  std::string station(const IntendedStation& intended) {
    return core::StationId::from_str(intended.station_id).value().to_string();
  }
  chat_runner::testing::TempFolder dir_;
  testing::MemorySecrets secrets_;
};

TEST_F(PairingInstall, ACredentialThatReadsBackDifferentIsRefused) {
  LocalConfig before;
  before.station_name = "Old";
  ASSERT_TRUE(save_config(dir_.path(), before));
  // The comparison at the end uses the configuration as loaded, so anything that saving and
  // loading alter by themselves does not count as a change.
  const auto written = load_config(dir_.path()).value();
  // Every read now loses its last character, so the written credential no longer matches. The
  // function runs while the store's mutex is held and must not call back into secrets_.
  secrets_.read_back = [](const std::string&, const std::string& stored) {
    return stored.substr(0, stored.size() - 1);
  };
  const auto installed =
      install_confirmed_pairing_in(dir_.path(), "owner", kPairing, "CODE", kIntended);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message,
            "operating-system credential store did not verify the Station pairing");
  // The old configuration must survive the failure, so the credential has to be verified before
  // the new registration is saved.
  EXPECT_EQ(load_config(dir_.path()).value(), written);
}

// Station B over a configuration registered as Station A: A's credentials and its legacy token
// file go; B's pairing becomes the install credential.
TEST_F(PairingInstall, AnotherStationsRegistrationLosesItsCredentials) {
  const auto a = core::StationId::new_v4().to_string();
  // Puts an entry into each account a Station can own, so that an account forgotten by the cleanup
  // shows up by name.
  for (const char* account :
       {"runner", "install", "device-key", "local-data-key", "station-id", "recovery-vault-key"})
    secrets_.put(std::string(account) + ":" + a, std::string(account) + " of A");
  std::ofstream(dir_ / "runner-token") << "legacy token of A";
  LocalConfig registered;
  registered.runner_id = a;
  registered.owner_user_id = "owner";
  ASSERT_TRUE(save_config(dir_.path(), registered));

  const auto installed =
      install_confirmed_pairing_in(dir_.path(), "owner", kPairing, "CODE", kIntended);
  ASSERT_TRUE(installed) << installed.error().message;
  // The lookup returns every entry ending in A's key, so an empty map proves that all the accounts
  // are gone.
  EXPECT_EQ(secrets_.of(a), (std::map<std::string, std::string>{}));
  EXPECT_FALSE(fs::exists(dir_ / "runner-token"));
  const auto b = station(kIntended);
  EXPECT_EQ(installed->runner_id, b);
  EXPECT_EQ(secrets_.get("install:" + b),
            encode_pairing_credential(kPairing, "CODE", kIntended).value());
}

// The word is lowercase, and the comparison of platforms depends on that exact spelling.
TEST(StationNaming, PlatformWord) {
#ifdef __APPLE__
  EXPECT_EQ(detect_platform(), "macos");
#else
  EXPECT_EQ(detect_platform(), "linux");
#endif
}

// The results fit removing ".local" endings first and ".lan" endings after that:
// "studio.lan.local" shrinks to "studio", while "studio.local.lan" stops at "studio.local".
TEST(StationNaming, FriendlyHostNames) {
  const auto name = [](std::string_view host) {
    return friendly_hostname(std::span<const char>(host.data(), host.size()));
  };
  EXPECT_EQ(name("studio.local"), "studio");
  EXPECT_EQ(name("studio.lan"), "studio");
  EXPECT_EQ(name("studio.local.lan"), "studio.local");
  EXPECT_EQ(name("studio.lan.local"), "studio");
  EXPECT_EQ(name("studio.local.local"), "studio");
  EXPECT_EQ(name("studio."), "studio");
  // Surrounding whitespace goes, but the suffix is matched by case, so ".LOCAL" stays.
  EXPECT_EQ(name("  Studio.LOCAL \n"), "Studio.LOCAL");
  // A byte that is not valid UTF-8 becomes the replacement character U+FFFD.
  EXPECT_EQ(name("caf\xFF"), "caf\xEF\xBF\xBD");
  // When nothing is left after stripping, there is no name at all rather than an empty one.
  EXPECT_EQ(name(".local"), std::nullopt);
  EXPECT_EQ(name("..."), std::nullopt);
  EXPECT_EQ(friendly_hostname(std::nullopt), std::nullopt);
  const auto fallback = default_runner_name();
  EXPECT_FALSE(fallback.empty());
  // The expected name is worked out from the real host, so the test holds on any machine. Without
  // a usable host name it is the platform word plus " desktop", such as "linux desktop".
  const auto host = system_hostname().value_or("");
  const auto friendly = friendly_hostname(std::span<const char>(host.data(), host.size()));
  EXPECT_EQ(fallback, friendly.value_or(std::string(detect_platform()) + " desktop"));
}

}  // namespace
}  // namespace tarno::station
