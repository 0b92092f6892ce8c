/*
 * Tests the messages that open a Station's connection: the hello it sends, the server's challenge,
 * the signed response, and the acceptance that follows. Helpers build a valid hello, a challenge
 * and a response that carries the hello's hash; each table case copies or rebuilds them, changes
 * something, and compares the exact error. The canonical bytes matter most, since the hash covers
 * the hello and the signature covers the hash and nonce, so expected texts are written out by
 * hand. Keys come from a fixed seed and times are constants, which keeps hashes and signatures the
 * same on every run.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/crypto/device_key_id.hpp"
#include "core/crypto/ed25519.hpp"
#include "core/crypto/verify_signature.hpp"
#include "core/station_link/challenge.hpp"
#include "core/station_link/frames.hpp"
#include "core/station_link/hello_accepted.hpp"
#include "core/station_link/sensitive_string.hpp"
#include "core/station_link/station_hello.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core {
namespace {

// A credential must never reach a stream or a formatter.
template <class T>
concept Streamable = requires(std::ostream& out, const T& value) {
  // Satisfied when the expression compiles, so the checks below fail the build, not a test run, as
  // soon as a stream operator accepts one of these types.
  out << value;
};
static_assert(!Streamable<SensitiveString>);
// The claim and the hello are covered too, because each can hold a credential and printing the
// outer object would expose it.
static_assert(!Streamable<StationIdentityClaim>);
static_assert(!Streamable<StationHello>);
static_assert(!fmt::is_formattable<SensitiveString>::value);

constexpr std::string_view kHandshakeStation = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
constexpr std::string_view kChallengeText = "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";
constexpr std::int64_t kHandshakeNow = 1'700'000'000'000;

// The fixed seed gives the same key pair on every call, so tests call this freely instead of
// passing a signer around.
Ed25519Signer device() {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(0x42);
  return Ed25519Signer::from_seed(seed);
}

// For text that make accepts: not blank and at most 4096 bytes. Anything else yields no value to
// take.
SensitiveString credential(std::string text) {
  return SensitiveString::make(std::move(text)).value();
}

// The key id is derived from the same key that is put in the hello, so the two agree. A range of 2
// to 2 offers just the one protocol that validation accepts.
StationHello registered_hello() {
  const auto key = device().public_key();
  return StationHello{.supported_protocols = {2, 2},
                      .identity = {StationIdentityClaim::Registered{
                          StationId::from_str(kHandshakeStation).value()}},
                      .app_version = "1.4.0",
                      .platform = "macos",
                      .architecture = "aarch64",
                      .device_key_id = station_device_key_id(key).value(),
                      .device_public_key = key,
                      .capability_digest = ContentHash::digest(std::string_view("[]")),
                      .config_revision = 7};
}

// Differs from registered_hello() in the identity alone, so a difference in hash comes from the
// claim.
StationHello pairing_hello() {
  auto hello = registered_hello();
  hello.identity = {StationIdentityClaim::Pairing{credential("pair-Secret-1")}};
  return hello;
}

ServerChallenge challenge() {
  ChallengeNonce::Bytes nonce{};
  // Each byte equals its index, so a nonce with bytes out of place or cut short wouldn't compare
  // equal.
  for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<std::uint8_t>(i);
  return {Uuid::from_str(kChallengeText).value(), ChallengeNonce(nonce), kHandshakeNow - 1000,
          kHandshakeNow + 60'000};
}

// Takes the hash of the hello as it is at this moment, so the hello must be valid here, and a
// later change to it leaves the response with a stale hash. The signature stays empty for the
// caller to fill in.
ChallengeResponse response_for(const ServerChallenge& c, const StationHello& hello) {
  return {c.challenge_id, c.server_nonce, hello.canonical_hash().value(), {}};
}

// The expected canonical text, with keys in alphabetical order and no spaces; nested objects are
// sorted too, so max comes before min. The identity is pasted in as given, so the caller has to
// sort its keys.
std::string hello_canonical(std::string_view identity) {
  const auto key = device().public_key();
  return R"({"app_version":"1.4.0","architecture":"aarch64","capability_digest":")" +
         ContentHash::digest(std::string_view("[]")).to_hex() +
         R"(","config_revision":7,"device_key_id":")" + station_device_key_id(key)->text() +
         R"(","device_public_key":")" + key.to_base64() + R"(","identity":)" +
         std::string(identity) + R"(,"platform":"macos","supported_protocols":{"max":2,"min":2}})";
}

TEST(StationHello, CanonicalBytesAndHash) {
  const std::string registered = hello_canonical(R"({"kind":"registered","station_id":")" +
                                                 std::string(kHandshakeStation) + "\"}");
  EXPECT_EQ(canonical_json_bytes(registered_hello()).value(), registered);
  // Hashing the handwritten text ties canonical_hash to exactly these bytes.
  EXPECT_EQ(registered_hello().canonical_hash().value(), ContentHash::digest(registered));

  // The credential enters the hash as plain text.
  const std::string pairing =
      hello_canonical(R"({"kind":"pairing","pairing_credential":"pair-Secret-1"})");
  EXPECT_EQ(pairing_hello().canonical_hash().value(), ContentHash::digest(pairing));

  // The wire form keeps declaration order, the claim's kind first.
  const auto text = json::to_text(registered_hello()).value();
  // Here min precedes max and supported_protocols comes first, unlike in the canonical text, so
  // the wire text can't stand in for the bytes that are hashed.
  EXPECT_TRUE(text.starts_with(
      R"({"supported_protocols":{"min":2,"max":2},"identity":{"kind":"registered","station_id":")"))
      << text;
  EXPECT_TRUE(text.ends_with(R"(","config_revision":7})")) << text;
}

// Cases with two faults fix the order: the identity is checked before app_version, and platform
// before config_revision.
TEST(StationHello, ValidateInOrder) {
  using Change = std::function<void(StationHello&)>;
  auto text_of = [](std::size_t n) { return std::string(n, 'v'); };
  struct Case {
    Change change;
    std::string error;  // empty when valid
  };
  const std::vector<Case> cases = {
      {[](auto&) {}, ""},
      {[](auto& h) {
         // A range passes when it contains protocol 2, so 1 to 3 is accepted although its ends are
         // other versions.
         h.supported_protocols = {1, 3};
       },
       ""},
      {[](auto& h) {
         // A lower end of 0 is refused even though the range contains 2.
         h.supported_protocols = {0, 5};
       },
       "protocol range must expire after it is issued"},
      {[](auto& h) {
         h.supported_protocols = {5, 3};
       },
       "protocol range must expire after it is issued"},
      {[](auto& h) {
         h.supported_protocols = {1, 1};
       },
       "unsupported Station protocol schema version 1; expected 2"},
      {[](auto& h) {
         // The error names the upper end of the range: 3 to 4 reports version 4.
         h.supported_protocols = {3, 4};
       },
       "unsupported Station protocol schema version 4; expected 2"},
      {[](auto& h) {
         h.identity = {StationIdentityClaim::Registered{}};
         h.app_version = "";
       },
       "station_id must not be a nil UUID"},
      {[](auto& h) {
         // A credential has its own limit of 4096 bytes, not the 64 bytes of the other text
         // fields. Length is counted on the text as given: 62 letters and 3 spaces make 65 bytes
         // and are refused, whereas text made of blanks alone counts as empty.
         h.identity = {StationIdentityClaim::Pairing{credential(std::string(4096, 'c'))}};
       },
       ""},
      {[&](auto& h) { h.app_version = text_of(64); }, ""},
      {[&](auto& h) { h.app_version = text_of(65); },
       "app_version exceeds the maximum length of 64 bytes"},
      {[&](auto& h) { h.app_version = text_of(62) + "   "; },
       "app_version exceeds the maximum length of 64 bytes"},
      {[](auto& h) { h.app_version = " \t "; }, "app_version must not be empty"},
      {[&](auto& h) {
         h.platform = text_of(65);
         h.config_revision = 0;
       },
       "platform exceeds the maximum length of 64 bytes"},
      {[](auto& h) { h.architecture = ""; }, "architecture must not be empty"},
      {[](auto& h) { h.config_revision = 0; }, "config_revision must not be a nil UUID"},
  };
  for (const auto& [change, error] : cases) {
    SCOPED_TRACE(error);
    auto hello = registered_hello();
    change(hello);
    const auto valid = hello.validate();
    // canonical_hash must refuse whatever validate refuses, and with the same error, so an invalid
    // hello never gets a hash.
    const auto hash = hello.canonical_hash();
    if (error.empty()) {
      EXPECT_TRUE(valid) << valid.error();
      EXPECT_TRUE(hash);
    } else {
      ASSERT_FALSE(valid);
      EXPECT_EQ(valid.error().message(), error);
      ASSERT_FALSE(hash);
      EXPECT_EQ(hash.error(), valid.error());
    }
  }
}

TEST(SensitiveString, MakeTakesTheTextOverAndChecksIt) {
  std::string text = "pairing-code";
  const auto made = SensitiveString::make(std::move(text));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->reveal(), "pairing-code");
  EXPECT_TRUE(text.empty());  // the caller's buffer was wiped, not left behind

  struct Case {
    std::string text;
    std::string error;
  };
  // The limit is inclusive: 4096 bytes pass and 4097 don't. Whitespace alone is treated like no
  // text at all.
  const std::vector<Case> cases = {
      {std::string(4096, 'k'), ""},
      {std::string(4097, 'k'), "sensitive_credential exceeds the maximum length of 4096 bytes"},
      {" \n\t", "sensitive_credential must not be empty"},
      {"", "sensitive_credential must not be empty"},
  };
  // Taken by value because make empties its argument and the table is const.
  for (auto [input, error] : cases) {
    SCOPED_TRACE(error);
    auto result = SensitiveString::make(std::move(input));
    // The caller's text is emptied even when make refuses it, so a rejected credential doesn't
    // linger there.
    EXPECT_TRUE(input.empty());
    if (error.empty())
      EXPECT_TRUE(result);
    else
      EXPECT_EQ(result.error().message(), error);
  }
}

// make already refuses blank text, so an empty credential inside a hello comes from moving it out.
// validate then names the field pairing_credential, while make's own errors say
// sensitive_credential.
TEST(SensitiveString, HelloReportsAnEmptiedCredentialUnderItsOwnLabel) {
  auto hello = pairing_hello();
  // A reference into the hello, so the move below empties the credential that validate will look
  // at.
  auto& pairing = std::get<StationIdentityClaim::Pairing>(hello.identity.value);
  const SensitiveString taken = std::move(pairing.pairing_credential);
  EXPECT_EQ(taken.reveal(), "pair-Secret-1");
  EXPECT_EQ(pairing.pairing_credential.reveal(), "");
  EXPECT_EQ(hello.validate().error(), DomainError::empty_field("pairing_credential"));
}

TEST(ChallengeResponse, SigningBytesAndSignature) {
  const auto hello = registered_hello();
  const auto c = challenge();
  auto response = response_for(c, hello);
  // Again keys in alphabetical order. The protocol is part of the signed text although
  // response_for doesn't set it, so the response supplies the 2 itself.
  const std::string expected =
      R"({"challenge_id":")" + std::string(kChallengeText) + R"(","hello_hash":")" +
      ContentHash::digest(hello_canonical(R"({"kind":"registered","station_id":")" +
                                          std::string(kHandshakeStation) + "\"}"))
          .to_hex() +
      R"(","protocol":2,"server_nonce":")" + c.server_nonce.to_base64() + R"("})";
  const auto bytes = response.signing_bytes().value();
  EXPECT_EQ(bytes, expected);

  // The device key signs exactly these bytes; the signature is not part of them.
  response.device_signature = device().sign_detached(hello.device_key_id, bytes);
  // Unchanged after the signature is stored; if the signature were among the signed bytes, it
  // could not be checked against them.
  EXPECT_EQ(response.signing_bytes().value(), expected);
  const SigningKeyMetadata trusted{hello.device_key_id, SignatureAlgorithm::Ed25519,
                                   hello.device_public_key};
  EXPECT_TRUE(verify_detached_signature(trusted, response.device_signature, bytes));
  // Only the nonce differs, and the signature no longer fits, so a response signed for one
  // challenge doesn't pass for another.
  auto other = response;
  other.server_nonce = ChallengeNonce();
  EXPECT_EQ(
      verify_detached_signature(trusted, response.device_signature, other.signing_bytes().value())
          .error(),
      DomainError::invalid_signature());

  const auto text = json::to_text(response).value();
  // On the wire the nonce comes before the hello hash, the reverse of the signed text.
  EXPECT_TRUE(text.starts_with(R"({"challenge_id":")" + std::string(kChallengeText) +
                               R"(","server_nonce":")" + c.server_nonce.to_base64() +
                               R"(","hello_hash":")"))
      << text;
}

// The order is the challenge's own content, then its id, the nonce, and last the hello, which is
// validated before its hash is compared. As with grants, the expiry instant itself is still
// accepted and one millisecond more is not.
TEST(ChallengeResponse, ValidateForInOrder) {
  using Change =
      std::function<void(ChallengeResponse&, ServerChallenge&, StationHello&, std::int64_t&)>;
  struct Case {
    Change change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {[](auto&, auto&, auto&, auto&) {}, ""},
      {[](auto&, auto& c, auto&, auto& now) { now = c.expires_at_ms; }, ""},
      // The issue time is not compared with the clock.
      {[](auto&, auto& c, auto&, auto& now) { now = c.issued_at_ms - 10'000; }, ""},
      {[](auto&, auto& c, auto&, auto& now) { now = c.expires_at_ms + 1; },
       "handshake challenge expired at 1700000060000"},
      {[](auto& r, auto& c, auto&, auto&) {
         // Both ids are nil and therefore equal, so this shows that a nil id is refused before the
         // two are compared.
         c.challenge_id = Uuid();
         r.challenge_id = Uuid();
       },
       "challenge_id must not be a nil UUID"},
      {[](auto&, auto& c, auto&, auto&) { c.issued_at_ms = c.expires_at_ms; },
       "server challenge must expire after it is issued"},
      {[](auto&, auto& c, auto&, auto& now) {
         // The time is also past the expiry, yet the faulty pair of instants is what gets
         // reported.
         c.issued_at_ms = c.expires_at_ms + 5;
         now = c.expires_at_ms + 10;
       },
       "server challenge must expire after it is issued"},
      {[](auto& r, auto&, auto&, auto&) {
         r.challenge_id = Uuid::new_v4();
         r.server_nonce = ChallengeNonce();
       },
       "challenge response belongs to a different server challenge ID"},
      {[](auto& r, auto&, auto& h, auto&) {
         // Flipping one bit in byte 31 shows that the comparison reaches that far. The hello is
         // altered as well, so the nonce must be checked before the hash.
         auto bytes = r.server_nonce.bytes();
         bytes[31] ^= 1;
         r.server_nonce = ChallengeNonce(bytes);
         h.platform = "linux";
       },
       "challenge response belongs to a different server challenge nonce"},
      {[](auto&, auto&, auto& h, auto&) { h.platform = "linux"; },
       "Station Hello hash does not match its canonical content"},
      {[](auto&, auto&, auto& h, auto&) { h.config_revision = 0; },
       "config_revision must not be a nil UUID"},
  };
  for (const auto& [change, error] : cases) {
    SCOPED_TRACE(error);
    auto hello = registered_hello();
    auto c = challenge();
    // Built before the change runs, so a case that alters the hello leaves the response with the
    // old hash. Changing platform gives a hash mismatch; setting config_revision to 0 makes the
    // hello itself invalid, and that is reported instead.
    auto response = response_for(c, hello);
    std::int64_t now = kHandshakeNow;
    change(response, c, hello, now);
    const auto valid = response.validate_for(c, hello, now);
    if (error.empty())
      EXPECT_TRUE(valid) << valid.error();
    else
      EXPECT_EQ(valid.error().message(), error);
  }
}

// The service's side reads the Station's handshake frames back as they were written; any other
// message, and a credential make would refuse, fail the read.
TEST(HandshakeFrames, ReadBackAsWrittenAndNothingElse) {
  // Every frame gets a fresh random id, so the loop compares with the id of the frame it wrote,
  // not with a constant.
  const auto frame_of = [](StationUpMsgV2 message, std::uint64_t generation) {
    return WireEnvelope<StationUpMsgV2>{2, Uuid::new_v4(), generation, std::move(message)};
  };
  const auto c = challenge();
  auto response = response_for(c, registered_hello());
  response.device_signature =
      device().sign_detached(registered_hello().device_key_id, response.signing_bytes().value());
  // Both kinds of hello are included, so the pairing credential also has to survive being written
  // and read.
  const StationUpMsgV2 messages[] = {Box<StationHello>(registered_hello()),
                                     Box<StationHello>(pairing_hello()), response};
  for (const auto& message : messages) {
    const auto written = frame_of(message, 7);
    const auto read = read_handshake_frame(write_up_frame(written).value());
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->message_id, written.message_id);
    EXPECT_EQ(read->connection_generation, 7u);
    // The written message decides which alternative to expect; the one message that isn't a hello
    // is the response.
    if (const auto* hello = std::get_if<Box<StationHello>>(&written.message))
      EXPECT_EQ(std::get<Box<StationHello>>(read->message), *hello);
    else
      EXPECT_EQ(std::get<ChallengeResponse>(read->message), response);
  }

  const auto heartbeat = write_up_frame(frame_of(Heartbeat{}, 7)).value();
  EXPECT_EQ(read_handshake_frame(heartbeat).error().message,
            "unknown variant `heartbeat`, expected `hello` or `challenge_response`");
  auto blank = json::to_text(registered_hello()).value();
  // Replaces everything from the identity to the end of the text, so the later members are gone
  // too. The error is still about the credential, because reading stops at the blank value before
  // missing members are noticed.
  blank.replace(blank.find(R"({"kind":"registered")"), std::string::npos,
                R"({"kind":"pairing","pairing_credential":" "}})");
  EXPECT_EQ(json::from_text<StationHello>(blank).error().message,
            "sensitive_credential must not be empty");
}

// overrides is appended after the last member, just before the closing brace, so text passed here
// has to begin with a comma.
std::string accepted_text(std::string_view overrides = "") {
  const auto key = device().public_key();
  return R"({"negotiated_protocol":2,"station_id":")" + std::string(kHandshakeStation) +
         R"(","credential_result":"paired","cloud_signing_key":{"key_id":"cloud-1","algorithm":"ed25519","public_key":")" +
         key.to_base64() +
         R"("},"policy_revision":3,"chamber_revision":4,"heartbeat_interval_ms":30000,"minimum_app_version":"1.2.0")" +
         std::string(overrides) + "}";
}

TEST(HelloAccepted, ReadAndValidate) {
  const auto accepted = json::from_text<HelloAccepted>(accepted_text()).value();
  EXPECT_EQ(accepted.credential_result, CredentialResult::Paired);
  EXPECT_EQ(accepted.cloud_signing_key.key_id.text(), "cloud-1");
  EXPECT_EQ(accepted.cloud_signing_key.public_key, device().public_key());
  EXPECT_EQ(accepted.heartbeat_interval_ms, 30'000u);
  EXPECT_TRUE(accepted.validate());

  using Change = std::function<void(HelloAccepted&)>;
  struct Case {
    Change change;
    std::string error;
  };
  // Most cases also break the field that is checked next, which fixes the order: protocol, station
  // id, the policy and chamber revisions, heartbeat interval, app version, then the signing key.
  // Zero in a revision or in the interval counts as unset and is reported with the wording used
  // for nil ids.
  const std::vector<Case> cases = {
      {[](auto& a) {
         a.negotiated_protocol = 1;
         a.station_id = StationId();
       },
       "unsupported negotiated Station protocol schema version 1; expected 2"},
      {[](auto& a) {
         a.station_id = StationId();
         a.policy_revision = 0;
       },
       "station_id must not be a nil UUID"},
      {[](auto& a) {
         a.policy_revision = 0;
         a.chamber_revision = 0;
       },
       "policy_revision must not be a nil UUID"},
      {[](auto& a) {
         a.chamber_revision = 0;
         a.heartbeat_interval_ms = 0;
       },
       "chamber_revision must not be a nil UUID"},
      {[](auto& a) {
         a.heartbeat_interval_ms = 0;
         a.minimum_app_version = "";
       },
       "heartbeat_interval_ms must not be a nil UUID"},
      {[](auto& a) { a.minimum_app_version = ""; }, "minimum_app_version must not be empty"},
      {[](auto& a) {
         a.minimum_app_version = std::string(65, '1');
         a.cloud_signing_key.public_key = Ed25519PublicKey();
       },
       "minimum_app_version exceeds the maximum length of 64 bytes"},
      // A service key of small order (here y = 0) would verify forged down messages.
      {[](auto& a) { a.cloud_signing_key.public_key = Ed25519PublicKey(); },
       "invalid Ed25519 public key encoding"},
  };
  for (const auto& [change, error] : cases) {
    SCOPED_TRACE(error);
    // Each case changes its own copy, so accepted stays valid for the next one.
    auto copy = accepted;
    change(copy);
    const auto valid = copy.validate();
    ASSERT_FALSE(valid);
    EXPECT_EQ(valid.error().message(), error);
  }
}

TEST(HelloAccepted, ReadFailures) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The first row, with an unknown nested member, is the one that must read. Faults in a value are
  // reported before missing members, so "Paired" with a capital is refused as an unknown variant
  // although the other fields are absent. With just the protocol given, station_id is the first
  // field found missing.
  const std::vector<Case> cases = {
      {accepted_text(R"(,"extra":[1,{"a":2}])"), ""},
      {R"(["2"])", "invalid type: string \"2\", expected u16"},
      {R"({"credential_result":"Paired"})",
       "unknown variant `Paired`, expected one of `accepted`, `paired`, `rotated`"},
      {R"({"negotiated_protocol":2})", "missing field `station_id`"},
      {R"({"negotiated_protocol":2,"negotiated_protocol":2})",
       "duplicate field `negotiated_protocol`"},
      {R"({"negotiated_protocol":70000})", "invalid value: integer `70000`, expected u16"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    const auto read = json::from_text<HelloAccepted>(text);
    if (error.empty())
      EXPECT_TRUE(read) << read.error().text();
    else
      EXPECT_EQ(read.error().message, error);
  }
}

TEST(ServerChallenge, ReadsAnyOrderAndArrayFormAndRefusesABadNonce) {
  const auto c = challenge();
  const auto nonce = c.server_nonce.to_base64();
  // The members are deliberately out of order; the array below has no names and must keep the
  // order id, nonce, issue time, expiry.
  const auto object = json::from_text<ServerChallenge>(
      R"({"expires_at_ms":1700000060000,"server_nonce":")" + nonce + R"(","challenge_id":")" +
      std::string(kChallengeText) + R"(","issued_at_ms":1699999999000})");
  ASSERT_TRUE(object) << object.error().text();
  EXPECT_EQ(*object, c);
  const auto array =
      json::from_text<ServerChallenge>(R"([")" + std::string(kChallengeText) + R"(",")" + nonce +
                                       R"(",1699999999000,1700000060000])");
  ASSERT_TRUE(array) << array.error().text();
  EXPECT_EQ(*array, c);

  // Cut to 40 base64 characters, which carry 30 bytes, the nonce is too short. The other members
  // are well formed, so the nonce is what makes the read fail.
  const auto short_nonce = json::from_text<ServerChallenge>(
      R"({"challenge_id":")" + std::string(kChallengeText) + R"(","server_nonce":")" +
      nonce.substr(0, 40) + R"(","issued_at_ms":1,"expires_at_ms":2})");
  ASSERT_FALSE(short_nonce);
  EXPECT_EQ(short_nonce.error().message, "invalid challenge nonce encoding");
}

}  // namespace
}  // namespace tarno::core
