/*
 * Checks when a handoff commit is in time, and how a proof, the commit together with the records
 * it rests on, is read and verified. validate_for compares a commit body with the offer, release
 * and acceptance without keys; CustodyCommitProof::verify adds the keys, the target's current
 * state and a clock. Proof text is assembled by hand, so a field can be dropped, repeated or
 * altered.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "custody_fixtures.hpp"

namespace tarno::core::custody_fixtures {
namespace {

std::string key_text(const SigningKeyMetadata& key) {
  return R"({"key_id":")" + key.key_id.text() + R"(","algorithm":"ed25519","public_key":")" +
         key.public_key.to_base64() + R"("})";
}

// extra goes between commit and source_key and must bring its own leading comma. source_key comes
// last so that a test can cut it off.
std::string proof_text(const Transcript& t, const std::string& extra = "") {
  return R"({"offer":)" + json::to_text(t.offer).value() + R"(,"source_release":)" +
         json::to_text(t.release).value() + R"(,"target_acceptance":)" +
         json::to_text(t.acceptance).value() + R"(,"target_availability":)" +
         json::to_text(t.attestation).value() + R"(,"commit":)" + json::to_text(t.commit).value() +
         extra + R"(,"source_key":)" + key_text(source_key()) + "}";
}

TEST(CustodyCommit, TimeOrderOfTheTranscript) {
  const Transcript t;
  // A commit may not precede the release or the acceptance, nor pass the offer's expiry; equality
  // is allowed. Here the acceptance is the later of the two (kIssued + 2,000 against + 1,000), so
  // a commit at kReleased fails.
  const struct {
    std::int64_t committed_at;
    bool valid;
  } cases[] = {{kReleased, false},
               {kAccepted, true},
               {kAccepted - 1, false},
               {kExpires, true},
               {kExpires + 1, false}};
  for (const auto& [committed_at, valid] : cases) {
    SCOPED_TRACE(committed_at);
    auto body = t.commit.commit;
    body.committed_at_ms = committed_at;
    const auto ok = body.validate_for(t.offer, t.release, t.acceptance);
    if (valid) {
      EXPECT_TRUE(ok) << ok.error().message();
    } else {
      EXPECT_EQ(ok.error().message(), "custody handoff commit must expire after it is issued");
    }
  }
  // Released exactly at the commit.
  auto late_release = t.release.release;
  // Now the release, at kIssued + 3,000, is later than the acceptance. commit_body_for takes the
  // new release's hash, so in the failing case one millisecond later the time is what decides.
  late_release.released_at_ms = kCommitted;
  const auto late = sign_release(late_release);
  EXPECT_TRUE(
      commit_body_for(t.offer, late, t.acceptance).validate_for(t.offer, late, t.acceptance));
  late_release.released_at_ms = kCommitted + 1;
  const auto later = sign_release(late_release);
  EXPECT_FALSE(
      commit_body_for(t.offer, later, t.acceptance).validate_for(t.offer, later, t.acceptance));
}

TEST(CustodyCommit, ProofReading) {
  const Transcript t;
  EXPECT_EQ(json::from_text<CustodyCommitProof>(proof_text(t)).value(), t.proof());
  EXPECT_EQ(json::from_text<CustodyCommitProof>(proof_text(t, R"(,"note":{"a":[1]})")).value(),
            t.proof());

  auto tampered_commit = proof_text(t);
  const auto at = "\"committed_at_ms\":" + std::to_string(kCommitted);
  // Changing the time leaves the stored hash as it was, and reading compares that hash with the
  // content.
  tampered_commit.replace(tampered_commit.find(at), at.size(),
                          "\"committed_at_ms\":" + std::to_string(kCommitted + 1));
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {proof_text(t).substr(0, proof_text(t).find(R"(,"source_key")")) + "}",
       "missing field `source_key`"},
      {proof_text(t, R"(,"commit":)" + json::to_text(t.commit).value()),
       "duplicate field `commit`"},
      {tampered_commit, "custody handoff commit hash does not match its canonical content"},
      {"[" + json::to_text(t.offer).value() + "]",
       "invalid length 1, expected struct CustodyCommitProof with 6 elements"},
      {"null", "invalid type: null, expected struct CustodyCommitProof"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(error);
    const auto read = json::from_text<CustodyCommitProof>(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, error);
  }
}

TEST(CustodyCommit, ClockBounds) {
  const Transcript t;
  const auto proof = t.proof();
  // "" when it verified, else the error's message: a failed result is never dereferenced.
  auto verify_at = [&](std::int64_t now) -> std::string {
    const auto result =
        proof.verify(service_key(), target_key(), kConfigRevision, t.attestation, now);
    return result ? "" : result.error().message();
  };
  constexpr auto kCommitTooEarly = "custody handoff commit must expire after it is issued";
  constexpr auto kNoClock = "custody verification must expire after it is issued";
  // The commit may lie up to 30 seconds ahead of the verifying clock, the bound included.
  EXPECT_EQ(verify_at(kCommitted - 30'000), "");
  EXPECT_EQ(verify_at(kCommitted - 30'001), kCommitTooEarly);
  // Nothing bounds a commit's age, and the bound saturates near the largest instant.
  EXPECT_EQ(verify_at(kCommitted + 5 * 86'400'000LL), "");
  EXPECT_EQ(verify_at(std::numeric_limits<std::int64_t>::max() - 10), "");
  // A clock of 0 counts as no clock and is refused before the commit's time is compared; 1 is
  // taken as an instant and reaches the skew test.
  EXPECT_EQ(verify_at(0), kNoClock);
  EXPECT_EQ(verify_at(1), kCommitTooEarly);

  // A commit dated 0 passes the skew test and fails in the offer's own clock test.
  auto zero = t;
  auto body = zero.commit.commit;
  body.committed_at_ms = 0;
  // Signing again keeps hash and signature right. The offer's clock test fails although now is
  // kCommitted, so the offer is checked at the commit's instant, not at now. That is why a proof
  // still verifies days after its offer has expired.
  zero.commit = sign_commit(body);
  const auto dated_zero =
      zero.proof().verify(service_key(), target_key(), kConfigRevision, t.attestation, kCommitted);
  ASSERT_FALSE(dated_zero);
  EXPECT_EQ(dated_zero.error().message(), kNoClock);
}

}  // namespace
}  // namespace tarno::core::custody_fixtures
