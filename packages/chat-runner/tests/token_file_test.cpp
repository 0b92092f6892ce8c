#include "chat_runner/credentials/token_file.hpp"

#include <gtest/gtest.h>

#include <array>

#include "chat_runner/credentials/state_paths.hpp"
#include "files.hpp"
#include "temp_folder.hpp"

namespace tarno::chat_runner::runner_link {
namespace {

using testing::TempFolder;
using testing::write_file;

// Bytes 0, 1, ..., 31 and their standard Base64.
constexpr std::string_view kKeyText = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
CredentialKey counting_key() {
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return CredentialKey(bytes);
}

TEST(ReadTokenFile, TrimsWhiteSpaceAndTreatsBlankAsNone) {
  TempFolder dir;
  const auto path = dir / "runner-token";
  struct Case {
    std::string content;
    std::optional<std::string> token;
  };
  for (const auto& [content, token] : std::vector<Case>{
           {"  tok-en\n", "tok-en"},
           {"tok en", "tok en"},
           {"\t\r\n \u00a0\u2003", std::nullopt},  // Unicode white space too
           {"", std::nullopt},
       }) {
    SCOPED_TRACE(content);
    write_file(path, content);
    EXPECT_EQ(read_token_file(path).value(), token);
  }
  EXPECT_EQ(read_token_file(dir / "missing").value(), std::nullopt);
}

TEST(ReadTokenFile, TextThatIsNotUtf8IsAnError) {
  TempFolder dir;
  write_file(dir / "runner-token", "tok\xff");
  EXPECT_EQ(read_token_file(dir / "runner-token").error().message,
            "Station credential file " + (dir / "runner-token").string() + " is not UTF-8 text");
}

TEST(CredentialKeyText, CanonicalStandardBase64OfExactly32Bytes) {
  EXPECT_EQ(encode_credential_key(counting_key()), kKeyText);
  EXPECT_EQ(decode_credential_key(kKeyText, "device key").value(), counting_key());

  const std::string encoding = "Station device key has invalid encoding";
  const std::string length = "Station device key has invalid length";
  struct Case {
    const char* why;
    std::string text;
    std::string error;
  };
  for (const auto& [why, text, error] : std::vector<Case>{
           {"33 bytes", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g", length},
           {"31 bytes", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", length},
           {"no padding", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8", encoding},
           {"URL-safe alphabet", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh_=", encoding},
           {"spare bits set", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9=", encoding},
           {"inner space", "AAECAwQFBgcICQoL DA0ODxAREhMUFRYXGBkaGxwdHh8=", encoding},
           {"extra padding", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8==", encoding},
       }) {
    SCOPED_TRACE(why);
    EXPECT_EQ(decode_credential_key(text, "device key").error().message, error);
  }
}

TEST(ReadDeviceKeyFile, AcceptsSurroundingWhiteSpace) {
  TempFolder dir;
  write_file(dir / "key", "\n " + std::string(kKeyText) + "\n");
  EXPECT_EQ(read_device_key_file(dir / "key").value(), counting_key());
  write_file(dir / "key", "  \n");
  EXPECT_EQ(read_device_key_file(dir / "key").value(), std::nullopt);
}

TEST(ReadStationIdFile, AnyUuidFormElseInvalidEncoding) {
  TempFolder dir;
  const auto path = dir / "runner-token.station-id";
  const auto id = core::StationId::from_str("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d").value();
  write_file(path, "0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D\n");
  EXPECT_EQ(read_station_id_file(path).value(), id);
  write_file(path, "not-a-uuid");
  EXPECT_EQ(read_station_id_file(path).error().message, "Station identity has invalid encoding");
}

TEST(StateSibling, StemOfTheStatePath) {
  struct Case {
    std::filesystem::path state;
    std::filesystem::path sibling;
  };
  for (const auto& [state, sibling] : std::vector<Case>{
           {"/var/station/runner-token", "/var/station/runner-token.device-key"},
           {"/var/station/runner-token/", "/var/station/runner-token.device-key"},
           {"/var/station/\xff\xfe", "/var/station/station.device-key"},
           {"runner-token", "runner-token.device-key"},
           {"/var/station/..", "/var/station/../station.device-key"},
           {"/", "/station.device-key"},
       }) {
    SCOPED_TRACE(state);
    EXPECT_EQ(state_sibling(state, "device-key"), sibling);
  }
}

}  // namespace
}  // namespace tarno::chat_runner::runner_link
