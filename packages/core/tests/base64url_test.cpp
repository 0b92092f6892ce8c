/*
 * Checks the unpadded URL-safe base64 codec and the fixed-size keys, signatures and nonces built
 * on it, along with the text bounds of key ids. The codec tests establish that a byte string has
 * exactly one accepted text. The value tests then show that from_base64 and the JSON reader hold
 * to that rule and turn a bad text into the error of the type being read. Key ids are plain text
 * and only share the pattern of one check for both routes.
 */
#include "core/domain/base64url.hpp"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/ed25519_values.hpp"
#include "core/domain/key_id.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core {
namespace {

// Gives start, start + 1 and so on. Values past 255 would wrap to 0, which the calls here do not
// reach.
std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t start = 0) {
  std::vector<std::uint8_t> out(n);
  std::iota(out.begin(), out.end(), start);
  return out;
}

// The last two rows reach the values 62 and 63, where this alphabet has - and _ instead of + and
// /.
TEST(Base64Url, KnownTextsAndLengths) {
  // RFC 4648 section 10 vectors, without padding.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "-_8"},
      {"\xff\xfe", "__4"},
  };
  for (const auto& [plain, text] : cases) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size());
    EXPECT_EQ(base64url_encode(bytes), text);
    // The size of the output buffer tells the decoder how many bytes the text must hold, so it has
    // to be set beforehand.
    std::vector<std::uint8_t> back(plain.size());
    EXPECT_TRUE(base64url_decode_exact(text, back)) << text;
    EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin())) << text;
  }
  // 32 bytes are ten groups of three (40 characters) and two more bytes (3 characters). 64 bytes
  // are 21 groups (84) and one more byte (2).
  EXPECT_EQ(base64url_encode(counting(32)).size(), 43u);
  EXPECT_EQ(base64url_encode(counting(64)).size(), 86u);
}

TEST(Base64Url, EveryValueHasOneText) {
  // The last character of a 32-byte text carries 4 data bits and 2 spare zero bits.
  const std::string_view allowed_last = "AEIMQUYcgkosw048";
  std::array<std::uint8_t, 32> bytes{};
  // The counter is an int because a byte would wrap to 0 and never end the loop. The low half of
  // the byte picks the last character, so all 16 allowed ones occur.
  for (int last = 0; last < 256; ++last) {
    bytes[31] = static_cast<std::uint8_t>(last);
    const auto text = base64url_encode(bytes);
    ASSERT_NE(allowed_last.find(text.back()), std::string_view::npos) << text;
    std::array<std::uint8_t, 32> back{};
    ASSERT_TRUE(base64url_decode_exact(text, back));
    EXPECT_EQ(back, bytes);
  }
}

TEST(Ed25519Values, RefusedTexts) {
  const std::string key = base64url_encode(counting(32));  // AAECAw...Hh8
  const std::string sig = base64url_encode(counting(64));
  // The last byte is 31, whose low four bits 1111 and two zero bits give 60, the character 8.
  // Replacing it with 9 (61) therefore changes a spare bit only.
  ASSERT_EQ(key.back(), '8');
  struct Case {
    std::string text;
    const char* why;
  };
  const std::vector<Case> key_cases = {
      {key + "=", "padding, even though correct"},
      {" " + key, "leading space"},
      {key + " ", "trailing space"},
      {key.substr(0, 42), "42 characters: 31 bytes"},
      {key + "A", "44 characters: 33 bytes"},
      {key.substr(0, 42) + "9", "non-zero spare bits"},
      {key.substr(0, 42) + "B", "non-zero spare bits"},
      {key.substr(0, 20) + "+" + key.substr(21), "standard alphabet"},
      {key.substr(0, 20) + "/" + key.substr(21), "standard alphabet"},
      {key.substr(0, 20) + "\n" + key.substr(21), "line break"},
      {"", "empty"},
      {sig, "a signature is not a key"},
  };
  for (const auto& [text, why] : key_cases) {
    SCOPED_TRACE(why);
    const auto parsed = Ed25519PublicKey::from_base64(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), DomainError::invalid_encoding("Ed25519 public key"));
    EXPECT_EQ(parsed.error().message(), "invalid Ed25519 public key encoding");
    // A nonce also has 32 bytes, so the same texts must fail, but under its own name.
    EXPECT_EQ(ChallengeNonce::from_base64(text).error(),
              DomainError::invalid_encoding("challenge nonce"));
  }
  // A signature text ends in 2 data bits and 4 spare ones, so a final B, value 1, is refused for
  // its spare bits. A valid key fails by length.
  for (const std::string& text :
       {sig.substr(0, 85), sig + "A", sig + "==", sig.substr(0, 85) + "B", key}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Ed25519Signature::from_base64(text).error(),
              DomainError::invalid_encoding("Ed25519 signature"));
  }
  EXPECT_TRUE(Ed25519Signature::from_base64(sig));
}

TEST(Ed25519Values, RoundTripThroughTextAndJson) {
  std::array<std::uint8_t, 32> raw;
  // The temporary vector lives until the end of this statement, long enough for the copy to fill
  // raw.
  std::copy_n(counting(32, 200).begin(), 32, raw.begin());
  const Ed25519PublicKey key(raw);
  const auto text = key.to_base64();
  EXPECT_EQ(text.size(), 43u);
  EXPECT_EQ(Ed25519PublicKey::from_base64(text).value(), key);
  EXPECT_EQ(json::to_text(key).value(), "\"" + text + "\"");
  EXPECT_EQ(json::from_text<Ed25519PublicKey>("\"" + text + "\"").value(), key);

  const auto padded = json::from_text<ChallengeNonce>("\"" + text + "=\"");
  ASSERT_FALSE(padded);
  EXPECT_EQ(padded.error().message, "invalid challenge nonce encoding");
  // A value of the wrong JSON type is refused by the reader, so the text names the type and not
  // the encoding.
  const auto number = json::from_text<Ed25519Signature>("7");
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().message, "invalid type: integer `7`, expected a string");
}

TEST(KeyId, Bounds) {
  EXPECT_TRUE(KeyId::from_text(std::string(128, 'k')));
  EXPECT_EQ(KeyId::from_text(std::string(129, 'k')).error(),
            DomainError::field_too_long("key_id", 128));
  EXPECT_EQ(KeyId::from_text("   ").error(), DomainError::empty_field("key_id"));
  EXPECT_EQ(KeyId::from_text("").error(), DomainError::empty_field("key_id"));
  // Blank is tested before length.
  EXPECT_EQ(KeyId::from_text(std::string(200, ' ')).error(), DomainError::empty_field("key_id"));
  // 127 bytes of text plus a two-byte character: the bound counts bytes.
  EXPECT_EQ(KeyId::from_text(std::string(127, 'k') + "\xC3\xA9").error(),
            DomainError::field_too_long("key_id", 128));
  // Surrounding spaces count as part of the id and are kept. Only a text that is blank throughout
  // is refused.
  EXPECT_EQ(KeyId::from_text(" device-1 ").value().text(), " device-1 ");
}

TEST(KeyId, Json) {
  EXPECT_EQ(json::from_text<KeyId>(R"(" k ")").value().text(), " k ");
  EXPECT_EQ(json::to_text(KeyId::from_text(" k ").value()).value(), R"(" k ")");
  // Reading from JSON applies the same bounds as from_text and passes on its error text.
  EXPECT_EQ(json::from_text<KeyId>(R"("  ")").error().message, "key_id must not be empty");
  EXPECT_EQ(json::from_text<KeyId>("\"" + std::string(129, 'x') + "\"").error().message,
            "key_id exceeds the maximum length of 128 bytes");
}

}  // namespace
}  // namespace tarno::core
