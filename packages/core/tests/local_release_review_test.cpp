/*
 * Checks the rules for a review body and the signature on the envelope that carries it. One table
 * applies a change to a valid body and expects the first error or none. The signing tests build
 * the payload by hand, apart from the library's own code, so that a change to the signed format
 * shows up. Reading an envelope checks its shape and fixed values, while verify_signature checks
 * the body, then its hash, and also the key and signature, so a successful read does not mean that
 * the envelope is genuine.
 */
#include "core/local_release/local_release_review.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto/ed25519.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "local_release_fixtures.hpp"

namespace tarno::core::local_release_fixtures {
namespace {

TEST(LocalReleaseReview, ValidationTable) {
  // Requester and recipient must be one and the same user, while the owner may be any user: 21 in
  // the fixture and 99 in a case below both pass. Another kind of actor in any of the three roles
  // gives this error.
  const auto actors = DomainError::parent_mismatch(
      "local release actors", "exact requester recipient and Station owner users");
  // For a policy with a space at either end or a non-ASCII letter. Length is checked before that,
  // on the untrimmed text: 1 + 127 + 1 = 129 characters is reported as too long, not as badly
  // encoded.
  const auto policy_encoding = DomainError::invalid_encoding("local release model policy");
  // The window must start no earlier than the descriptor, end after it starts, end no later than
  // the descriptor and last at most 900000 ms. The fixture runs from 1000 to 300000, so it lasts
  // 299000 ms inside 0 to 600000.
  const auto window = DomainError::invalid_time_range("local release review");
  const struct {
    std::string name;
    std::function<void(LocalReleaseReviewBody&)> change;
    std::optional<DomainError> error;
  } cases[] = {
      {"valid", [](LocalReleaseReviewBody&) {}, std::nullopt},
      {"schema 2 before bad descriptor",
       [](LocalReleaseReviewBody& b) {
         // The descriptor is broken as well, so the expected schema error shows that the version
         // is checked first.
         b.schema_version = 2;
         b.descriptor.handle = "x";
       },
       DomainError::unsupported_schema("local release review", 1, 2)},
      {"nil review id", [](LocalReleaseReviewBody& b) { b.review_id = {}; },
       DomainError::nil_id("local release review")},
      {"descriptor error before actors",
       [](LocalReleaseReviewBody& b) {
         // A zero count is reported as a nil id error on the output metadata. It comes before the
         // requester's nil id, so the descriptor is checked ahead of the actors.
         b.descriptor.value_count = 0;
         b.requester.id = {};
       },
       DomainError::nil_id("local release output metadata")},
      {"nil requester before kinds",
       [](LocalReleaseReviewBody& b) {
         // Here the requester has a nil id and a wrong kind, and the recipient a wrong kind. The
         // nil id is the one reported, so ids are checked before kinds.
         b.requester = {ActorKind::Station, {}};
         b.recipient.kind = ActorKind::Tarno;
       },
       DomainError::nil_id("actor_id")},
      {"nil recipient", [](LocalReleaseReviewBody& b) { b.recipient.id = {}; },
       DomainError::nil_id("actor_id")},
      {"nil owner", [](LocalReleaseReviewBody& b) { b.authorized_owner.id = {}; },
       DomainError::nil_id("actor_id")},
      {"requester not a user",
       [](LocalReleaseReviewBody& b) { b.requester.kind = ActorKind::Organization; }, actors},
      {"recipient a station",
       [](LocalReleaseReviewBody& b) { b.recipient.kind = ActorKind::Station; }, actors},
      {"recipient another user", [](LocalReleaseReviewBody& b) { b.recipient = user(22); }, actors},
      {"owner the service",
       [](LocalReleaseReviewBody& b) { b.authorized_owner.kind = ActorKind::Tarno; }, actors},
      {"owner another user", [](LocalReleaseReviewBody& b) { b.authorized_owner = user(99); },
       std::nullopt},
      {"policy spaces", [](LocalReleaseReviewBody& b) { b.model_policy = "   "; },
       DomainError::empty_field("local release model policy")},
      {"policy leading space", [](LocalReleaseReviewBody& b) { b.model_policy = " local"; },
       policy_encoding},
      {"policy trailing space", [](LocalReleaseReviewBody& b) { b.model_policy = "local "; },
       policy_encoding},
      {"policy 128", [](LocalReleaseReviewBody& b) { b.model_policy = std::string(128, 'p'); },
       std::nullopt},
      {"policy 129 with spaces",
       [](LocalReleaseReviewBody& b) { b.model_policy = " " + std::string(127, 'p') + " "; },
       DomainError::field_too_long("local release model policy", 128)},
      {"policy non-ASCII letter",
       [](LocalReleaseReviewBody& b) { b.model_policy = "mod\xC3\xA8le"; }, policy_encoding},
      {"window 900000",
       [](LocalReleaseReviewBody& b) {
         // The descriptor's life is stretched from 600000 to 900000 ms so that the longest window
         // fits in it. Starting and ending exactly with the descriptor is allowed.
         b.descriptor.expires_at_ms = b.descriptor.created_at_ms + 900000;
         b.issued_at_ms = b.descriptor.created_at_ms;
         b.expires_at_ms = b.descriptor.expires_at_ms;
       },
       std::nullopt},
      {"window 900001",
       [](LocalReleaseReviewBody& b) {
         b.descriptor.expires_at_ms = b.descriptor.created_at_ms + 900000;
         b.issued_at_ms = b.descriptor.created_at_ms;
         b.expires_at_ms = b.issued_at_ms + 900001;
       },
       window},
      {"empty window", [](LocalReleaseReviewBody& b) { b.expires_at_ms = b.issued_at_ms; }, window},
      {"issued before descriptor",
       [](LocalReleaseReviewBody& b) { b.issued_at_ms = b.descriptor.created_at_ms - 1; }, window},
      {"ends after descriptor",
       [](LocalReleaseReviewBody& b) { b.expires_at_ms = b.descriptor.expires_at_ms + 1; }, window},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new valid body, so a change cannot leak into the next one.
    auto b = review_body();
    c.change(b);
    const auto result = b.validate();
    if (c.error)
      EXPECT_EQ(result.error(), *c.error);
    else
      EXPECT_TRUE(result) << result.error();
  }
}

const KeyId& service_key_id() {
  static const KeyId id = KeyId::from_text("service-key-1").value();
  return id;
}

// The first seed byte selects the key pair: the same byte gives the same keys on every call, and
// another byte stands in for a foreign key.
Ed25519Signer service_key(std::uint8_t seed_byte = 1) {
  std::array<std::uint8_t, 32> seed{};
  seed[0] = seed_byte;
  return Ed25519Signer::from_seed(seed);
}

// Id and key vary separately, so a test can pair the right id with the wrong key.
SigningKeyMetadata trusted_service(const KeyId& id = service_key_id(), std::uint8_t seed_byte = 1) {
  return SigningKeyMetadata{id, SignatureAlgorithm::Ed25519, service_key(seed_byte).public_key()};
}

// Signed the way the service signs: the payload's members in byte order, built here by hand.
LocalReleaseReviewEnvelope signed_envelope(const LocalReleaseReviewBody& body) {
  // The hash covers the canonical body alone; the signature covers domain, body and hash together.
  // The body is not validated here.
  const auto canonical = canonical_json_bytes(body).value();
  const auto hash = ContentHash::digest(canonical);
  const std::string payload = R"({"domain":"tarno.station.local-release-review.v1","review":)" +
                              canonical + R"(,"review_hash":")" + hash.to_hex() + R"("})";
  return {body, hash, service_key().sign_detached(service_key_id(), payload)};
}

TEST(LocalReleaseReview, VerifySignature) {
  const auto envelope = signed_envelope(review_body());
  EXPECT_TRUE(envelope.verify_signature(trusted_service()));

  // Read back from text with its members reordered: the verdict stands.
  const auto body_text = json::to_text(envelope.review).value();
  const std::string text = R"({"cloud_signature":)" +
                           json::to_text(envelope.cloud_signature).value() +
                           R"(,"extra":1,"review_hash":")" + envelope.review_hash.to_hex() +
                           R"(","review":)" + body_text + "}";
  // The text puts the signature first, adds an unknown member and writes the review in its plain
  // order. Verification still succeeds, so it must rebuild the canonical payload and not use the
  // received text.
  const auto read = json::from_text<LocalReleaseReviewEnvelope>(text).value();
  EXPECT_EQ(read, envelope);
  EXPECT_TRUE(read.verify_signature(trusted_service()));

  auto other_id = trusted_service();
  // The key itself is still the right one. A different id is refused as a key mismatch, not as a
  // bad signature.
  other_id.key_id = KeyId::from_text("service-key-2").value();
  EXPECT_EQ(envelope.verify_signature(other_id).error(), DomainError::signature_key_mismatch());
  // The id matches but the key comes from seed byte 2, so the failure is in the signature itself.
  EXPECT_EQ(envelope.verify_signature(trusted_service(service_key_id(), 2)).error(),
            DomainError::invalid_signature());

  // A body changed after signing, with its hash left alone, is caught by the hash.
  auto edited = envelope;
  edited.review.model_policy = "other";
  EXPECT_EQ(edited.verify_signature(trusted_service()).error(),
            DomainError::hash_mismatch("local release review"));
  // An invalid body is refused before its hash.
  edited.review.schema_version = 3;
  EXPECT_EQ(edited.verify_signature(trusted_service()).error(),
            DomainError::unsupported_schema("local release review", 1, 3));
}

TEST(LocalReleaseReview, ReadingChecksOnlyTheForm) {
  auto envelope = signed_envelope(review_body());
  // A default hash does not belong to this body, yet it is well formed, so reading accepts it and
  // verification is what refuses it.
  envelope.review_hash = ContentHash();
  const auto text = json::to_text(envelope).value();
  const auto read = json::from_text<LocalReleaseReviewEnvelope>(text);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->verify_signature(trusted_service()).error(),
            DomainError::hash_mismatch("local release review"));

  // The body holds fixed values that the fixture never sets. Reading refuses any replacement, even
  // "tarno_passage", which is a prefix of the accepted text.
  for (const auto& [from, to] : {std::pair{"tarno_passage_runtime", "tarno_passage"},
                                 std::pair{"continue_passage_under_accepted_contract", "other"}}) {
    // Each round edits its own copy, so one replacement is tested at a time. If the text were not
    // found, replace would throw and fail the test.
    std::string changed = text;
    changed.replace(changed.find(from), std::string_view(from).size(), to);
    EXPECT_FALSE(json::from_text<LocalReleaseReviewEnvelope>(changed)) << to;
  }
}

}  // namespace
}  // namespace tarno::core::local_release_fixtures
