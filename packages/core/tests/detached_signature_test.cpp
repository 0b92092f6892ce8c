/*
 * Checks how signatures and signing key metadata pass through JSON, and how a station device key
 * id is formed from a public key. The JSON tests put two fixed base64 strings into literal text,
 * then compare whole outputs or exact error messages, so a change of field order or wording fails
 * here. The id test uses no JSON: it compares one id in full and two others by shape.
 */
#include "core/domain/detached_signature.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crypto/device_key_id.hpp"
#include "core/domain/canonical_json.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core {
namespace {

// 64 bytes 0..63 and 32 bytes 0..31.
const std::string kSig =
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0-Pw";
// Unpadded base64 in the URL-safe alphabet: 32 bytes give 43 characters, and the 64 of kSig give
// 86.
const std::string kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";

TEST(DetachedSignature, WriterOrderAndCanonicalOrder) {
  const DetachedSignature sig{KeyId::from_text("cloud-1").value(), SignatureAlgorithm::Ed25519,
                              Ed25519Signature::from_base64(kSig).value()};
  EXPECT_EQ(json::to_text(sig).value(),
            R"({"key_id":"cloud-1","algorithm":"ed25519","signature":")" + kSig + "\"}");
  // Canonical bytes sort the fields by name, so algorithm moves ahead of key_id; the plain writer
  // keeps key_id first.
  EXPECT_EQ(canonical_json_bytes(sig).value(),
            R"({"algorithm":"ed25519","key_id":"cloud-1","signature":")" + kSig + "\"}");
  EXPECT_EQ(json::from_text<DetachedSignature>(json::to_text(sig).value()).value(), sig);
}

TEST(DetachedSignature, ReaderCases) {
  struct Case {
    std::string text;
    std::string error;  // empty when it reads
  };
  // Field order is free, the extra field note is ignored, and an array is read by position. Each
  // failing row has one fault, so its message cannot come from another check. In the last row kKey
  // is valid base64 but decodes to 32 bytes, not 64.
  const std::vector<Case> cases = {
      {R"({"signature":")" + kSig + R"(","algorithm":"ed25519","key_id":"k","note":1})", ""},
      {R"(["k","ed25519",")" + kSig + R"("])", ""},
      {R"({"key_id":"k","algorithm":"Ed25519","signature":")" + kSig + R"("})",
       "unknown variant `Ed25519`, expected `ed25519`"},
      {R"({"key_id":"k","signature":")" + kSig + R"("})", "missing field `algorithm`"},
      {R"({"key_id":"k","key_id":"k","algorithm":"ed25519","signature":")" + kSig + R"("})",
       "duplicate field `key_id`"},
      {R"({"key_id":" ","algorithm":"ed25519","signature":")" + kSig + R"("})",
       "key_id must not be empty"},
      {R"({"key_id":"k","algorithm":"ed25519","signature":")" + kKey + R"("})",
       "invalid Ed25519 signature encoding"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    const auto read = json::from_text<DetachedSignature>(text);
    if (error.empty()) {
      EXPECT_TRUE(read) << read.error().text();
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, error);
    }
  }
}

TEST(SigningKeyMetadata, Reads) {
  const auto key = json::from_text<SigningKeyMetadata>(
      R"({"public_key":")" + kKey + R"(","key_id":"cloud-1","algorithm":"ed25519"})");
  ASSERT_TRUE(key) << key.error().text();
  EXPECT_EQ(key->key_id.text(), "cloud-1");
  EXPECT_EQ(key->public_key.to_base64(), kKey);
  // The same key with one = of padding added is refused.
  EXPECT_EQ(json::from_text<SigningKeyMetadata>(
                R"({"key_id":"cloud-1","algorithm":"ed25519","public_key":")" + kKey + R"(="})")
                .error()
                .message,
            "invalid Ed25519 public key encoding");
  EXPECT_EQ(json::from_text<SigningKeyMetadata>(R"({"key_id":"cloud-1","algorithm":"ed25519"})")
                .error()
                .message,
            "missing field `public_key`");
}

TEST(StationDeviceKeyId, DerivedFromSha256OfTheKey) {
  // SHA-256 of the RFC 8032 test 1 public key starts 21fe31dfa154a261626bf854.
  const auto key =
      Ed25519PublicKey::from_base64("11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo").value();
  EXPECT_EQ(station_device_key_id(key).value().text(), "station-device-21fe31dfa154a261626bf854");
  for (const auto& other : {Ed25519PublicKey(), Ed25519PublicKey::from_base64(kKey).value()}) {
    const auto id = station_device_key_id(other).value().text();
    // 15 characters of prefix plus 24 hex digits, the first 12 bytes of the hash, make 39.
    EXPECT_EQ(id.size(), 39u);
    EXPECT_TRUE(id.starts_with("station-device-"));
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 15), std::string::npos) << id;
  }
}

}  // namespace
}  // namespace tarno::core
