/*
 * Handles the Station's answer to a server challenge: its JSON, the bytes that get signed, and the
 * checks against the challenge and the hello. The id and nonce must repeat those of the challenge,
 * and the hello hash ties the answer to one hello. signing_bytes() and validate_for() are
 * independent and neither reads device_signature, so a passing validate_for() says nothing about
 * the signature.
 */
#include "core/station_link/challenge.hpp"

#include "core/crypto/signed_record.hpp"
#include "core/domain/domain_failure.hpp"
#include "core/station_link/station_hello.hpp"
#include "json/record.hpp"

namespace tarno::core {
namespace {

// Exists only to be signed.
struct ChallengeSigningPayload {
  // Signed but not sent as a member of the response, so both sides must fill in the same number or
  // their signing bytes differ.
  std::uint16_t protocol = SigningSeparator::kStationProtocol;
  // Borrowed, not copied: the writer dereferences all three pointers without a check, so they must
  // be set and stay alive until the bytes are made.
  const Uuid* challenge_id = nullptr;
  const ChallengeNonce* server_nonce = nullptr;
  const ContentHash* hello_hash = nullptr;
};

// These keys and values are what the signature covers; renaming or dropping one makes signatures
// over the earlier bytes stop matching.
void write_json(json::Writer& writer, const ChallengeSigningPayload& value) {
  writer.begin_object();
  writer.key("protocol");
  writer.unsigned_integer(value.protocol);
  writer.key("challenge_id");
  write_json(writer, *value.challenge_id);
  writer.key("server_nonce");
  write_json(writer, *value.server_nonce);
  writer.key("hello_hash");
  write_json(writer, *value.hello_hash);
  writer.end_object();
}

constexpr auto kServerChallenge = json::record<ServerChallenge>(
    "ServerChallenge", json::field("challenge_id", &ServerChallenge::challenge_id),
    json::field("server_nonce", &ServerChallenge::server_nonce),
    json::field("issued_at_ms", &ServerChallenge::issued_at_ms),
    json::field("expires_at_ms", &ServerChallenge::expires_at_ms));

constexpr auto kChallengeResponse = json::record<ChallengeResponse>(
    "ChallengeResponse", json::field("challenge_id", &ChallengeResponse::challenge_id),
    json::field("server_nonce", &ChallengeResponse::server_nonce),
    json::field("hello_hash", &ChallengeResponse::hello_hash),
    json::field("device_signature", &ChallengeResponse::device_signature));

}  // namespace

bool read_json(json::Reader& reader, ServerChallenge& value) {
  return json::read_record(reader, value, kServerChallenge);
}

void write_json(json::Writer& writer, const ChallengeResponse& value) {
  json::write_record(writer, value, kChallengeResponse);
}

bool read_json(json::Reader& reader, ChallengeResponse& value) {
  return json::read_record(reader, value, kChallengeResponse);
}

std::expected<std::string, DomainError> ChallengeResponse::signing_bytes() const {
  return canonical_json_bytes(ChallengeSigningPayload{
      .challenge_id = &challenge_id, .server_nonce = &server_nonce, .hello_hash = &hello_hash});
}

std::expected<void, DomainError> ChallengeResponse::validate_for(const ServerChallenge& challenge,
                                                                 const StationHello& hello,
                                                                 std::int64_t now_ms) const {
  if (challenge.challenge_id.is_nil()) return fail(DomainError::nil_id("challenge_id"));
  // An empty range is refused too: issued 1000 with expiry 1000 fails, with expiry 1001 it passes.
  if (challenge.issued_at_ms >= challenge.expires_at_ms)
    return fail(DomainError::invalid_time_range("server challenge"));
  // With expiry 5000, a now_ms of 5000 still passes and 5001 fails. This runs before the response
  // is compared, so a late answer with a wrong id is reported as expired.
  if (now_ms > challenge.expires_at_ms)
    return fail(DomainError::challenge_expired(challenge.expires_at_ms));
  if (challenge_id != challenge.challenge_id)
    return fail(DomainError::parent_mismatch("challenge response", "server challenge ID"));
  if (server_nonce != challenge.server_nonce)
    return fail(DomainError::parent_mismatch("challenge response", "server challenge nonce"));
  // The hash is recomputed from the hello the caller passes in. Hashing can itself fail, and that
  // error is returned in place of a mismatch.
  auto hash = hello.canonical_hash();
  if (!hash) return fail(std::move(hash.error()));
  if (*hash != hello_hash) return fail(DomainError::hash_mismatch("Station Hello"));
  return {};
}

}  // namespace tarno::core
