/*
 * Plays a whole custody handoff from the service's offer to the first action and result under the
 * new custody, then breaks it one step at a time. Each record is bound to the earlier ones by
 * their hashes, and a verified offer is the input for checking both the release and the
 * acceptance. The commit ties all three together, and its verified proof yields the custody that
 * later actions are measured against. The refusal table changes a passing transcript and compares
 * the exact error, so the order of checks inside each verification is fixed as well.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/crypto/verify_signature.hpp"
#include "custody_fixtures.hpp"

namespace tarno::core::custody_fixtures {
namespace {

// "" when it succeeded, else the error's message.
template <class T>
std::string transcript_outcome(const std::expected<T, DomainError>& result) {
  // error() may be read only when there is no value, hence the test on the result first.
  return result ? "" : result.error().message();
}
// Overload for JSON reading, whose error keeps its message in a data member where DomainError has
// a function.
template <class T>
std::string transcript_outcome(const std::expected<T, json::Error>& result) {
  return result ? "" : result.error().message;
}

std::string replace_in_transcript(std::string text, const std::string& from,
                                  const std::string& to) {
  const auto at = text.find(from);
  // Returned as text instead of thrown, so that a stale pattern shows up as one failed row. The
  // result is not JSON, so reading it cannot give the expected hash error.
  if (at == std::string::npos) return "pattern not found: " + from;
  return text.replace(at, from.size(), to);
}

// Each stage feeds the next, and value() throws on a refusal, so the test stops at the first stage
// that breaks. Times move forward through it, from kIssued to kActionNow, as each verification is
// given its own clock.
TEST(CustodyTranscript, OfferToCustodyAction) {
  // The service offers; both Stations verify it against their own view of the custody.
  const auto offer = sign_offer(offer_body());
  // Taken from the offer's own fields, so it describes a custody that the offer fits.
  const auto state = state_for(offer.offer);
  // Refers to the offer above and is used for both the release and the acceptance, so that offer
  // has to stay alive until they are checked.
  const auto verified = offer.verify_for_state(service_key(), state, kIssued).value();
  ASSERT_EQ(&verified.signed_offer(), &offer);

  // The source releases, signing through the public signing bytes.
  const auto release_body = SourceReleaseBody::for_offer(verified, kReleased).value();
  const auto release_bytes = SignedSourceRelease::signing_bytes_for(release_body).value();
  // make puts the body and a finished signature together; the private key stays with the signer,
  // and the signature is checked in verify_for_offer.
  const auto release =
      SignedSourceRelease::make(release_body,
                                source_signer().sign_detached(source_key().key_id, release_bytes))
          .value();
  ASSERT_TRUE(release.verify_for_offer(verified, source_key(), kReleased));

  // The target attests its availability and accepts.
  const auto attestation = sign_attestation(attestation_body());
  const auto acceptance_body =
      TargetAcceptanceBody::for_offer(verified, kConfigRevision, attestation, kAccepted).value();
  const auto acceptance_bytes = SignedTargetAcceptance::signing_bytes_for(acceptance_body).value();
  const auto acceptance =
      SignedTargetAcceptance::make(
          acceptance_body, target_signer().sign_detached(target_key().key_id, acceptance_bytes))
          .value();
  ASSERT_TRUE(
      acceptance.verify_for_offer(verified, target_key(), kConfigRevision, attestation, kAccepted));

  // The service commits and hands the target the proof, which travels as JSON.
  const auto commit = sign_commit(commit_body_for(offer, release, acceptance));
  // The proof brings the source's key along, while the service key and the target key are supplied
  // by whoever verifies it.
  const CustodyCommitProof sent{offer, release, acceptance, attestation, commit, source_key()};
  const auto custody =
      sent.verify(service_key(), target_key(), kConfigRevision, attestation, kCommitted).value();
  // Custody passes to the target at epoch 2 and keeps what the offer allowed: the contract and the
  // two remaining steps. The commit hash and the commit time are kept too, since later actions are
  // compared with both.
  EXPECT_EQ(custody, (CommittedCustody{kPassage,
                                       CustodyEpoch(2),
                                       kTarget,
                                       kChamber,
                                       kContract,
                                       commit.commit_hash,
                                       {kStepLow, kStepHigh},
                                       kCommitted}));
  // The same transcript checked from its separate parts. Unlike the proof, this call also takes
  // the current custody state.
  ASSERT_TRUE(commit.verify(offer, release, acceptance, service_key(), source_key(), target_key(),
                            state, kConfigRevision, attestation, kCommitted));

  // An action under the new custody, read from the down message's JSON.
  const auto action = sign_action(custody_intent());
  // Epoch and commit hash together name the custody an action runs under.
  const CustodyActionBinding binding{custody.epoch, custody.handoff_commit_hash};
  const auto envelope = sign_custody_action(action, binding);
  // Put together by hand from its parts, so the envelope's key names and nesting are tested
  // without relying on a writer for the envelope.
  const auto envelope_text = R"({"action":{"action":)" + json::to_text(action.action).value() +
                             R"(,"action_hash":")" + action.action_hash.to_hex() +
                             R"(","cloud_signature":)" +
                             json::to_text(action.cloud_signature).value() + R"(},"custody":)" +
                             json::to_text(binding).value() + R"(,"custody_signature":)" +
                             json::to_text(envelope.custody_signature).value() + "}";
  const auto received = json::from_text<SignedCustodyActionEnvelope>(envelope_text).value();
  EXPECT_EQ(received, envelope);
  // The custody goes in by pointer because a receiver may have none; the table below has rows for
  // that case.
  EXPECT_TRUE(received.verify(service_key(), &custody, custody.epoch, kActionNow));

  // Its result goes back with the binding, signed by the new custodian.
  const auto result = sign_result(result_body_for(custody_intent()));
  // Result and binding are signed together, so the signature also says under which custody the
  // result was produced.
  const auto result_bytes = SignedCustodyActionResult::signing_bytes_for(result, binding).value();
  const auto custody_result =
      SignedCustodyActionResult::make(
          result, binding, target_signer().sign_detached(target_key().key_id, result_bytes))
          .value();
  // Checked against the bytes computed before signing, which shows that make kept the signature as
  // given and that it belongs to the target's key.
  EXPECT_TRUE(
      verify_detached_signature(target_key(), custody_result.custody_signature, result_bytes));
  // The wire form nests the result unchanged, with its own hash and signature, and adds the
  // binding and the second signature after it.
  EXPECT_EQ(json::to_text(custody_result).value(),
            R"({"result":)" + json::to_text(result).value() + R"(,"custody":{"epoch":2,)" +
                R"("handoff_commit_hash":")" + commit.commit_hash.to_hex() +
                R"("},"custody_signature":)" +
                json::to_text(custody_result.custody_signature).value() + "}");
}

// One row of the refusal table. Each run yields an error text, or an empty string on success,
// which lets readers, makers and verifiers of different record types share one table.
struct Refusal {
  const char* name;
  std::function<std::string()> run;
  std::string error;
};

// Rows follow the life of a handoff and, within a record, the order of its checks. Where a row
// breaks two things, the expected text shows which is tested first. The lambdas hold references to
// the locals below, so the table must not outlive this function.
TEST(CustodyTranscript, RefusalsInOrder) {
  // A complete, valid transcript. Rows change copies of its records, so the order of rows does not
  // matter and it can be tested again unchanged at the end.
  const Transcript t;
  const auto verified = t.verified();
  const auto state = state_for(t.offer.offer);
  // Wire texts for the rows that alter a record in transit, before it is read.
  const auto offer_text = json::to_text(t.offer).value();
  const auto release_text = json::to_text(t.release).value();
  const auto acceptance_text = json::to_text(t.acceptance).value();
  const auto commit_text = json::to_text(t.commit).value();

  // Changes the verifier's view and leaves the offer alone, so the offer keeps a good hash and
  // signature while no longer fitting the custody.
  auto state_with = [&](std::function<void(HandoffOfferBody&)> change) {
    auto body = offer_body();
    change(body);
    return state_for(body);
  };
  auto verify_offer = [&](const SignedHandoffOffer& offer, const CurrentCustodyState& s,
                          std::int64_t now) {
    return transcript_outcome(offer.verify_for_state(service_key(), s, now));
  };
  // Signs again after the change, giving a matching hash and a good signature. The refusal then
  // has to come from comparing the content with the offer.
  auto release_with = [&](std::function<void(SourceReleaseBody&)> change) {
    auto body = t.release.release;
    change(body);
    return sign_release(body);
  };
  // The defaults describe a passing call, so a row names just the argument it varies.
  auto verify_release = [&](const SignedSourceRelease& r, std::int64_t now = kReleased,
                            const SigningKeyMetadata& key = source_key()) {
    return transcript_outcome(r.verify_for_offer(verified, key, now));
  };
  // Like the release helper: changed, hashed and signed anew, so neither the hash nor the
  // signature gets in the way of the rule under test.
  auto acceptance_with = [&](std::function<void(TargetAcceptanceBody&)> change) {
    auto body = t.acceptance.acceptance;
    change(body);
    return sign_acceptance(body);
  };
  // The attestation is a default argument too, made anew for each call; the temporary lives until
  // the call returns.
  auto verify_acceptance = [&](const SignedTargetAcceptance& a, std::int64_t now = kAccepted,
                               std::uint64_t config = kConfigRevision,
                               const SignedAvailabilityAttestation& attestation =
                                   sign_attestation(attestation_body())) {
    return transcript_outcome(a.verify_for_offer(verified, target_key(), config, attestation, now));
  };
  // The transcript's attestation plays the verifier's own current availability, to be compared
  // with the one carried inside the proof.
  auto verify_proof = [&](const CustodyCommitProof& proof, std::int64_t now = kCommitted,
                          std::uint64_t config = kConfigRevision,
                          const SigningKeyMetadata& target = target_key()) {
    return transcript_outcome(proof.verify(service_key(), target, config, t.attestation, now));
  };
  // Replaces the commit alone in a copy of the transcript. The offer, release and acceptance in
  // the proof remain those that were signed, so the new commit disagrees with them in the changed
  // field.
  auto commit_with = [&](std::function<void(HandoffCommitBody&)> change) {
    auto transcript = t;
    auto body = t.commit.commit;
    change(body);
    transcript.commit = sign_commit(body);
    return transcript.proof();
  };
  // The custody that the good proof yields, used as the reference for the action rows.
  const auto custody =
      t.proof()
          .verify(service_key(), target_key(), kConfigRevision, t.attestation, kCommitted)
          .value();
  const CustodyActionBinding binding{CustodyEpoch(2), t.commit.commit_hash};
  // Applies the change before both signatures are made, so the action and its envelope are valid
  // in themselves and only their fit with the custody is in question.
  auto action_with = [&](std::function<void(BoundedActionIntent&)> change,
                         CustodyActionBinding b = {CustodyEpoch(2), {}}) {
    auto intent = custody_intent();
    change(intent);
    // A binding without a hash of its own gets the real commit hash, so {CustodyEpoch(3), {}}
    // means the right commit at the wrong epoch.
    if (b.handoff_commit_hash == ContentHash()) b.handoff_commit_hash = t.commit.commit_hash;
    return sign_custody_action(sign_action(intent), b);
  };
  // A null pointer here means the usual custody, so rows that need no custody at all call verify
  // directly.
  auto verify_action = [&](const SignedCustodyActionEnvelope& e, std::int64_t now = kActionNow,
                           const CommittedCustody* committed = nullptr) {
    return transcript_outcome(
        e.verify(service_key(), committed ? committed : &custody, CustodyEpoch(2), now));
  };
  const auto good_action = action_with([](auto&) {});

  const std::vector<Refusal> refusals = {
      // Custody epochs.
      {"epoch 0 read", [] { return transcript_outcome(json::from_text<CustodyEpoch>("0")); },
       "custody_epoch must not be a nil UUID"},
      // The offer.
      {"offer tampered byte",
       [&] {
         // "owner_requesu" is still a well-formed reason code and passes the body rules, leaving
         // the hash to catch the changed letter.
         return transcript_outcome(json::from_text<SignedHandoffOffer>(
             replace_in_transcript(offer_text, "owner_request", "owner_requesu")));
       },
       "custody handoff offer hash does not match its canonical content"},
      {"offer mismatched hash, before the clock",
       [&] {
         // The clock is 0 as well, which is an error of its own; the hash error must win.
         auto offer = t.offer;
         offer.offer_hash = t.release.release_hash;
         return verify_offer(offer, state, 0);
       },
       "custody handoff offer hash does not match its canonical content"},
      {"offer verified at 0", [&] { return verify_offer(t.offer, state, 0); },
       "custody verification must expire after it is issued"},
      {"offer skew", [&] { return verify_offer(t.offer, state, kIssued - 30'001); },
       "action issue time 1700000000000 is too far ahead of local time 1699999969999"},
      {"offer expired", [&] { return verify_offer(t.offer, state, kExpires + 1); },
       "custody handoff offer expired at 1700000600000"},
      {"offer from the wrong Station",
       [&] {
         // The verifier holds that custody is with the target, so the offer's source is not the
         // current custodian.
         return verify_offer(t.offer, state_with([](auto& b) { b.source_station_id = kTarget; }),
                             kIssued);
       },
       "custody handoff offer belongs to a different current Passage custody"},
      {"offer at another checkpoint",
       [&] {
         // Station and epoch agree; the journal head alone differs, which is enough to make it
         // another custody state.
         return verify_offer(
             t.offer, state_with([](auto& b) { b.completed.change_journal_head = kContract; }),
             kIssued);
       },
       "custody handoff offer belongs to a different current Passage custody"},
      {"offer from the wrong epoch",
       [&] {
         // An epoch mismatch has its own text with both numbers: the offer says 1, the state 2.
         return verify_offer(t.offer, state_with([](auto& b) { b.from_epoch = CustodyEpoch(2); }),
                             kIssued);
       },
       "custody epoch 1 does not match expected epoch 2"},
      {"offer wrong in both custody state and epoch: the state is reported",
       [&] {
         // The two rows above combined, to fix their order: the Station and checkpoint are
         // compared before the epoch.
         return verify_offer(t.offer, state_with([](auto& b) {
                               b.source_station_id = kTarget;
                               b.from_epoch = CustodyEpoch(2);
                             }),
                             kIssued);
       },
       "custody handoff offer belongs to a different current Passage custody"},
      {"offer signed by another key id",
       [&] {
         // The signature bytes are untouched. The id is compared with the trusted key's id, so the
         // answer names the key and not the signature.
         auto offer = t.offer;
         offer.tarno_signature.key_id = KeyId::from_text("tarno-cloud-2023").value();
         return verify_offer(offer, state, kIssued);
       },
       "signature key does not match the trusted key"},
      {"offer signed under another domain",
       [&] {
         // Right key and right content, but the domain is part of the signed bytes, so a signature
         // made for a commit does not fit an offer.
         return verify_offer(sign_offer(offer_body(), "tarno.custody.commit.v1"), state, kIssued);
       },
       "invalid Ed25519 signature"},
      // The source release.
      {"release tampered byte",
       [&] {
         // Epoch 3 is readable, and reading a release does not compare its two epochs, so the hash
         // is what refuses it.
         return transcript_outcome(json::from_text<SignedSourceRelease>(
             replace_in_transcript(release_text, "\"from_epoch\":1", "\"from_epoch\":3")));
       },
       "custody source release hash does not match its canonical content"},
      {"release mismatched hash, before the clock",
       [&] {
         // Here the content moves and the stored hash stays, the reverse of the offer row, again
         // with a clock of 0 to show that the hash comes first.
         auto release = t.release;
         release.release.released_at_ms += 1;
         return verify_release(release, 0);
       },
       "custody source release hash does not match its canonical content"},
      {"release verified at 0", [&] { return verify_release(t.release, 0); },
       "custody verification must expire after it is issued"},
      {"release schema 2",
       [&] { return verify_release(release_with([](auto& b) { b.schema_version = 2; })); },
       "unsupported custody source release schema version 2; expected 1"},
      {"release of the wrong epoch",
       [&] {
         // A well-signed release that names epoch 2 as its start, where the offer starts from 1.
         return verify_release(release_with([](auto& b) { b.from_epoch = CustodyEpoch(2); }));
       },
       "custody source release belongs to a different handoff offer"},
      {"release by the wrong Station",
       [&] { return verify_release(release_with([](auto& b) { b.source_station_id = kTarget; })); },
       "custody source release belongs to a different handoff offer"},
      {"release at another checkpoint",
       [&] { return verify_release(release_with([](auto& b) { b.checkpoint_hash = kContract; })); },
       "custody source release belongs to a different handoff offer"},
      {"release after the offer expired",
       [&] {
         // The clock stands at the expiry, so the release is just 1 ms ahead and within the skew
         // allowance. What refuses it is the end of the offer's window.
         return verify_release(release_with([](auto& b) { b.released_at_ms = kExpires + 1; }),
                               kExpires);
       },
       "custody source release must expire after it is issued"},
      {"release skew", [&] { return verify_release(t.release, kReleased - 30'001); },
       "custody source release must expire after it is issued"},
      {"release under another key id",
       [&] {
         // The public key is still the right one; a differing id is enough for a refusal.
         auto key = source_key();
         key.key_id = target_key().key_id;
         return verify_release(t.release, kReleased, key);
       },
       "signature key does not match the trusted key"},
      {"release signed by another key",
       [&] {
         // The target signs the correct bytes under the source's key id. The id comparison passes,
         // and only the Ed25519 check can tell the keys apart.
         auto release = t.release;
         release.source_signature = target_signer().sign_detached(
             source_key().key_id, SignedSourceRelease::signing_bytes_for(release.release).value());
         return verify_release(release);
       },
       "invalid Ed25519 signature"},
      // The target acceptance.
      {"acceptance tampered byte",
       [&] {
         // Altered after hashing, as in the release row, but in the epoch the target is to take
         // over.
         return transcript_outcome(json::from_text<SignedTargetAcceptance>(
             replace_in_transcript(acceptance_text, "\"to_epoch\":2", "\"to_epoch\":3")));
       },
       "custody target acceptance hash does not match its canonical content"},
      {"acceptance mismatched hash, before the clock",
       [&] {
         auto acceptance = t.acceptance;
         // A genuine hash of another record, so it is well formed and simply the wrong one.
         acceptance.acceptance_hash = t.release.release_hash;
         return verify_acceptance(acceptance, 0);
       },
       "custody target acceptance hash does not match its canonical content"},
      {"acceptance verified at 0", [&] { return verify_acceptance(t.acceptance, 0); },
       "custody verification must expire after it is issued"},
      {"acceptance schema 2",
       [&] { return verify_acceptance(acceptance_with([](auto& b) { b.schema_version = 2; })); },
       "unsupported custody target acceptance schema version 2; expected 1"},
      {"acceptance config revision 0",
       [&] { return verify_acceptance(acceptance_with([](auto& b) { b.config_revision = 0; })); },
       "custody target config or availability revision must not be a nil UUID"},
      {"acceptance of the wrong epoch",
       [&] {
         // The acceptance must repeat the offer's target epoch, 2; a valid signature on 3 does not
         // help.
         return verify_acceptance(acceptance_with([](auto& b) { b.to_epoch = CustodyEpoch(3); }));
       },
       "custody target acceptance belongs to a different handoff offer"},
      {"acceptance by the wrong Station",
       [&] {
         // The acceptance names the source as target, though the target's key signed it.
         return verify_acceptance(acceptance_with([](auto& b) { b.target_station_id = kSource; }));
       },
       "custody target acceptance belongs to a different handoff offer"},
      {"acceptance into another Chamber",
       [&] {
         // Station and Chamber are compared separately: the right Station cannot accept into a
         // Chamber the offer does not name.
         return verify_acceptance(
             acceptance_with([](auto& b) { b.target_chamber_id = ChamberId(UuidBytes{1}); }));
       },
       "custody target acceptance belongs to a different handoff offer"},
      {"acceptance after the offer expired",
       [&] {
         return verify_acceptance(
             acceptance_with([](auto& b) { b.accepted_at_ms = kExpires + 1; }));
       },
       "custody target acceptance must expire after it is issued"},
      {"acceptance with an attestation under another key id",
       [&] {
         auto a = attestation_body();
         const auto bytes = SignedAvailabilityAttestation::signing_bytes_for(a).value();
         // Signed by the right signer over the right bytes, but under another key id. The
         // attestation is held to the same target key as the acceptance, so this is refused before
         // the two are compared.
         const auto other = SignedAvailabilityAttestation::make(
                                a, target_signer().sign_detached(
                                       KeyId::from_text("station-device-other").value(), bytes))
                                .value();
         return verify_acceptance(t.acceptance, kAccepted, kConfigRevision, other);
       },
       "signature key does not match the trusted key"},
      {"acceptance with another Station's attestation",
       [&] {
         auto a = attestation_body();
         // The attestation is properly signed and differs only in its Station, so the refusal
         // comes from matching it with the acceptance.
         a.station_id = kSource;
         return verify_acceptance(t.acceptance, kAccepted, kConfigRevision, sign_attestation(a));
       },
       "custody target acceptance belongs to a different current Station config and availability"},
      {"acceptance under another config revision",
       [&] { return verify_acceptance(t.acceptance, kAccepted, kConfigRevision + 1); },
       "custody target acceptance belongs to a different current Station config and availability"},
      {"acceptance signed by another key",
       [&] {
         auto acceptance = t.acceptance;
         // The mirror image of the release row: the source's signer, the target's key id, the
         // correct bytes.
         acceptance.target_signature = source_signer().sign_detached(
             target_key().key_id,
             SignedTargetAcceptance::signing_bytes_for(acceptance.acceptance).value());
         return verify_acceptance(acceptance);
       },
       "invalid Ed25519 signature"},
      // The commit and its proof.
      {"proof availability differs by its signature alone",
       [&] {
         auto proof = t.proof();
         // The attestation's content is unchanged. The copy in the proof must equal the verifier's
         // own in full, signature included.
         proof.target_availability.station_signature.signature = Ed25519Signature();
         return verify_proof(proof);
       },
       "custody commit proof availability belongs to a different current target availability"},
      {"commit tampered byte",
       [&] {
         // Reading a commit checks its hash as well, so a changed epoch is refused before there is
         // a proof to verify.
         return transcript_outcome(json::from_text<SignedHandoffCommit>(
             replace_in_transcript(commit_text, "\"to_epoch\":2", "\"to_epoch\":3")));
       },
       "custody handoff commit hash does not match its canonical content"},
      {"commit mismatched hash, before the clock",
       [&] {
         auto proof = t.proof();
         // The offer's hash in place of the commit's, with the clock at 0; the commit's hash is
         // tested before the time.
         proof.commit.commit_hash = t.offer.offer_hash;
         return verify_proof(proof, 0);
       },
       "custody handoff commit hash does not match its canonical content"},
      {"commit verified at 0", [&] { return verify_proof(t.proof(), 0); },
       "custody verification must expire after it is issued"},
      {"commit skew", [&] { return verify_proof(t.proof(), kCommitted - 30'001); },
       "custody handoff commit must expire after it is issued"},
      {"commit after the offer expired",
       [&] {
         // The clock moves along with the commit time, so the commit is not ahead of it. The error
         // given is the offer's own expiry.
         return verify_proof(commit_with([](auto& b) { b.committed_at_ms = kExpires + 1; }),
                             kExpires + 1);
       },
       "custody handoff offer expired at 1700000600000"},
      {"commit verified with the wrong target key",
       [&] { return verify_proof(t.proof(), kCommitted, kConfigRevision, source_key()); },
       "signature key does not match the trusted key"},
      {"commit after a configuration change",
       [&] { return verify_proof(t.proof(), kCommitted, kConfigRevision + 1); },
       "custody target acceptance belongs to a different current Station config and availability"},
      {"commit schema 2",
       [&] { return verify_proof(commit_with([](auto& b) { b.schema_version = 2; })); },
       "unsupported custody handoff commit schema version 2; expected 1"},
      {"commit of another handoff",
       [&] {
         // From here to the acceptance hash, each row signs a commit that departs from the
         // transcript in one field. All of them give the same text, because the fields are
         // compared as one transcript.
         return verify_proof(commit_with([](auto& b) { b.handoff_id = Uuid(UuidBytes{9}); }));
       },
       "custody handoff commit belongs to a different signed handoff transcript"},
      {"commit of another Passage",
       [&] {
         return verify_proof(commit_with([](auto& b) { b.passage_id = PassageId(UuidBytes{9}); }));
       },
       "custody handoff commit belongs to a different signed handoff transcript"},
      {"commit from the wrong epoch",
       [&] { return verify_proof(commit_with([](auto& b) { b.from_epoch = CustodyEpoch(2); })); },
       "custody handoff commit belongs to a different signed handoff transcript"},
      {"commit to the wrong epoch",
       [&] { return verify_proof(commit_with([](auto& b) { b.to_epoch = CustodyEpoch(3); })); },
       "custody handoff commit belongs to a different signed handoff transcript"},
      {"commit of another offer",
       [&] { return verify_proof(commit_with([](auto& b) { b.offer_hash = kContract; })); },
       "custody handoff commit belongs to a different signed handoff transcript"},
      {"commit of another release",
       [&] {
         // kContract serves as a well-formed hash that belongs to a different thing.
         return verify_proof(commit_with([](auto& b) { b.source_release_hash = kContract; }));
       },
       "custody handoff commit belongs to a different signed handoff transcript"},
      {"commit of another acceptance",
       [&] {
         return verify_proof(commit_with([](auto& b) { b.target_acceptance_hash = kContract; }));
       },
       "custody handoff commit belongs to a different signed handoff transcript"},
      {"commit signed by another key id",
       [&] {
         auto proof = t.proof();
         // The service signed this commit, but the signature now names the source's key id.
         proof.commit.tarno_signature.key_id = source_key().key_id;
         return verify_proof(proof);
       },
       "signature key does not match the trusted key"},
      {"commit changed and rehashed after signing",
       [&] {
         auto proof = t.proof();
         proof.commit.commit.committed_at_ms += 1;
         // With the hash brought back into line with the new content, the hash test passes and the
         // old signature is the last thing to object.
         proof.commit.commit_hash = ContentHash::of_canonical(proof.commit.commit).value();
         return verify_proof(proof);
       },
       "invalid Ed25519 signature"},
      // Actions after the handoff.
      {"envelope of epoch 1 read",
       [&] {
         // The lowest epoch is 1 and a handoff moves on by one, so custody after a handoff is at 2
         // or later. make refuses epoch 1 without needing to know the actual custody.
         return transcript_outcome(SignedCustodyActionEnvelope::make(
             good_action.action, {CustodyEpoch(1), t.commit.commit_hash},
             good_action.custody_signature));
       },
       "custody epoch 1 does not match expected epoch 2"},
      {"envelope with a mismatched action hash",
       [&] {
         auto action = good_action.action;
         // make also tests the inner action's hash, so an envelope cannot be built around altered
         // content.
         action.action_hash = kContract;
         return transcript_outcome(
             SignedCustodyActionEnvelope::make(action, binding, good_action.custody_signature));
       },
       "action hash does not match its canonical content"},
      {"action expired, even without committed custody",
       [&] {
         // Two faults at once, a late clock and no custody. The expiry is reported, so the
         // action's own checks run before custody is looked at.
         return transcript_outcome(good_action.verify(service_key(), nullptr, CustodyEpoch(2),
                                                      custody_intent().expires_at_ms + 1));
       },
       "action expired at 1700000603000"},
      {"action issued too far ahead",
       [&] { return verify_action(good_action, custody_intent().issued_at_ms - 300'001); },
       "action issue time 1700000004000 is too far ahead of local time 1699999703999"},
      {"action tampered service signature",
       [&] {
         auto envelope = good_action;
         // A real signature by the service, but over the envelope and not over the action, so it
         // does not fit here.
         envelope.action.cloud_signature.signature = envelope.custody_signature.signature;
         return verify_action(envelope);
       },
       "invalid Ed25519 signature"},
      {"custody signed by another key id",
       [&] {
         // The action's own signature is good; the second signature names the target's key id
         // where the service's is expected.
         return verify_action(sign_custody_action(good_action.action, binding,
                                                  SignedCustodyActionEnvelope::kSigningDomain,
                                                  target_key().key_id));
       },
       "signature key does not match the trusted key"},
      {"custody signed under the result's domain",
       [&] {
         // Envelopes and results have separate signing domains, so a signature for one cannot pass
         // as the other.
         return verify_action(sign_custody_action(good_action.action, binding,
                                                  SignedCustodyActionResult::kSigningDomain));
       },
       "invalid Ed25519 signature"},
      {"no committed custody, after every signature",
       [&] {
         // Everything signed is in order and the clock is right, so the missing custody is what
         // remains. A receiver that has seen no commit must not dispatch.
         return transcript_outcome(
             good_action.verify(service_key(), nullptr, CustodyEpoch(2), kActionNow));
       },
       "invalid Passage custody authority transition from uncommitted_handoff to dispatch"},
      {"action of the wrong epoch",
       [&] {
         // The commit hash is the right one; the epoch is compared on its own first and has its
         // own text.
         return verify_action(action_with([](auto&) {}, {CustodyEpoch(3), {}}));
       },
       "custody epoch 3 does not match expected epoch 2"},
      {"action under an earlier commit",
       [&] {
         // The epoch is right, yet the hash names another commit. Both halves of the binding have
         // to match.
         return verify_action(action_with([](auto&) {}, {CustodyEpoch(2), kContract}));
       },
       "post-handoff action belongs to a different current committed custody"},
      {"action for the source Station",
       [&] { return verify_action(action_with([](auto& i) { i.station_id = kSource; })); },
       "post-handoff action belongs to a different current committed custody"},
      {"action for another Chamber",
       [&] {
         // The remaining rows change the intent before signing. Each is a valid action that steps
         // outside what the handoff granted in one respect.
         return verify_action(action_with([](auto& i) { i.chamber_id = ChamberId(UuidBytes{1}); }));
       },
       "post-handoff action belongs to a different current committed custody"},
      {"action of another Passage",
       [&] {
         return verify_action(action_with([](auto& i) { i.passage_id = PassageId(UuidBytes{1}); }));
       },
       "post-handoff action belongs to a different current committed custody"},
      {"action under another contract",
       [&] {
         // Any hash other than the contract's would do; the custody keeps the contract hash from
         // the offer.
         return verify_action(action_with([&](auto& i) { i.contract_hash = t.offer.offer_hash; }));
       },
       "post-handoff action belongs to a different current committed custody"},
      {"action for a step not left to run",
       [&] {
         // The custody allows the fixture's two steps, and this id is neither of them.
         return verify_action(action_with([](auto& i) { i.step_id = StepId(UuidBytes{2}); }));
       },
       "post-handoff action belongs to a different current committed custody"},
      {"action issued before the commit",
       [&] { return verify_action(action_with([](auto& i) { i.issued_at_ms = kCommitted - 1; })); },
       "post-handoff action belongs to a different current committed custody"},
      {"result with a mismatched hash",
       [&] {
         auto result = sign_result(result_body_for(custody_intent()));
         // Refused when the signing bytes are asked for, so a result whose hash is wrong never
         // reaches the signer.
         result.result_hash = kContract;
         return transcript_outcome(SignedCustodyActionResult::signing_bytes_for(result, binding));
       },
       "action result hash does not match its canonical content"},
      {"result of epoch 1",
       [&] {
         // The signature is an empty one. The epoch is what gets reported, the same rule as for
         // envelopes.
         return transcript_outcome(SignedCustodyActionResult::make(
             sign_result(result_body_for(custody_intent())),
             {CustodyEpoch(1), t.commit.commit_hash}, DetachedSignature{}));
       },
       "custody epoch 1 does not match expected epoch 2"},
  };
  for (const auto& [name, run, error] : refusals) {
    SCOPED_TRACE(name);
    // An expectation, not an assertion, so one failed row does not hide those after it; the trace
    // gives its name.
    EXPECT_EQ(run(), error);
  }
  // The unchanged records pass every stage the rows above refuse.
  EXPECT_EQ(verify_offer(t.offer, state, kIssued), "");
  EXPECT_EQ(verify_release(t.release), "");
  EXPECT_EQ(verify_acceptance(t.acceptance), "");
  EXPECT_EQ(verify_proof(t.proof()), "");
  EXPECT_EQ(verify_action(good_action), "");

  // The source key is used as delivered: no signed record names it, so an id other than the
  // one derived from the key refuses nothing that a forger could not also supply.
  const auto named = KeyId::from_text("source-device").value();
  auto renamed = t;
  // Same key and same bytes, with only the key id in the signature changed. The release hash does
  // not cover the signature, so the commit still matches this release.
  renamed.release.source_signature = source_signer().sign_detached(
      named, SignedSourceRelease::signing_bytes_for(t.release.release).value());
  auto proof = renamed.proof();
  // The delivered key must carry the same id as the signature, or the comparison of ids would
  // refuse the release.
  proof.source_key.key_id = named;
  EXPECT_EQ(verify_proof(proof), "");
}

}  // namespace
}  // namespace tarno::core::custody_fixtures
