/*
 * Checks how a local release receipt is committed to, validated, written as JSON and signed. The
 * approved and denied builders give valid bodies, and the cases break them to see which error
 * validation reports first. A body's output, output hash, salt and descriptor commitment depend on
 * one another, so a test that swaps the output must renew the hash and commitment too, unless the
 * mismatch is the point. Signing goes from body to canonical bytes, to their hash, to a payload
 * that holds both.
 */
#include "core/local_release/local_release_receipt.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "core/crypto/ed25519.hpp"
#include "core/crypto/verify_signature.hpp"
#include "json/read.hpp"
#include "json/value_tree.hpp"
#include "json/write.hpp"
#include "local_release_fixtures.hpp"

namespace tarno::core::local_release_fixtures {
namespace {

// Two lower-case digits per byte, high half first, so 0x1f gives "1f". Taking each char as
// unsigned keeps bytes from 0x80 up from becoming negative indexes into kDigits.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Bytes 0 to 31 in order, so a reversed, shifted or shortened salt would show up in the expected
// bytes.
CommitmentSalt counting_salt() {
  CommitmentSalt salt{};
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(i);
  return salt;
}

TEST(LocalReleaseCommitment, VectorByteForByte) {
  const auto output = json::parse(R"({"b":1,"a":[true,null]})").value();
  const auto canonical = canonical_json_bytes(output).value();
  // Parsing kept the members' meaning, and the canonical form sorts "a" before "b" and drops
  // spacing. The byte vectors below depend on this exact text, so the test stops here if it
  // differs.
  ASSERT_EQ(canonical, R"({"a":[true,null],"b":1})");
  const auto preimage = local_release_commitment_preimage(counting_salt(), canonical);
  // Tag, one zero byte, salt, then output: 33 + 1 + 32 + 23 = 89 bytes.
  ASSERT_EQ(preimage.size(), 33u + 1 + 32 + canonical.size());
  EXPECT_EQ(hex(preimage),
            "7461726e6f2e6c6f63616c2d72656c656173652e636f6d6d69746d656e742e7631"  // tag
            "00"
            "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"  // salt
            "7b2261223a5b747275652c6e756c6c5d2c2262223a317d");                  // output
  EXPECT_EQ(local_release_output_commitment(counting_salt(), output).value().to_hex(),
            "8af0b249266a59f4fb0ec56d2894f0fec8594b67176955630606164cd868559e");

  CommitmentSalt ones{};
  ones.fill(0xff);
  // The two bytes of "{}" follow the fixed 66, giving 68. Salt bytes of 0xff also show that high
  // values pass through unchanged.
  EXPECT_EQ(local_release_commitment_preimage(ones, "{}").size(), 68u);
  EXPECT_EQ(local_release_output_commitment(ones, json::parse("{}").value()).value().to_hex(),
            "3e51a84b6b94013d19d2aad7154646f8ef703f754ed484e64671e4ab0f83b101");
}

// Parsed once and shared by reference. The builders and cases copy it into a body, so changing a
// body leaves this value as it was.
const json::Value& released() {
  static const json::Value value = json::parse(R"({"email":"a@example.com","n":1})").value();
  return value;
}

// The commitment, the output hash and the salt all belong to released() and counting_salt().
// Changing one of them alone makes the body inconsistent, which several cases below rely on.
LocalReleaseReceiptBody approved() {
  LocalReleaseReceiptBody b;
  b.review_id = id_of<Uuid>(10);
  b.review_hash = hash_of("review");
  b.descriptor = descriptor();
  b.descriptor.output_commitment =
      local_release_output_commitment(counting_salt(), released()).value();
  b.decision = LocalReleaseDecisionKind::Approved;
  b.reason_code = "owner_approved";
  b.released_output = released();
  b.released_output_hash = ContentHash::of_canonical(released()).value();
  b.commitment_salt = counting_salt();
  b.decided_at_ms = kCreatedAt + 5000;
  return b;
}

// Starts from the approved body and clears the three fields that a refusal may not carry. The
// descriptor keeps its commitment, which is allowed without an output.
LocalReleaseReceiptBody denied() {
  LocalReleaseReceiptBody b = approved();
  b.decision = LocalReleaseDecisionKind::Denied;
  b.reason_code = "owner_denied";
  b.released_output.reset();
  b.released_output_hash.reset();
  b.commitment_salt.reset();
  return b;
}

// An output whose canonical JSON is `size` bytes: a string of padding.
json::Value output_of_size(std::size_t size) {
  // The two quotes count towards the size, so 1048576 needs 1048574 letters, and "x" needs no
  // escape that would lengthen it. The size must be at least 2, or the unsigned subtraction wraps.
  return json::parse('"' + std::string(size - 2, 'x') + '"').value();
}

// Replaces the output with its hash and commitment so that they still agree. The salt is not set
// here: the body must already hold counting_salt(), as approved() does.
void approve_output(LocalReleaseReceiptBody& b, const json::Value& output) {
  b.released_output = output;
  b.released_output_hash = ContentHash::of_canonical(output).value();
  b.descriptor.output_commitment = local_release_output_commitment(counting_salt(), output).value();
}

TEST(LocalReleaseReceipt, ValidationTable) {
  const auto reason = DomainError::invalid_encoding("local release reason");
  const auto approved_mismatch =
      DomainError::parent_mismatch("approved local release", "released output and exact hash");
  const auto non_approved =
      DomainError::parent_mismatch("non-approved local release", "no released output");
  // Each case builds its own body, so no change carries over to the next. An empty error means
  // that the body must pass.
  const struct {
    std::string name;
    std::function<LocalReleaseReceiptBody()> make;
    std::optional<DomainError> error;
  } cases[] = {
      {"approved", approved, std::nullopt},
      {"denied without output", denied, std::nullopt},
      {"schema 0",
       [] {
         auto b = denied();
         b.schema_version = 0;
         return b;
       },
       DomainError::unsupported_schema("local release receipt", 1, 0)},
      {"nil review",
       [] {
         auto b = denied();
         b.review_id = {};
         return b;
       },
       DomainError::nil_id("local release receipt review")},
      {"invalid descriptor",
       [] {
         auto b = denied();
         b.descriptor.handle = "lr_";
         return b;
       },
       DomainError::invalid_encoding("local release handle")},
      {"blank reason",
       [] {
         auto b = denied();
         // White space alone counts as empty and gets that error, not the encoding error given for
         // a space inside "owner denied".
         b.reason_code = " \t";
         return b;
       },
       DomainError::empty_field("local release reason")},
      {"reason 129",
       [] {
         auto b = denied();
         b.reason_code = std::string(129, 'r');
         return b;
       },
       DomainError::field_too_long("local release reason", 128)},
      {"reason capital",
       [] {
         auto b = denied();
         b.reason_code = "Denied";
         return b;
       },
       reason},
      {"reason hyphen before output mismatch",
       [] {
         auto b = approved();
         b.reason_code = "owner-approved";
         // Two faults at once: the hyphen, and an output that no longer fits its hash. Expecting
         // the reason error fixes the order, reason before output.
         b.released_output = json::parse("2").value();
         return b;
       },
       reason},
      {"reason space",
       [] {
         auto b = denied();
         b.reason_code = "owner denied";
         return b;
       },
       reason},
      {"decided at creation",
       [] {
         auto b = denied();
         // The lower bound is inclusive: a decision in the same millisecond as the creation
         // passes, and one millisecond earlier fails.
         b.decided_at_ms = b.descriptor.created_at_ms;
         return b;
       },
       std::nullopt},
      {"decided before creation",
       [] {
         auto b = denied();
         // A decision time that is too early is reported with the same error as a badly formed
         // reason code.
         b.decided_at_ms = b.descriptor.created_at_ms - 1;
         return b;
       },
       reason},
      {"denied with hash",
       [] {
         auto b = denied();
         // Any one of output, hash or salt is enough to refuse a receipt that is not approved.
         // This case and the next two add one each.
         b.released_output_hash = hash_of("x");
         return b;
       },
       non_approved},
      {"denied with salt only",
       [] {
         auto b = denied();
         b.commitment_salt = counting_salt();
         return b;
       },
       non_approved},
      {"expired with output",
       [] {
         auto b = denied();
         // Expired follows the same no-output rule as Denied.
         b.decision = LocalReleaseDecisionKind::Expired;
         b.released_output = released();
         return b;
       },
       non_approved},
      {"approved without output",
       [] {
         auto b = approved();
         // An approval needs output, hash and salt together. This case and the next two remove one
         // each and expect the same error.
         b.released_output.reset();
         return b;
       },
       approved_mismatch},
      {"approved without salt",
       [] {
         auto b = approved();
         b.commitment_salt.reset();
         return b;
       },
       approved_mismatch},
      {"approved without hash",
       [] {
         auto b = approved();
         b.released_output_hash.reset();
         return b;
       },
       approved_mismatch},
      {"output of the largest size",
       [] {
         auto b = approved();
         // The limit is inclusive. Hash and commitment are renewed along with the output, so size
         // is the one thing under test.
         approve_output(b, output_of_size(1048576));
         return b;
       },
       std::nullopt},
      {"output one byte over",
       [] {
         auto b = approved();
         approve_output(b, output_of_size(1048577));
         return b;
       },
       DomainError::field_too_long("local_release_output", 1048576)},
      {"output changed by one character",
       [] {
         auto b = approved();
         // The output keeps its length but the old hash and commitment stay, so both would
         // disagree. The hash error is the one expected, so the hash is compared before the
         // commitment.
         b.released_output = json::parse(R"({"email":"b@example.com","n":1})").value();
         return b;
       },
       DomainError::hash_mismatch("released local output")},
      {"another salt",
       [] {
         // Flips the lowest bit of the last salt byte, 31 to 30. The output hash does not cover
         // the salt and still matches, so the commitment check is what refuses the body.
         auto b = approved();
         (*b.commitment_salt)[31] ^= 1;
         return b;
       },
       DomainError::hash_mismatch("local release commitment")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = c.make().validate();
    if (c.error)
      EXPECT_EQ(result.error(), *c.error);
    else
      EXPECT_TRUE(result) << result.error();
  }
}

TEST(LocalReleaseReceipt, SizeCountsTheCanonicalForm) {
  // Received with white space and unsorted members, the output is measured canonically.
  auto b = approved();
  // The canonical form is {"a":2,"b":1}, 13 bytes, whatever spacing or order the text had.
  approve_output(b, json::parse(R"({ "b" : 1 ,   "a" : 2 })").value());
  EXPECT_TRUE(b.validate());
}

TEST(LocalReleaseReceipt, AbsentOptionalsAreLeftOut) {
  const auto denied_value = json::to_value(denied()).value();
  // Seven members without the optional ones; the approved form below has ten, the three extra
  // being output, hash and salt. Absent fields are omitted, not written as null.
  EXPECT_EQ(denied_value.tree().size(), 7u);
  const auto text = json::to_text(denied()).value();
  // Searching for "released_output" also rules out "released_output_hash", which begins with it.
  for (const auto* key : {"released_output", "commitment_salt"})
    EXPECT_EQ(text.find(key), std::string::npos) << key;

  const auto approved_text = json::to_text(approved()).value();
  EXPECT_EQ(json::to_value(approved()).value().tree().size(), 10u);
  // The salt is written as an array of 32 numbers, not as hex text like the hashes.
  EXPECT_NE(approved_text.find(R"("commitment_salt":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,)"
                               R"(17,18,19,20,21,22,23,24,25,26,27,28,29,30,31])"),
            std::string::npos)
      << approved_text;
  EXPECT_NE(approved_text.find(R"("decision":"approved")"), std::string::npos);
}

TEST(LocalReleaseReceipt, SignedReceipt) {
  // A fixed seed gives the same key pair on every run.
  std::array<std::uint8_t, 32> seed{};
  seed[0] = 9;
  const auto device = Ed25519Signer::from_seed(seed);
  const auto key_id = KeyId::from_text("device-1").value();

  const auto body = approved();
  const auto bytes = SignedLocalReleaseReceipt::signing_bytes_for(body).value();
  const auto canonical = canonical_json_bytes(body).value();
  const auto hash = ContentHash::digest(canonical);
  // The signature covers the domain and the hash as well as the body. The body goes in as its
  // canonical text, the same bytes that were hashed, so a reader can rebuild the payload exactly.
  EXPECT_EQ(bytes, R"({"domain":"tarno.station.local-release-receipt.v1","receipt":)" + canonical +
                       R"(,"receipt_hash":")" + hash.to_hex() + R"("})");

  const auto receipt =
      SignedLocalReleaseReceipt::make(body, device.sign_detached(key_id, bytes)).value();
  // make was given no hash, so this one has to come from the body itself.
  EXPECT_EQ(receipt.receipt_hash, hash);
  EXPECT_TRUE(verify_detached_signature(
      SigningKeyMetadata{key_id, SignatureAlgorithm::Ed25519, device.public_key()},
      receipt.station_signature, bytes));
  const auto text = json::to_text(receipt).value();
  // Plain text keeps schema_version first, while the canonical form would put commitment_salt
  // before it. The signed bytes therefore cannot be taken from this text.
  EXPECT_TRUE(text.starts_with(R"({"receipt":{"schema_version":1,)")) << text;

  // No bytes and no receipt for an invalid body, whatever the signature.
  auto bad = body;
  bad.decided_at_ms = 0;
  EXPECT_EQ(SignedLocalReleaseReceipt::signing_bytes_for(bad).error(),
            DomainError::invalid_encoding("local release reason"));
  EXPECT_FALSE(SignedLocalReleaseReceipt::make(bad, receipt.station_signature));
}

TEST(LocalReleaseReceipt, CommitmentRecordAndDecisionNames) {
  const LocalReleaseReceiptCommitment commitment{id_of<Uuid>(10), hash_of("r"), hash_of("o")};
  const auto text = json::to_text(commitment).value();
  // The review id comes from id_of(10), and 10 is 0a in hex at the end of the UUID.
  EXPECT_EQ(text, R"({"review_id":"00000000-0000-0000-0000-00000000000a","receipt_hash":")" +
                      hash_of("r").to_hex() + R"(","released_output_hash":")" +
                      hash_of("o").to_hex() + R"("})");
  EXPECT_EQ(json::from_text<std::optional<LocalReleaseReceiptCommitment>>("null").value(),
            std::nullopt);
  // substr(1) drops the opening brace so that an unknown member "x" can go in front. Reading
  // ignores it and yields an equal record.
  EXPECT_EQ(json::from_text<LocalReleaseReceiptCommitment>(R"({"x":0,)" + text.substr(1)).value(),
            commitment);

  EXPECT_EQ(json::from_text<LocalReleaseDecisionKind>(R"("effect_unknown")").value(),
            LocalReleaseDecisionKind::EffectUnknown);
  // Decision names are matched exactly: lower case with underscores is read, a capital is refused.
  EXPECT_FALSE(json::from_text<LocalReleaseDecisionKind>(R"("Approved")"));
}

}  // namespace
}  // namespace tarno::core::local_release_fixtures
