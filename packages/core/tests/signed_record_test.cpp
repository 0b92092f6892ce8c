/*
 * Exercises the signed record templates with small records made for the purpose. A
 * SignedRecordSpec tells the shared functions which members hold the body, hash and signature,
 * which separator goes into the signed bytes and which rule the body must pass. Signing validates
 * the body, hashes its canonical JSON, builds a canonical payload from separator, body and hash,
 * and signs that. Reading repeats the body and hash checks but leaves the signature to
 * verify_record_signature, so a record that reads well may still fail verification.
 */
#include "core/crypto/signed_record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/domain/text.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

// Records of the test live in a named namespace: their readers and writers are found by
// argument-dependent lookup and partly unused.
namespace tarno::core::signed_record_test {

// A body with a rule of its own, signed under a domain tag.
struct Note {
  std::string text;
  // Zero is what validate_note refuses, so a Note left at its default count cannot be signed.
  std::uint32_t count = 0;
  bool operator==(const Note&) const = default;
};
TARNO_JSON_DECLARE(Note);
// This order is the one to_text writes and the one array input must follow. Canonical bytes sort
// their keys instead, so changing the order here alters the plain text but not the hash.
constexpr auto kNote = json::record<Note>("Note", json::field("text", &Note::text),
                                          json::field("count", &Note::count));
TARNO_JSON_RECORD(Note, kNote)

std::expected<void, DomainError> validate_note(const Note& note) {
  // Checked before the text, so a note that breaks both rules reports the count. The error is the
  // nil id one, which is why the tests expect "count must not be a nil UUID".
  if (note.count == 0) return std::unexpected(DomainError::nil_id("count"));
  return validate_text("text", note.text, 64);
}

// Equality covers the hash and signature too, so comparing two records in the tests also compares
// what signing produced.
struct SignedNote {
  Note note;
  ContentHash note_hash;
  DetachedSignature author_signature;
  bool operator==(const SignedNote&) const = default;
};
TARNO_JSON_DECLARE(SignedNote);

// The strings are the JSON keys of the record and, with no payload keys given, also the keys
// inside the signed payload. `name` appears in reader errors, while `hash_label` begins the
// mismatch text, as in "note hash does not match its canonical content".
constexpr SignedRecordSpec<SignedNote, Note> kSignedNote{
    .name = "SignedNoteWire",
    .hash_label = "note",
    .separator = SigningSeparator::domain("tarno.test.note.v1"),
    .body = {"note", &SignedNote::note},
    .hash = {"note_hash", &SignedNote::note_hash},
    .signature = {"author_signature", &SignedNote::author_signature},
    .validate = &validate_note};
TARNO_SIGNED_RECORD(SignedNote, kSignedNote)

// The same record under the protocol separator and generic payload names.
constexpr SignedRecordSpec<SignedNote, Note> kProtocolNote{
    .name = "SignedNoteWire",
    .hash_label = "note",
    .separator = SigningSeparator::protocol(),
    .body = {"note", &SignedNote::note},
    .hash = {"note_hash", &SignedNote::note_hash},
    .signature = {"author_signature", &SignedNote::author_signature},
    .validate = &validate_note,
    .payload_body_key = "content",
    .payload_hash_key = "content_hash"};

// The same record with a reader text of its own for a wrong hash.
struct PlainNote {
  Note note;
  ContentHash note_hash;
  DetachedSignature author_signature;
};
TARNO_JSON_DECLARE(PlainNote);
constexpr SignedRecordSpec<PlainNote, Note> kPlainNote{
    .name = "PlainNoteWire",
    .hash_label = "note",
    .separator = SigningSeparator::domain("tarno.test.note.v1"),
    .body = {"note", &PlainNote::note},
    .hash = {"note_hash", &PlainNote::note_hash},
    .signature = {"author_signature", &PlainNote::author_signature},
    .validate = &validate_note,
    .read_hash_mismatch = "note hash is wrong"};
TARNO_SIGNED_RECORD(PlainNote, kPlainNote)

// A body whose hash covers only a part of it, as the action's hash covers its intent.
struct Grant {
  // The only part covered by both the hash and the signature.
  Note intent;
  // Covered by the signature alone, so adding an approval leaves intent_hash correct.
  std::vector<std::string> approvals;
  bool operator==(const Grant&) const = default;
};
TARNO_JSON_DECLARE(Grant);
constexpr auto kGrant = json::record<Grant>("Grant", json::field("intent", &Grant::intent),
                                            json::field("approvals", &Grant::approvals));
TARNO_JSON_RECORD(Grant, kGrant)

struct SignedGrant {
  Grant grant;
  // Hash of grant.intent, not of the whole grant.
  ContentHash intent_hash;
  DetachedSignature cloud_signature;
};
// Two hooks differ from the plain case: `validate` looks only at the intent, and `hash_of`
// replaces the default hash of the whole body. The signed payload still carries the full grant.
// SignedGrant gets no JSON reader or writer here, so the tests use it only through the spec
// functions.
constexpr SignedRecordSpec<SignedGrant, Grant> kSignedGrant{
    .name = "SignedGrantWire",
    .hash_label = "grant",
    .separator = SigningSeparator::protocol(),
    .body = {"grant", &SignedGrant::grant},
    .hash = {"intent_hash", &SignedGrant::intent_hash},
    .signature = {"cloud_signature", &SignedGrant::cloud_signature},
    .validate = [](const Grant& g) { return validate_note(g.intent); },
    .hash_of = [](const Grant& g) { return ContentHash::of_canonical(g.intent); }};

}  // namespace tarno::core::signed_record_test

namespace tarno::core::signed_record_test {
namespace {

// Built on first use and then shared, so callers may keep the reference for the whole run.
const KeyId& author() {
  static const KeyId id = KeyId::from_text("author-1").value();
  return id;
}

// The seed is fixed, so separate calls give the same key pair. That is what lets a record signed
// by one signer() verify against the public key taken from another.
Ed25519Signer signer() {
  std::array<std::uint8_t, 32> seed{};
  seed[0] = 7;
  return Ed25519Signer::from_seed(seed);
}

// Pairs the public key with the same key id that the tests sign under; verification needs both to
// match.
SigningKeyMetadata trusted_author() {
  return SigningKeyMetadata{author(), SignatureAlgorithm::Ed25519, signer().public_key()};
}

const Note kHi{"hi", 3};
// Canonical form of kHi: sorted keys and no spaces, so `count` precedes `text` although kNote
// lists them the other way round. Change it together with kHi, as the expected hashes are digests
// of this text.
constexpr std::string_view kHiCanonical = R"({"count":3,"text":"hi"})";

// Payload keys are sorted too, so the separator's place depends on its neighbours: `domain` comes
// before `note` and `note_hash`, but `protocol` comes after `content` and `content_hash`.
TEST(SignedRecord, SigningBytesAreTheCanonicalPayload) {
  const auto hash = ContentHash::digest(kHiCanonical).to_hex();
  const std::string domain_bytes = R"({"domain":"tarno.test.note.v1","note":)" +
                                   std::string(kHiCanonical) + R"(,"note_hash":")" + hash + R"("})";
  EXPECT_EQ(signing_bytes_for(kSignedNote, kHi).value(), domain_bytes);
  const std::string protocol_bytes = R"({"content":)" + std::string(kHiCanonical) +
                                     R"(,"content_hash":")" + hash + R"(","protocol":2})";
  EXPECT_EQ(signing_bytes_for(kProtocolNote, kHi).value(), protocol_bytes);

  // The same bytes as the canonical form of the payload built as a generic value.
  const auto payload =
      json::parse(R"({"note_hash":")" + hash +
                  R"(","note":{"text":"hi","count":3},"domain":"tarno.test.note.v1"})");
  // The input keys are deliberately out of order at both levels; equal bytes show that the typed
  // path and the generic path sort alike.
  EXPECT_EQ(canonical_json_bytes(payload.value()).value(), domain_bytes);
}

TEST(SignedRecord, SignVerifyAndJsonRoundTrip) {
  const auto record = sign_record(kSignedNote, kHi, signer(), author()).value();
  EXPECT_EQ(record.note, kHi);
  EXPECT_EQ(record.note_hash, ContentHash::digest(kHiCanonical));
  EXPECT_EQ(record.author_signature.key_id, author());
  EXPECT_TRUE(verify_record_signature(kSignedNote, record, trusted_author()));

  const auto text = json::to_text(record).value();
  // Plain output keeps the declared order, `text` before `count`, unlike the signed bytes.
  // Verification after reading still works because the payload is rebuilt from the values, not
  // taken from the received text.
  EXPECT_TRUE(text.starts_with(R"({"note":{"text":"hi","count":3},"note_hash":")")) << text;
  const auto back = json::from_text<SignedNote>(text).value();
  EXPECT_EQ(back, record);
  EXPECT_TRUE(verify_record_signature(kSignedNote, back, trusted_author()));
}

TEST(SignedRecord, HolderFlowMatchesSignRecord) {
  // The order a key holder follows: bytes for the body, sign them, assemble.
  const auto bytes = signing_bytes_for(kSignedNote, kHi).value();
  // Ed25519 signatures are deterministic, so signing the same bytes with the same key gives the
  // same signature. The whole-record comparison below depends on that.
  const auto signature = signer().sign_detached(author(), bytes);
  const auto record = make_signed_record(kSignedNote, kHi, signature).value();
  EXPECT_EQ(record, sign_record(kSignedNote, kHi, signer(), author()).value());
  EXPECT_EQ(signing_bytes(kSignedNote, record).value(), bytes);
  // Assembling does not look at the signature.
  EXPECT_TRUE(make_signed_record(kSignedNote, kHi, signer().sign_detached(author(), "other")));
}

TEST(SignedRecord, InvalidBodyMakesNoRecord) {
  // One case for each way validate_note can fail; 65 characters is one more than the limit of 64.
  const struct {
    Note note;
    DomainError error;
  } cases[] = {{Note{"hi", 0}, DomainError::nil_id("count")},
               {Note{" \t", 1}, DomainError::empty_field("text")},
               {Note{std::string(65, 'x'), 1}, DomainError::field_too_long("text", 64)}};
  for (const auto& [note, error] : cases) {
    SCOPED_TRACE(error.message());
    EXPECT_EQ(signing_bytes_for(kSignedNote, note).error(), error);
    // The default signature plays no part: the body's rule decides the result first.
    EXPECT_EQ(make_signed_record(kSignedNote, note, DetachedSignature{}).error(), error);
    EXPECT_EQ(sign_record(kSignedNote, note, signer(), author()).error(), error);
  }
}

TEST(SignedRecord, ReadingChecksBodyAndHashButNotTheSignature) {
  const auto record = sign_record(kSignedNote, kHi, signer(), author()).value();
  const auto hash = record.note_hash.to_hex();
  const auto sig = json::to_text(record.author_signature).value();
  // A well-formed signature by the right key and key id, but over different bytes, so only
  // verification can tell it from the real one.
  const auto other_sig = json::to_text(signer().sign_detached(author(), "other bytes")).value();
  std::string upper_hash = hash;
  // The cast to unsigned char is needed because std::toupper has undefined behaviour for negative
  // values other than EOF.
  for (char& c : upper_hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    std::string text;
    std::string error;  // empty when it reads
  };
  // The reader takes keys in any order, skips unknown ones, accepts the array form and reads a
  // hash in upper-case hex. The body's rule runs before the hash comparison: with count 0 the
  // stored hash is wrong as well, yet the count error is reported. The third case is used again by
  // index below, so its position matters.
  const std::vector<Case> cases = {
      {R"({"author_signature":)" + sig + R"(,"note_hash":")" + hash +
           R"(","note":{"count":3,"text":"hi"},"x":0})",
       ""},
      {R"([{"text":"hi","count":3},")" + upper_hash + R"(",)" + sig + "]", ""},
      {R"({"note":{"text":"hi","count":3},"note_hash":")" + hash + R"(","author_signature":)" +
           other_sig + "}",
       ""},
      {R"({"note":{"text":"ho","count":3},"note_hash":")" + hash + R"(","author_signature":)" +
           sig + "}",
       "note hash does not match its canonical content"},
      {R"({"note":{"text":"hi","count":0},"note_hash":")" + hash + R"(","author_signature":)" +
           sig + "}",
       "count must not be a nil UUID"},
      {R"({"note":{"text":"hi","count":3},"author_signature":)" + sig + "}",
       "missing field `note_hash`"},
      {R"([{"text":"hi","count":3},")" + hash + R"("])",
       "invalid length 2, expected struct SignedNoteWire with 3 elements"},
      {R"("note")", "invalid type: string \"note\", expected struct SignedNoteWire"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    const auto read = json::from_text<SignedNote>(text);
    // An empty string marks a case that must read, and such cases all hold the same note, kHi.
    if (error.empty()) {
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(read->note, kHi);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, error);
    }
  }
  // The record with another signature read, but its signature does not verify.
  const auto forged = json::from_text<SignedNote>(cases[2].text).value();
  // Body and hash agree here, so the failure comes from the signature alone.
  EXPECT_EQ(verify_record_signature(kSignedNote, forged, trusted_author()).error(),
            DomainError::invalid_signature());
}

TEST(SignedRecord, ReaderMayNameAWrongHashItsOwnWay) {
  const auto record = sign_record(kSignedNote, kHi, signer(), author()).value();
  const auto sig = json::to_text(record.author_signature).value();
  // Lets the note and hash vary independently. The signature stays that of kHi throughout, which
  // does not matter because reading never verifies it.
  const auto text_with = [&](std::string_view note, const ContentHash& hash) {
    return R"({"note":)" + std::string(note) + R"(,"note_hash":")" + hash.to_hex() +
           R"(","author_signature":)" + sig + "}";
  };
  EXPECT_EQ(json::from_text<PlainNote>(text_with(R"({"text":"ho","count":3})", record.note_hash))
                .error()
                .message,
            "note hash is wrong");
  // A body that fails its rule still reports the rule's error.
  EXPECT_EQ(json::from_text<PlainNote>(text_with(R"({"text":"hi","count":0})", record.note_hash))
                .error()
                .message,
            "count must not be a nil UUID");
  EXPECT_TRUE(
      json::from_text<PlainNote>(text_with(R"({"text":"hi","count":3})", record.note_hash)));
  // verify_integrity keeps the DomainError.
  PlainNote stale{kHi, ContentHash(), record.author_signature};
  // read_hash_mismatch changes only the JSON reader's text; a direct integrity check still returns
  // the typed error with the `note` label.
  EXPECT_EQ(verify_integrity(kPlainNote, stale).error(), DomainError::hash_mismatch("note"));
}

TEST(SignedRecord, SignatureChecks) {
  const auto record = sign_record(kSignedNote, kHi, signer(), author()).value();
  // Another separator gives other bytes.
  EXPECT_EQ(verify_record_signature(kProtocolNote, record, trusted_author()).error(),
            DomainError::invalid_signature());
  // The body changed after signing (and the hash with it).
  auto edited = record;
  // With the hash recomputed, the integrity check passes for count 4, which leaves the old
  // signature, made over count 3, as the only thing that can fail.
  edited.note.count = 4;
  edited.note_hash = ContentHash::of_canonical(edited.note).value();
  EXPECT_TRUE(verify_integrity(kSignedNote, edited));
  EXPECT_EQ(verify_record_signature(kSignedNote, edited, trusted_author()).error(),
            DomainError::invalid_signature());
  // Another key id is refused before any cryptography.
  auto other_key = trusted_author();
  // Only the id changes and the public key stays right, so the error must come from comparing ids.
  // It is a separate error from an invalid signature.
  other_key.key_id = KeyId::from_text("author-2").value();
  EXPECT_EQ(verify_record_signature(kSignedNote, record, other_key).error(),
            DomainError::signature_key_mismatch());
  // A stored hash that differs from the body's.
  auto stale = record;
  // A default ContentHash stands for any value other than the digest of kHi.
  stale.note_hash = ContentHash();
  EXPECT_EQ(verify_integrity(kSignedNote, stale).error(), DomainError::hash_mismatch("note"));
}

TEST(SignedRecord, HashMayCoverLessThanTheSignature) {
  const Grant grant{kHi, {"gate-1"}};
  const auto record = sign_record(kSignedGrant, grant, signer(), author()).value();
  // The same digest that a lone SignedNote of kHi would carry: the approvals leave no trace in it.
  EXPECT_EQ(record.intent_hash, ContentHash::digest(kHiCanonical));
  EXPECT_TRUE(verify_integrity(kSignedGrant, record));
  EXPECT_TRUE(verify_record_signature(kSignedGrant, record, trusted_author()));
  // Sorting applies inside the grant as well, so `approvals` precedes `intent`. The payload holds
  // the complete grant, which is how the approvals come under the signature.
  EXPECT_EQ(
      signing_bytes(kSignedGrant, record).value(),
      R"({"grant":{"approvals":["gate-1"],"intent":{"count":3,"text":"hi"}},"intent_hash":")" +
          record.intent_hash.to_hex() + R"(","protocol":2})");

  // Another approval leaves the hash right but breaks the signature.
  auto widened = record;
  // The integrity check alone cannot notice this change, so code that relies on the approvals must
  // verify the signature as well.
  widened.grant.approvals.push_back("gate-2");
  EXPECT_TRUE(verify_integrity(kSignedGrant, widened));
  EXPECT_EQ(verify_record_signature(kSignedGrant, widened, trusted_author()).error(),
            DomainError::invalid_signature());
}

}  // namespace
}  // namespace tarno::core::signed_record_test
