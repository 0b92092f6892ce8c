/*
 * Carries a broken domain rule as a value: a variant with one small struct per kind of failure,
 * wrapped in a class that callers return, compare, format or take apart. A factory or the
 * converting constructor stores the alternative, kind() reads back its position, and get_if() or
 * variant() gives access to its fields. The enum, the variant list and the count describe the same
 * sequence, so a new kind has to be added to all three at the same position. fmt prints the
 * Display text while streams print the Debug form.
 */
#pragma once

// The one error type of the domain rules: thirty variants, each with a fixed English message.

#include <fmt/format.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarno::core {

// Declaration order is part of the contract: it matches DomainError::Variant's alternatives.
enum class DomainErrorKind : std::uint8_t {
  // Values are implicit and start at 0, so UnsupportedSchema is 0 and InvalidSignature is 29.
  // Inserting a kind in the middle renumbers those after it, which stays consistent only if the
  // variant list gets its new alternative in the same place.
  UnsupportedSchema,
  NilId,
  EmptyField,
  FieldTooLong,
  ResourceLimitExceeded,
  InvalidTransition,
  InvalidContractRevision,
  InvalidJournalSequence,
  HashMismatch,
  InvalidTimeRange,
  GateBindingMismatch,
  GateExpired,
  ActionExpired,
  ActionIssuedInFuture,
  RecoveryCommandExpired,
  RecoveryCommandIssuedInFuture,
  CustodyOfferExpired,
  CustodyEpochMismatch,
  ChallengeExpired,
  GateNotApproved,
  GateScopeNotAllowed,
  WrongApprover,
  IncompleteEnvironment,
  ParentMismatch,
  Duplicate,
  InvalidSemanticVersion,
  Serialization,
  InvalidEncoding,
  SignatureKeyMismatch,
  InvalidSignature,
};

// One more than the last enumerator's value, 29 + 1. It is written by hand, so it changes together
// with the enum and the variant list.
inline constexpr std::size_t kDomainErrorKindCount = 30;

// Name of the variant as it appears in the Debug form, e.g. "NilId".
std::string_view to_string(DomainErrorKind kind);

// An ordinary value with no base class and no default constructor: an error is built from one of
// the alternatives or from another error. A copy also copies the owned strings, so code that
// passes an error along should move it.
class DomainError {
 public:
  // Labels are fixed texts chosen by the failing rule; they are stored as owned strings so an
  // error never dangles, whatever the caller passed.
  struct UnsupportedSchema {
    // A text supplied by the failing rule, unrelated to the enum value that kind() returns.
    std::string kind;
    std::uint16_t expected;
    std::uint16_t actual;
    // Comparing two std::variant values needs an operator== on each alternative. The defaulted one
    // compares field by field, so two errors of the same kind with different numbers or labels are
    // unequal.
    bool operator==(const UnsupportedSchema&) const = default;
  };
  struct NilId {
    std::string label;
    bool operator==(const NilId&) const = default;
  };
  struct EmptyField {
    std::string label;
    bool operator==(const EmptyField&) const = default;
  };
  struct FieldTooLong {
    std::string field;
    // The limit, not the length that was found; the error doesn't carry the offending size.
    std::size_t max;
    bool operator==(const FieldTooLong&) const = default;
  };
  struct ResourceLimitExceeded {
    std::string field;
    // Fixed at 64 bits, unlike the size_t limit of FieldTooLong, so its range doesn't depend on
    // the platform.
    std::uint64_t max;
    bool operator==(const ResourceLimitExceeded&) const = default;
  };
  struct InvalidTransition {
    std::string machine;
    std::string from;
    std::string to;
    bool operator==(const InvalidTransition&) const = default;
  };
  struct InvalidContractRevision {
    std::uint32_t expected;
    std::uint32_t actual;
    bool operator==(const InvalidContractRevision&) const = default;
  };
  struct InvalidJournalSequence {
    std::int64_t sequence;
    // Says only whether there was an earlier entry; that entry's own number is not carried.
    bool has_previous;
    bool operator==(const InvalidJournalSequence&) const = default;
  };
  struct HashMismatch {
    std::string label;
    bool operator==(const HashMismatch&) const = default;
  };
  struct InvalidTimeRange {
    std::string label;
    bool operator==(const InvalidTimeRange&) const = default;
  };
  struct GateBindingMismatch {
    std::string label;
    bool operator==(const GateBindingMismatch&) const = default;
  };
  struct GateExpired {
    // Signed, so a time before zero is representable and prints with its minus sign.
    std::int64_t expires_at_ms;
    bool operator==(const GateExpired&) const = default;
  };
  struct ActionExpired {
    std::int64_t expires_at_ms;
    bool operator==(const ActionExpired&) const = default;
  };
  struct ActionIssuedInFuture {
    std::int64_t issued_at_ms;
    // The clock reading the rule compared against, kept beside the issue time so that the gap
    // between the two can be worked out from the error alone.
    std::int64_t now_ms;
    bool operator==(const ActionIssuedInFuture&) const = default;
  };
  struct RecoveryCommandExpired {
    std::int64_t expires_at_ms;
    bool operator==(const RecoveryCommandExpired&) const = default;
  };
  struct RecoveryCommandIssuedInFuture {
    std::int64_t issued_at_ms;
    std::int64_t now_ms;
    bool operator==(const RecoveryCommandIssuedInFuture&) const = default;
  };
  struct CustodyOfferExpired {
    std::int64_t expires_at_ms;
    bool operator==(const CustodyOfferExpired&) const = default;
  };
  struct CustodyEpochMismatch {
    std::uint64_t expected;
    std::uint64_t actual;
    bool operator==(const CustodyEpochMismatch&) const = default;
  };
  struct ChallengeExpired {
    std::int64_t expires_at_ms;
    bool operator==(const ChallengeExpired&) const = default;
  };
  struct GateNotApproved {
    // With no fields to compare, two values of this type are equal, so the alternative alone
    // decides whether two such errors match.
    bool operator==(const GateNotApproved&) const = default;
  };
  struct GateScopeNotAllowed {
    std::string label;
    bool operator==(const GateScopeNotAllowed&) const = default;
  };
  struct WrongApprover {
    bool operator==(const WrongApprover&) const = default;
  };
  struct IncompleteEnvironment {
    bool operator==(const IncompleteEnvironment&) const = default;
  };
  struct ParentMismatch {
    std::string child;
    std::string parent;
    bool operator==(const ParentMismatch&) const = default;
  };
  struct Duplicate {
    std::string label;
    bool operator==(const Duplicate&) const = default;
  };
  struct InvalidSemanticVersion {
    std::string text;
    bool operator==(const InvalidSemanticVersion&) const = default;
  };
  // The JSON layer's failure, kept as its message text.
  struct Serialization {
    std::string message;
    bool operator==(const Serialization&) const = default;
  };
  struct InvalidEncoding {
    std::string label;
    bool operator==(const InvalidEncoding&) const = default;
  };
  struct SignatureKeyMismatch {
    bool operator==(const SignatureKeyMismatch&) const = default;
  };
  struct InvalidSignature {
    bool operator==(const InvalidSignature&) const = default;
  };

  // Alternatives in DomainErrorKind order, so kind() is the variant index.
  using Variant =
      std::variant<UnsupportedSchema, NilId, EmptyField, FieldTooLong, ResourceLimitExceeded,
                   InvalidTransition, InvalidContractRevision, InvalidJournalSequence, HashMismatch,
                   InvalidTimeRange, GateBindingMismatch, GateExpired, ActionExpired,
                   ActionIssuedInFuture, RecoveryCommandExpired, RecoveryCommandIssuedInFuture,
                   CustodyOfferExpired, CustodyEpochMismatch, ChallengeExpired, GateNotApproved,
                   GateScopeNotAllowed, WrongApprover, IncompleteEnvironment, ParentMismatch,
                   Duplicate, InvalidSemanticVersion, Serialization, InvalidEncoding,
                   SignatureKeyMismatch, InvalidSignature>;

 private:
  // Declared without a body: only the specialisation for std::variant below is usable, and any
  // other V fails to compile.
  template <typename T, typename V>
  struct holds_alternative_type;
  // Folds is_same over the variant's list with ||. NilId matches the second entry and gives true;
  // std::string matches none and gives false.
  template <typename T, typename... Ts>
  struct holds_alternative_type<T, std::variant<Ts...>>
      : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
  // Guards the converting constructor. DomainError itself is not in the list, so copying a
  // non-const DomainError lvalue isn't captured by that forwarding template and still reaches the
  // copy constructor.
  template <typename T>
  static constexpr bool is_alternative = holds_alternative_type<T, Variant>::value;

 public:
  // Exactly the alternative types convert, e.g. `return DomainError::NilId{"gate_id"};`; nothing
  // else (a string, a number) may slip into some alternative by aggregate initialisation.
  template <typename Alternative>
  requires is_alternative<std::remove_cvref_t<Alternative>> DomainError(Alternative&& alternative)
      : value_(std::forward<Alternative>(alternative)) {}

  // Copy, move, destruction and comparison are defined in the .cpp: inline, every file that
  // passes an error along would build the 30-way variant's code again.
  DomainError(const DomainError& other);
  // The noexcept matters to containers: std::vector moves elements when it grows only if the move
  // can't throw or copying is impossible, and would otherwise copy the strings.
  DomainError(DomainError&& other) noexcept;
  DomainError& operator=(const DomainError& other);
  DomainError& operator=(DomainError&& other) noexcept;
  ~DomainError();

  // The factories take views and the structs own strings, so a label may come from a temporary.
  // Expected comes before actual here and in the other mismatch factories; both have the same
  // type, so the compiler won't notice a swap.
  static DomainError unsupported_schema(std::string_view kind, std::uint16_t expected,
                                        std::uint16_t actual);
  static DomainError nil_id(std::string_view label);
  static DomainError empty_field(std::string_view label);
  static DomainError field_too_long(std::string_view field, std::size_t max);
  static DomainError resource_limit_exceeded(std::string_view field, std::uint64_t max);
  // Three views in a row: the machine's name, then the state left, then the state refused. Only
  // the order tells them apart.
  static DomainError invalid_transition(std::string_view machine, std::string_view from,
                                        std::string_view to);
  static DomainError invalid_contract_revision(std::uint32_t expected, std::uint32_t actual);
  static DomainError invalid_journal_sequence(std::int64_t sequence, bool has_previous);
  static DomainError hash_mismatch(std::string_view label);
  static DomainError invalid_time_range(std::string_view label);
  static DomainError gate_binding_mismatch(std::string_view label);
  static DomainError gate_expired(std::int64_t expires_at_ms);
  static DomainError action_expired(std::int64_t expires_at_ms);
  // Issue time first, then the current time; both are plain 64-bit integers, so swapped arguments
  // still compile.
  static DomainError action_issued_in_future(std::int64_t issued_at_ms, std::int64_t now_ms);
  static DomainError recovery_command_expired(std::int64_t expires_at_ms);
  static DomainError recovery_command_issued_in_future(std::int64_t issued_at_ms,
                                                       std::int64_t now_ms);
  static DomainError custody_offer_expired(std::int64_t expires_at_ms);
  static DomainError custody_epoch_mismatch(std::uint64_t expected, std::uint64_t actual);
  static DomainError challenge_expired(std::int64_t expires_at_ms);
  static DomainError gate_not_approved();
  static DomainError gate_scope_not_allowed(std::string_view label);
  static DomainError wrong_approver();
  static DomainError incomplete_environment();
  // The child comes first, matching the field order of ParentMismatch.
  static DomainError parent_mismatch(std::string_view child, std::string_view parent);
  static DomainError duplicate(std::string_view label);
  static DomainError invalid_semantic_version(std::string_view text);
  static DomainError serialization(std::string_view json_error_message);
  static DomainError invalid_encoding(std::string_view label);
  static DomainError signature_key_mismatch();
  static DomainError invalid_signature();

  // The cast is right only while both lists keep the same order: NilId is alternative 1 and also
  // enumerator 1.
  DomainErrorKind kind() const { return static_cast<DomainErrorKind>(value_.index()); }
  // Refers into this error, so it must not outlive it; useful with std::visit to handle every
  // alternative.
  const Variant& variant() const { return value_; }

  // The alternative's fields, or null when the error is another variant.
  template <typename Alternative>
  const Alternative* get_if() const {
    // The pointer aims into this error and dies with it or when another alternative is assigned.
    // For NilId{"gate_id"}, asking for NilId gives its label and asking for GateExpired gives
    // null; a type outside the variant doesn't compile.
    return std::get_if<Alternative>(&value_);
  }

  // Display text, e.g. "gate_id must not be a nil UUID".
  std::string message() const;
  // Diagnostic text, e.g. `NilId("gate_id")` or `GateExpired { expires_at_ms: -5 }`.
  std::string debug() const;

  bool operator==(const DomainError& other) const;

 private:
  // The sole state; the kind is not stored separately, so the two can't disagree.
  Variant value_;
};

// Streams the Debug form, which is what assertion output and diagnostics want.
std::ostream& operator<<(std::ostream& out, const DomainError& error);

}  // namespace tarno::core

// "{}" formats the Display text.
template <>
struct fmt::formatter<tarno::core::DomainError> : fmt::formatter<std::string_view> {
  // The temporary string from message() lives until the end of the full expression, long enough
  // for the view the base formatter receives. The inherited parse() handles string specs, so
  // "{:>40}" pads the message.
  auto format(const tarno::core::DomainError& error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(error.message(), ctx);
  }
};
