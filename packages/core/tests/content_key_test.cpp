/*
 * Checks that 32-byte content keys are read strictly from base64 text, and that data sealed under
 * them opens only with the same key and unchanged bytes. The keys come from one fixed byte
 * pattern, but each seal draws its own nonce, so the tests compare lengths and opened plaintext,
 * not fixed sealed bytes. Failures come back as std::unexpected values and are compared by error
 * code.
 */
#include "core/crypto/content_key.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <expected>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

namespace tarno::core {
namespace {

// Bytes 0, 1, ..., 31.
constexpr std::string_view kKeyText = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

std::array<std::uint8_t, kContentKeyBytes> counting_bytes() {
  std::array<std::uint8_t, kContentKeyBytes> bytes;
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

Bytes to_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

AuditContentKey test_key() {
  return AuditContentKey(counting_bytes());
}

TEST(ContentKey, KeyText) {
  std::array<std::uint8_t, kContentKeyBytes> slashes;
  // Alternating 0xFB and 0xFF begins with the six-bit groups 111110 and 111111, that is 62 and 63,
  // which standard base64 writes as + and /. The counting key's text contains neither symbol.
  for (std::size_t i = 0; i < slashes.size(); ++i) slashes[i] = i % 2 == 0 ? 0xFB : 0xFF;

  struct Case {
    std::string_view name;
    std::string_view text;
    std::optional<std::array<std::uint8_t, kContentKeyBytes>> key;  // nullopt: InvalidKey
  };
  // White space is dropped at the ends only, and U+200B does not count as white space. 31, 32 and
  // 33 bytes all encode to 44 characters, so the decoded size matters as well as the text length.
  // The 43 symbols of a 32-byte key carry 258 bits; the last two are spare and must be zero, so a
  // final 9 (111101) is refused where 8 (111100) is read.
  const std::vector<Case> cases = {
      {"canonical", kKeyText, counting_bytes()},
      {"trailing line feed", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n", counting_bytes()},
      {"surrounding spaces", "  AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=  ", counting_bytes()},
      {"unicode white space", "\u00A0\r\nAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\u3000",
       counting_bytes()},
      {"plus and slash", "+//7//v/+//7//v/+//7//v/+//7//v/+//7//v/+/8=", slashes},
      {"url-safe alphabet", "-__7__v_-__7__v_-__7__v_-__7__v_-__7__v_-_8=", std::nullopt},
      {"padding removed", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8", std::nullopt},
      {"inner line break", "AAECAwQFBgcICQoLDA0O\nDxAREhMUFRYXGBkaGxwdHh8=", std::nullopt},
      {"inner space replacing a symbol",
       "AAECAwQFBgcICQoLDA0O DxAREhMUFRYXGBkaGxwdHh8=", std::nullopt},
      {"31 bytes", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", std::nullopt},
      {"33 bytes", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g", std::nullopt},
      {"non-zero spare bits", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9=", std::nullopt},
      {"padding inside", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGx==Hh8=", std::nullopt},
      {"zero-width space around",
       "\u200BAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& [name, text, key] : cases) {
    SCOPED_TRACE(name);
    const auto loaded = AuditContentKey::from_base64(text);
    const auto master = MasterKey::from_base64(text);
    // Both key types share one expected result. A mismatch ends the test here, so the code below
    // does not dereference a failed result or ask a successful one for its error.
    ASSERT_EQ(loaded.has_value(), key.has_value());
    ASSERT_EQ(master.has_value(), key.has_value());
    if (key) {
      EXPECT_TRUE(std::ranges::equal(loaded->bytes(), *key));
      EXPECT_TRUE(std::ranges::equal(master->bytes(), *key));
    } else {
      EXPECT_EQ(loaded.error(), CryptoError::InvalidKey);
      EXPECT_EQ(master.error(), CryptoError::InvalidKey);
    }
  }
}

TEST(ContentKey, SealOpenRoundTrip) {
  const AuditContentKey key = test_key();
  const Bytes plaintext = to_bytes("local data capsule");
  const auto sealed = key.seal(plaintext);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(sealed->size(), plaintext.size() + kSealOverheadBytes);
  EXPECT_EQ(key.open(*sealed), plaintext);
  // The member functions and the free functions are the same operation.
  EXPECT_EQ(aead_decrypt(counting_bytes(), *sealed), plaintext);
}

TEST(ContentKey, EmptyPlaintextSealsToNonceAndTag) {
  const AuditContentKey key = test_key();
  const auto sealed = aead_encrypt(key.bytes(), {});
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(sealed->size(), 40u);
  EXPECT_EQ(aead_decrypt(key.bytes(), *sealed), Bytes{});
}

TEST(ContentKey, EverySealUsesAFreshNonce) {
  const AuditContentKey key = test_key();
  const Bytes plaintext = to_bytes("same text");
  const auto first = key.seal(plaintext);
  const auto second = key.seal(plaintext);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(key.open(*first), plaintext);
  EXPECT_EQ(key.open(*second), plaintext);
}

TEST(ContentKey, ShortInputFailsToOpen) {
  const AuditContentKey key = test_key();
  // Even an empty plaintext seals to 40 bytes, so lengths 0 to 39 cannot hold a sealed message.
  // They give the same error as damaged data.
  for (std::size_t size = 0; size < kSealOverheadBytes; ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(key.open(Bytes(size, 0)), std::unexpected(CryptoError::Decrypt));
  }
}

TEST(ContentKey, AnySingleBitFlipFailsToOpen) {
  const AuditContentKey key = test_key();
  const auto sealed = key.seal(to_bytes("bits"));
  ASSERT_TRUE(sealed.has_value());
  // Four bytes of plaintext seal to 44, so 352 positions are tried, overhead included. Bit 13, for
  // example, is byte 1 with mask 0x20. A new copy each time keeps the damage to exactly one bit.
  for (std::size_t bit = 0; bit < sealed->size() * 8; ++bit) {
    Bytes damaged = *sealed;
    damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_EQ(key.open(damaged), std::unexpected(CryptoError::Decrypt)) << "bit " << bit;
  }
}

TEST(ContentKey, TruncatedOrWrongKeyFailsToOpen) {
  const AuditContentKey key = test_key();
  const auto sealed = key.seal(to_bytes("secret"));
  ASSERT_TRUE(sealed.has_value());
  // 45 of the 46 bytes remain, more than the 40-byte minimum, so length alone does not explain the
  // refusal.
  EXPECT_EQ(key.open(ByteView(*sealed).first(sealed->size() - 1)),
            std::unexpected(CryptoError::Decrypt));

  auto other_bytes = counting_bytes();
  other_bytes[0] ^= 1;
  EXPECT_EQ(aead_decrypt(other_bytes, *sealed), std::unexpected(CryptoError::Decrypt));
}

}  // namespace
}  // namespace tarno::core
