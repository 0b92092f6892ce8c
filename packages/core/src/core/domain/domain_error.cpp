/*
 * Builds domain errors and turns them into text. A static factory copies its arguments into one
 * alternative of a variant; message() then visits that variant with Message for a readable
 * sentence, while debug() joins the kind's name to the fields written by DebugBody. Debug text is
 * escaped by debug_quoted, which decodes UTF-8 itself. A new kind has to be added to the name
 * table and to both visitors: the table is matched by position, the visitors by type.
 */
#include "core/domain/domain_error.hpp"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <ostream>

namespace tarno::core {
namespace {

using E = DomainError;

// Stops the build when an alternative is added or removed without changing kDomainErrorKindCount.
// It checks the count only, not the order.
static_assert(std::variant_size_v<E::Variant> == kDomainErrorKindCount);

// Indexed by the numeric value of DomainErrorKind, so the entries must follow its order. Swapping
// two would still compile and make to_string and debug() report the wrong kind; leaving one out
// would shift the later names and leave an empty one at the end.
constexpr std::array<std::string_view, kDomainErrorKindCount> kKindNames = {
    "UnsupportedSchema",
    "NilId",
    "EmptyField",
    "FieldTooLong",
    "ResourceLimitExceeded",
    "InvalidTransition",
    "InvalidContractRevision",
    "InvalidJournalSequence",
    "HashMismatch",
    "InvalidTimeRange",
    "GateBindingMismatch",
    "GateExpired",
    "ActionExpired",
    "ActionIssuedInFuture",
    "RecoveryCommandExpired",
    "RecoveryCommandIssuedInFuture",
    "CustodyOfferExpired",
    "CustodyEpochMismatch",
    "ChallengeExpired",
    "GateNotApproved",
    "GateScopeNotAllowed",
    "WrongApprover",
    "IncompleteEnvironment",
    "ParentMismatch",
    "Duplicate",
    "InvalidSemanticVersion",
    "Serialization",
    "InvalidEncoding",
    "SignatureKeyMismatch",
    "InvalidSignature",
};

// Characters that a debug string shows as \u{..}: controls, separators other than the plain
// space, and the common invisible format characters, so a log never hides what the text holds.
bool needs_unicode_escape(char32_t c) {
  // The plain space, 0x20, falls just outside the first range and is printed as it is. The range
  // from 0x7F to 0xA0 takes in DEL, the C1 controls and the no-break space; the 0x2000 ranges
  // include the zero width space U+200B and the right-to-left override U+202E, which could reorder
  // a log line on screen. Private use characters are escaped too, as they have no standard
  // appearance.
  return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
         (c >= 0x205F && c <= 0x206F) || c == 0x3000 || (c >= 0xE000 && c <= 0xF8FF) ||
         c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || c >= 0xE0000;
}

// Decodes one UTF-8 sequence at the front of `text`; returns its length, or 0 if malformed.
std::size_t decode_utf8(std::string_view text, char32_t& out) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Reads the first byte without a length test, so `text` must not be empty. debug_quoted keeps to
  // this by calling only while text remains.
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    out = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    // The lead byte gives the length and the top bits of the value. `min` is the smallest code
    // point that needs this many bytes and is used below to refuse overlong forms.
    length = 2, value = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, min = 0x10000;
  } else {
    // Reached by a continuation byte standing alone, 0x80 to 0xBF, and by lead bytes from 0xF8 up.
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed; the test also keeps byte(i)
  // within bounds in the loop.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. For the bytes C3 A9 the value starts as 3 and becomes
    // 3 << 6 | 0x29 = 0xE9.
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Refuses overlong forms, values past the end of Unicode and surrogates. The bytes C0 AF, for
  // example, would give 0x2F, which is below the minimum of 0x80 for two bytes. `out` is written
  // only after this test.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
}

// A text as a debug_quoted, escaped debug string.
std::string debug_quoted(std::string_view text) {
  // Each pass takes one decoded character or one malformed byte off the front, so the loop ends
  // and every input byte shows up in the result in some form.
  std::string out = "\"";
  while (!text.empty()) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(text, c);
    if (length == 0) {
      // Not UTF-8: show the raw byte rather than guess a character.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text.front()));
      // Drops only the one byte, so decoding starts again at the very next one. The bytes E2 82
      // followed by "a" come out as \xe2\x82a, and the "a" is not lost.
      text.remove_prefix(1);
      continue;
    }
    switch (c) {
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (needs_unicode_escape(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          // Copies the original bytes instead of encoding `c` again; this has to happen before the
          // prefix is removed below.
          out.append(text.substr(0, length));
        }
    }
    text.remove_prefix(length);
  }
  out += '"';
  return out;
}

std::string_view bool_text(bool value) {
  return value ? "true" : "false";
}

// The visitor behind message(). std::visit needs an overload for each alternative, so a new kind
// does not compile until it has a sentence here. Texts are inserted as they are, without the
// quoting and escaping that DebugBody applies.
struct Message {
  std::string operator()(const E::UnsupportedSchema& e) const {
    // The sentence names the actual version first, although the factory takes the expected one
    // first: unsupported_schema("gate", 1, 2) reads "unsupported gate schema version 2; expected
    // 1".
    return fmt::format("unsupported {} schema version {}; expected {}", e.kind, e.actual,
                       e.expected);
  }
  std::string operator()(const E::NilId& e) const {
    return fmt::format("{} must not be a nil UUID", e.label);
  }
  std::string operator()(const E::EmptyField& e) const {
    return fmt::format("{} must not be empty", e.label);
  }
  std::string operator()(const E::FieldTooLong& e) const {
    return fmt::format("{} exceeds the maximum length of {} bytes", e.field, e.max);
  }
  std::string operator()(const E::ResourceLimitExceeded& e) const {
    return fmt::format("{} exceeds the maximum value of {}", e.field, e.max);
  }
  std::string operator()(const E::InvalidTransition& e) const {
    return fmt::format("invalid {} transition from {} to {}", e.machine, e.from, e.to);
  }
  std::string operator()(const E::InvalidContractRevision& e) const {
    return fmt::format("contract revision {} is invalid; expected {}", e.actual, e.expected);
  }
  std::string operator()(const E::InvalidJournalSequence& e) const {
    // The flag says whether a previous link was present, not whether one was wanted; true
    // therefore means that the link was there and should not have been.
    return fmt::format("change journal sequence {} has invalid previous-link presence ({})",
                       e.sequence, bool_text(e.has_previous));
  }
  std::string operator()(const E::HashMismatch& e) const {
    return fmt::format("{} hash does not match its canonical content", e.label);
  }
  std::string operator()(const E::InvalidTimeRange& e) const {
    return fmt::format("{} must expire after it is issued", e.label);
  }
  std::string operator()(const E::GateBindingMismatch& e) const {
    return fmt::format("gate does not match action field {}", e.label);
  }
  std::string operator()(const E::GateExpired& e) const {
    // Times appear as bare millisecond numbers, here and in the other expiry and issue-time
    // messages; no date is formatted.
    return fmt::format("gate expired at {}", e.expires_at_ms);
  }
  std::string operator()(const E::ActionExpired& e) const {
    return fmt::format("action expired at {}", e.expires_at_ms);
  }
  std::string operator()(const E::ActionIssuedInFuture& e) const {
    // Both times are given so that the gap can be worked out: 90000 against 60000 means an issue
    // time 30000 ms ahead.
    return fmt::format("action issue time {} is too far ahead of local time {}", e.issued_at_ms,
                       e.now_ms);
  }
  std::string operator()(const E::RecoveryCommandExpired& e) const {
    return fmt::format("recovery command expired at {}", e.expires_at_ms);
  }
  std::string operator()(const E::RecoveryCommandIssuedInFuture& e) const {
    return fmt::format("recovery command issue time {} is too far ahead of local time {}",
                       e.issued_at_ms, e.now_ms);
  }
  std::string operator()(const E::CustodyOfferExpired& e) const {
    return fmt::format("custody handoff offer expired at {}", e.expires_at_ms);
  }
  std::string operator()(const E::CustodyEpochMismatch& e) const {
    // As with schemas, the actual value comes first: custody_epoch_mismatch(4, 3) reads "custody
    // epoch 3 does not match expected epoch 4".
    return fmt::format("custody epoch {} does not match expected epoch {}", e.actual, e.expected);
  }
  std::string operator()(const E::ChallengeExpired& e) const {
    return fmt::format("handshake challenge expired at {}", e.expires_at_ms);
  }
  std::string operator()(const E::GateNotApproved&) const { return "gate is not approved"; }
  std::string operator()(const E::GateScopeNotAllowed& e) const {
    return fmt::format("gate scope {} is not allowed", e.label);
  }
  std::string operator()(const E::WrongApprover&) const {
    return "gate decision actor is not the required approver";
  }
  std::string operator()(const E::IncompleteEnvironment&) const {
    return "Station and Chamber must either both be selected or both be absent";
  }
  std::string operator()(const E::ParentMismatch& e) const {
    return fmt::format("{} belongs to a different {}", e.child, e.parent);
  }
  std::string operator()(const E::Duplicate& e) const {
    return fmt::format("duplicate {}", e.label);
  }
  std::string operator()(const E::InvalidSemanticVersion& e) const {
    return fmt::format("invalid semantic version {}", e.text);
  }
  std::string operator()(const E::Serialization& e) const {
    return fmt::format("canonical JSON serialization failed: {}", e.message);
  }
  std::string operator()(const E::InvalidEncoding& e) const {
    // The label "hash" gives "invalid hash encoding", the text that the JSON reader of ContentHash
    // passes on when it refuses a value.
    return fmt::format("invalid {} encoding", e.label);
  }
  std::string operator()(const E::SignatureKeyMismatch&) const {
    return "signature key does not match the trusted key";
  }
  std::string operator()(const E::InvalidSignature&) const { return "invalid Ed25519 signature"; }
};

// Field-by-field debug text; `name` is filled in by the caller.
struct DebugBody {
  // Every body with braces starts with a space, because debug() puts the kind's name directly in
  // front. Doubled braces print as one, giving UnsupportedSchema { kind: "gate", expected: 1,
  // actual: 2 }.
  std::string operator()(const E::UnsupportedSchema& e) const {
    return fmt::format(" {{ kind: {}, expected: {}, actual: {} }}", debug_quoted(e.kind),
                       e.expected, e.actual);
  }
  // Kinds with a single text field use parentheses and leave out the field's name, as in
  // NilId("passage").
  std::string operator()(const E::NilId& e) const { return single(e.label); }
  std::string operator()(const E::EmptyField& e) const { return single(e.label); }
  std::string operator()(const E::FieldTooLong& e) const {
    return fmt::format(" {{ field: {}, max: {} }}", debug_quoted(e.field), e.max);
  }
  std::string operator()(const E::ResourceLimitExceeded& e) const {
    return fmt::format(" {{ field: {}, max: {} }}", debug_quoted(e.field), e.max);
  }
  std::string operator()(const E::InvalidTransition& e) const {
    return fmt::format(" {{ machine: {}, from: {}, to: {} }}", debug_quoted(e.machine),
                       debug_quoted(e.from), debug_quoted(e.to));
  }
  std::string operator()(const E::InvalidContractRevision& e) const {
    return fmt::format(" {{ expected: {}, actual: {} }}", e.expected, e.actual);
  }
  std::string operator()(const E::InvalidJournalSequence& e) const {
    return fmt::format(" {{ sequence: {}, has_previous: {} }}", e.sequence,
                       bool_text(e.has_previous));
  }
  std::string operator()(const E::HashMismatch& e) const { return single(e.label); }
  std::string operator()(const E::InvalidTimeRange& e) const { return single(e.label); }
  std::string operator()(const E::GateBindingMismatch& e) const { return single(e.label); }
  // Kinds that hold only an expiry time share one helper, so they print alike: GateExpired {
  // expires_at_ms: 5000 }.
  std::string operator()(const E::GateExpired& e) const { return expiry(e.expires_at_ms); }
  std::string operator()(const E::ActionExpired& e) const { return expiry(e.expires_at_ms); }
  std::string operator()(const E::ActionIssuedInFuture& e) const {
    return issued(e.issued_at_ms, e.now_ms);
  }
  std::string operator()(const E::RecoveryCommandExpired& e) const {
    return expiry(e.expires_at_ms);
  }
  std::string operator()(const E::RecoveryCommandIssuedInFuture& e) const {
    return issued(e.issued_at_ms, e.now_ms);
  }
  std::string operator()(const E::CustodyOfferExpired& e) const { return expiry(e.expires_at_ms); }
  std::string operator()(const E::CustodyEpochMismatch& e) const {
    return fmt::format(" {{ expected: {}, actual: {} }}", e.expected, e.actual);
  }
  std::string operator()(const E::ChallengeExpired& e) const { return expiry(e.expires_at_ms); }
  // A kind without fields adds nothing, so its debug text is the bare name.
  std::string operator()(const E::GateNotApproved&) const { return {}; }
  std::string operator()(const E::GateScopeNotAllowed& e) const { return single(e.label); }
  std::string operator()(const E::WrongApprover&) const { return {}; }
  std::string operator()(const E::IncompleteEnvironment&) const { return {}; }
  std::string operator()(const E::ParentMismatch& e) const {
    return fmt::format(" {{ child: {}, parent: {} }}", debug_quoted(e.child),
                       debug_quoted(e.parent));
  }
  std::string operator()(const E::Duplicate& e) const { return single(e.label); }
  std::string operator()(const E::InvalidSemanticVersion& e) const { return single(e.text); }
  std::string operator()(const E::Serialization& e) const { return single(e.message); }
  std::string operator()(const E::InvalidEncoding& e) const { return single(e.label); }
  std::string operator()(const E::SignatureKeyMismatch&) const { return {}; }
  std::string operator()(const E::InvalidSignature&) const { return {}; }

  // Joins without a leading space, unlike the brace forms, so the parenthesis touches the name.
  static std::string single(std::string_view text) { return "(" + debug_quoted(text) + ")"; }
  static std::string expiry(std::int64_t expires_at_ms) {
    return fmt::format(" {{ expires_at_ms: {} }}", expires_at_ms);
  }
  static std::string issued(std::int64_t issued_at_ms, std::int64_t now_ms) {
    return fmt::format(" {{ issued_at_ms: {}, now_ms: {} }}", issued_at_ms, now_ms);
  }
};

}  // namespace

std::string_view to_string(DomainErrorKind kind) {
  // at() throws std::out_of_range for a number outside the table, where plain indexing would read
  // past its end.
  return kKindNames.at(static_cast<std::size_t>(kind));
}

// The special members are defaulted here and not in the class body, so other files call these
// functions instead of generating the variant's copy and destroy code themselves.
DomainError::DomainError(const DomainError& other) = default;
// A moved-from error still holds the same alternative, as moving a variant does not empty it, but
// its texts are then unspecified.
DomainError::DomainError(DomainError&& other) noexcept = default;
DomainError& DomainError::operator=(const DomainError& other) = default;
DomainError& DomainError::operator=(DomainError&& other) noexcept = default;
DomainError::~DomainError() = default;
// Two errors are equal when they hold the same alternative with equal fields, so the same kind
// with another label or time differs.
bool DomainError::operator==(const DomainError& other) const = default;

// Like the other factories that take text, this one stores its own copy, so the caller's buffer
// need not outlive the error. The expected version comes before the actual one; both have the same
// type, so swapped arguments would compile.
DomainError DomainError::unsupported_schema(std::string_view kind, std::uint16_t expected,
                                            std::uint16_t actual) {
  return UnsupportedSchema{std::string(kind), expected, actual};
}
DomainError DomainError::nil_id(std::string_view label) {
  return NilId{std::string(label)};
}
DomainError DomainError::empty_field(std::string_view label) {
  return EmptyField{std::string(label)};
}
DomainError DomainError::field_too_long(std::string_view field, std::size_t max) {
  return FieldTooLong{std::string(field), max};
}
// For a numeric value above its limit; field_too_long is the counterpart for lengths, and its
// message counts bytes.
DomainError DomainError::resource_limit_exceeded(std::string_view field, std::uint64_t max) {
  return ResourceLimitExceeded{std::string(field), max};
}
// The order is machine, old state, new state. All three are plain text, so the compiler cannot
// notice a mix-up.
DomainError DomainError::invalid_transition(std::string_view machine, std::string_view from,
                                            std::string_view to) {
  return InvalidTransition{std::string(machine), std::string(from), std::string(to)};
}
DomainError DomainError::invalid_contract_revision(std::uint32_t expected, std::uint32_t actual) {
  return InvalidContractRevision{expected, actual};
}
DomainError DomainError::invalid_journal_sequence(std::int64_t sequence, bool has_previous) {
  return InvalidJournalSequence{sequence, has_previous};
}
DomainError DomainError::hash_mismatch(std::string_view label) {
  return HashMismatch{std::string(label)};
}
DomainError DomainError::invalid_time_range(std::string_view label) {
  return InvalidTimeRange{std::string(label)};
}
DomainError DomainError::gate_binding_mismatch(std::string_view label) {
  return GateBindingMismatch{std::string(label)};
}
DomainError DomainError::gate_expired(std::int64_t expires_at_ms) {
  return GateExpired{expires_at_ms};
}
DomainError DomainError::action_expired(std::int64_t expires_at_ms) {
  return ActionExpired{expires_at_ms};
}
// The issue time comes first, then the local time it was compared with;
// recovery_command_issued_in_future uses the same order.
DomainError DomainError::action_issued_in_future(std::int64_t issued_at_ms, std::int64_t now_ms) {
  return ActionIssuedInFuture{issued_at_ms, now_ms};
}
DomainError DomainError::recovery_command_expired(std::int64_t expires_at_ms) {
  return RecoveryCommandExpired{expires_at_ms};
}
DomainError DomainError::recovery_command_issued_in_future(std::int64_t issued_at_ms,
                                                           std::int64_t now_ms) {
  return RecoveryCommandIssuedInFuture{issued_at_ms, now_ms};
}
DomainError DomainError::custody_offer_expired(std::int64_t expires_at_ms) {
  return CustodyOfferExpired{expires_at_ms};
}
DomainError DomainError::custody_epoch_mismatch(std::uint64_t expected, std::uint64_t actual) {
  return CustodyEpochMismatch{expected, actual};
}
DomainError DomainError::challenge_expired(std::int64_t expires_at_ms) {
  return ChallengeExpired{expires_at_ms};
}
DomainError DomainError::gate_not_approved() {
  return GateNotApproved{};
}
DomainError DomainError::gate_scope_not_allowed(std::string_view label) {
  return GateScopeNotAllowed{std::string(label)};
}
DomainError DomainError::wrong_approver() {
  return WrongApprover{};
}
DomainError DomainError::incomplete_environment() {
  return IncompleteEnvironment{};
}
// The child comes first: parent_mismatch("Chamber", "Station") reads "Chamber belongs to a
// different Station".
DomainError DomainError::parent_mismatch(std::string_view child, std::string_view parent) {
  return ParentMismatch{std::string(child), std::string(parent)};
}
DomainError DomainError::duplicate(std::string_view label) {
  return Duplicate{std::string(label)};
}
// Keeps the refused text itself, where most text factories take a label that names a field.
DomainError DomainError::invalid_semantic_version(std::string_view text) {
  return InvalidSemanticVersion{std::string(text)};
}
// Pass only the cause given by the JSON layer, as canonical_json_bytes does; Message adds the
// words "canonical JSON serialization failed" in front.
DomainError DomainError::serialization(std::string_view json_error_message) {
  return Serialization{std::string(json_error_message)};
}
DomainError DomainError::invalid_encoding(std::string_view label) {
  return InvalidEncoding{std::string(label)};
}
DomainError DomainError::signature_key_mismatch() {
  return SignatureKeyMismatch{};
}
DomainError DomainError::invalid_signature() {
  return InvalidSignature{};
}

std::string DomainError::message() const {
  // The text is built anew on each call from the stored fields; nothing is cached.
  return std::visit(Message{}, value_);
}

std::string DomainError::debug() const {
  // For hash_mismatch("offer") this gives HashMismatch("offer"), while message() gives "offer hash
  // does not match its canonical content".
  return std::string(to_string(kind())) + std::visit(DebugBody{}, value_);
}

std::ostream& operator<<(std::ostream& out, const DomainError& error) {
  // Streams the debug form, not the sentence. Line breaks inside a field come out escaped, so a
  // printed error stays on one line.
  return out << error.debug();
}

}  // namespace tarno::core
