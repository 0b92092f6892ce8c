/*
 * Covers the source's release of custody: building it from a verified offer, the bytes that get
 * signed, its JSON form and its verification. for_offer copies the offer's identity and refuses
 * times outside the offer's window. Reading compares the hash with the content but leaves the
 * schema, the offer and the signature to verify_for_offer, so a record that reads well is not yet
 * a verified one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "custody_fixtures.hpp"

namespace tarno::core::custody_fixtures {
namespace {

// Takes the text by value, leaving the caller's copy intact for the next row. Only the first match
// changes, and a missing pattern makes replace throw.
std::string replace_in_release(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(CustodyRelease, ForOfferCopiesTheOfferAndKeepsItsWindow) {
  const Transcript t;
  const auto body = SourceReleaseBody::for_offer(t.verified(), kReleased).value();
  // The release carries the hash of the offer's checkpoint, not the checkpoint itself, and the
  // offer's hash ties it to that one offer.
  EXPECT_EQ(body, (SourceReleaseBody{1, kHandoff, t.offer.offer_hash, kPassage, CustodyEpoch(1),
                                     CustodyEpoch(2), kSource,
                                     checkpoint().checkpoint_hash().value(), kReleased}));
  // The issue and expiry milliseconds both belong to the window; one millisecond outside either of
  // them is refused below.
  for (const std::int64_t at : {kIssued, kExpires})
    EXPECT_TRUE(SourceReleaseBody::for_offer(t.verified(), at)) << at;
  for (const std::int64_t at : {kIssued - 1, kExpires + 1})
    EXPECT_EQ(SourceReleaseBody::for_offer(t.verified(), at).error().message(),
              "custody source release must expire after it is issued")
        << at;
}

TEST(CustodyRelease, SigningBytesAndWireForm) {
  const Transcript t;
  const auto& r = t.release;
  const auto body_text = json::to_text(r.release).value();
  EXPECT_TRUE(body_text.starts_with(R"({"schema_version":1,"handoff_id":")")) << body_text;
  EXPECT_TRUE(body_text.ends_with(",\"released_at_ms\":" + std::to_string(kReleased) + "}"));

  // The signature covers a wrapper of domain, content hash and content, so a signature made for
  // one kind of record does not fit another. The key order written here is irrelevant because the
  // comparison uses canonical bytes.
  const auto payload =
      json::parse(R"({"domain":"tarno.custody.source-release.v1","content_hash":")" +
                  r.release_hash.to_hex() + R"(","content":)" + body_text + "}")
          .value();
  const auto bytes = SignedSourceRelease::signing_bytes_for(r.release).value();
  EXPECT_EQ(bytes, canonical_json_bytes(payload).value());
  // Canonical keys are sorted: "content" precedes "content_hash" and "domain", and inside it
  // "checkpoint_hash" comes first, unlike the wire form, which starts with schema_version.
  EXPECT_TRUE(bytes.starts_with(R"({"content":{"checkpoint_hash":")")) << bytes;

  const auto text = json::to_text(r).value();
  EXPECT_TRUE(text.starts_with(R"({"release":{"schema_version":1,)")) << text;
  EXPECT_NE(
      text.find("},\"release_hash\":\"" + r.release_hash.to_hex() + "\",\"source_signature\":{"),
      std::string::npos);
  EXPECT_EQ(json::from_text<SignedSourceRelease>(text).value(), r);
}

TEST(CustodyRelease, ReadingChecksOnlyTheHash) {
  const Transcript t;
  const auto text = json::to_text(t.release).value();
  // An unknown key is dropped and does not count in the hash.
  const auto with_extra =
      replace_in_release(text, R"({"schema_version":1,)", R"({"note":[1],"schema_version":1,)");
  EXPECT_EQ(json::from_text<SignedSourceRelease>(with_extra).value(), t.release);
  // Schema 2, correctly hashed, reads: only verify_for_offer tests it.
  auto schema_two = t.release.release;
  // sign_release hashes the changed body, so the hash agrees and cannot be what decides.
  schema_two.schema_version = 2;
  EXPECT_TRUE(
      json::from_text<SignedSourceRelease>(json::to_text(sign_release(schema_two)).value()));

  // A release time one millisecond later is a valid number, so only the hash can refuse it. The
  // other rows fail on a field value before there is a body to hash.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {replace_in_release(text, "\"released_at_ms\":" + std::to_string(kReleased),
                          "\"released_at_ms\":" + std::to_string(kReleased + 1)),
       "custody source release hash does not match its canonical content"},
      {replace_in_release(text, "\"from_epoch\":1", "\"from_epoch\":0"),
       "custody_epoch must not be a nil UUID"},
      {replace_in_release(text, ",\"released_at_ms\":" + std::to_string(kReleased), ""),
       "missing field `released_at_ms`"},
      {replace_in_release(text, ",\"released_at_ms\":" + std::to_string(kReleased),
                          ",\"released_at_ms\":null"),
       "invalid type: null, expected i64"},
  };
  for (const auto& [input, error] : cases) {
    SCOPED_TRACE(error);
    const auto read = json::from_text<SignedSourceRelease>(input);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, error);
  }
  // Eight well-formed elements with the release time left out. The offer hash fills the
  // checkpoint's place too, as any readable hash will do when the count is what gets tested.
  const auto short_body = json::from_text<SourceReleaseBody>(
      R"([1,"0d2a3c4e-5f60-4172-8394-a5b6c7d8e9f0",")" + t.offer.offer_hash.to_hex() +
      R"(","11111111-2222-4333-8444-555555555555",1,2,"a0000000-0000-4000-8000-00000000000a",")" +
      t.offer.offer_hash.to_hex() + R"("])");
  EXPECT_EQ(short_body.error().message,
            "invalid length 8, expected struct SourceReleaseBody with 9 elements");
}

TEST(CustodyRelease, VerifyPassesAtTheBounds) {
  const Transcript t;
  // Released up to 30000 ms ahead of the verifier's clock.
  EXPECT_TRUE(t.release.verify_for_offer(t.verified(), source_key(), kReleased - 30'000));
  // One millisecond past the allowance: the release lies 30001 ms ahead of the clock.
  EXPECT_EQ(
      t.release.verify_for_offer(t.verified(), source_key(), kReleased - 30'001).error().message(),
      "custody source release must expire after it is issued");
  // now 1 passes the clock's own test and fails on the skew.
  EXPECT_EQ(t.release.verify_for_offer(t.verified(), source_key(), 1).error().message(),
            "custody source release must expire after it is issued");
  const auto ok = t.release.verify_for_offer(t.verified(), source_key(), kReleased);
  ASSERT_TRUE(ok);
  // The result refers to the release it was called on, which must therefore outlive it.
  EXPECT_EQ(&ok->get(), &t.release);
}

}  // namespace
}  // namespace tarno::core::custody_fixtures
