/*
 * Pins the text, debug form, equality and field access of DomainError, whose variants are built
 * through factory functions. One table pairs an error of each variant with its message, and its
 * row positions double as the expected kind values. The remaining tests pick a few variants to
 * cover debug syntax, comparison and typed access. Messages are compared whole, so rewording one
 * means changing its row here too.
 */
#include "core/domain/domain_error.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace tarno::core {
namespace {

using E = DomainError;

// Factory arguments may run in a different order from the message: unsupported_schema("Station
// protocol", 2, 1) takes the expected version first, yet the text names version 1 before expected
// 2. Some rows use the limits of 64-bit integers, so a value narrowed or given the wrong sign on
// its way to the text would show.
struct DisplayCase {
  DomainError error;
  std::string_view message;
};

// One row per variant, in declaration order.
const std::vector<DisplayCase> kDisplayCases = {
    {E::unsupported_schema("Station protocol", 2, 1),
     "unsupported Station protocol schema version 1; expected 2"},
    {E::nil_id("policy_revision"), "policy_revision must not be a nil UUID"},
    {E::empty_field("name"), "name must not be empty"},
    {E::field_too_long("name", 8), "name exceeds the maximum length of 8 bytes"},
    {E::resource_limit_exceeded("max_output_bytes", 18446744073709551615ULL),
     "max_output_bytes exceeds the maximum value of 18446744073709551615"},
    {E::invalid_transition("action", "completed", "running"),
     "invalid action transition from completed to running"},
    {E::invalid_contract_revision(3, 2), "contract revision 2 is invalid; expected 3"},
    {E::invalid_journal_sequence(1, true),
     "change journal sequence 1 has invalid previous-link presence (true)"},
    {E::hash_mismatch("action intent"), "action intent hash does not match its canonical content"},
    {E::invalid_time_range("protocol range"), "protocol range must expire after it is issued"},
    {E::gate_binding_mismatch("chamber_id"), "gate does not match action field chamber_id"},
    {E::gate_expired(-5), "gate expired at -5"},
    {E::action_expired(1700000000000), "action expired at 1700000000000"},
    {E::action_issued_in_future(20, 10), "action issue time 20 is too far ahead of local time 10"},
    {E::recovery_command_expired(-9223372036854775807LL - 1),
     "recovery command expired at -9223372036854775808"},
    {E::recovery_command_issued_in_future(7, -1),
     "recovery command issue time 7 is too far ahead of local time -1"},
    {E::custody_offer_expired(0), "custody handoff offer expired at 0"},
    {E::custody_epoch_mismatch(7, 5), "custody epoch 5 does not match expected epoch 7"},
    {E::challenge_expired(42), "handshake challenge expired at 42"},
    {E::gate_not_approved(), "gate is not approved"},
    {E::gate_scope_not_allowed("station"), "gate scope station is not allowed"},
    {E::wrong_approver(), "gate decision actor is not the required approver"},
    {E::incomplete_environment(),
     "Station and Chamber must either both be selected or both be absent"},
    {E::parent_mismatch("step", "action"), "step belongs to a different action"},
    {E::duplicate("or unsorted Station tool descriptor"),
     "duplicate or unsorted Station tool descriptor"},
    {E::invalid_semantic_version("1.x"), "invalid semantic version 1.x"},
    {E::serialization("key must be a string"),
     "canonical JSON serialization failed: key must be a string"},
    {E::invalid_encoding("Ed25519 public key"), "invalid Ed25519 public key encoding"},
    {E::signature_key_mismatch(), "signature key does not match the trusted key"},
    {E::invalid_signature(), "invalid Ed25519 signature"},
};

TEST(DomainError, DisplayTextOfEveryVariant) {
  // A variant added without a row stops the test here, before positions are compared with kinds.
  ASSERT_EQ(kDisplayCases.size(), kDomainErrorKindCount);
  for (std::size_t i = 0; i < kDisplayCases.size(); ++i) {
    const auto& [error, message] = kDisplayCases[i];
    SCOPED_TRACE(error.debug());
    // The row index is the enum value, so row 0 has to be the variant numbered 0; two swapped rows
    // fail even if both texts are right.
    EXPECT_EQ(error.kind(), static_cast<DomainErrorKind>(i));
    EXPECT_EQ(error.message(), message);
    EXPECT_EQ(fmt::format("{}", error), message);
  }
}

TEST(DomainError, DebugForm) {
  const std::vector<std::pair<DomainError, std::string_view>> cases = {
      {E::gate_not_approved(), "GateNotApproved"},
      {E::nil_id("gate_id"), R"(NilId("gate_id"))"},
      {E::invalid_semantic_version("1.\"0\"\\\n\t\u00A0\x01"),
       R"(InvalidSemanticVersion("1.\"0\"\\\n\t\u{a0}\u{1}"))"},
      {E::serialization("bad"), R"(Serialization("bad"))"},
      {E::unsupported_schema("Station protocol", 2, 1),
       R"(UnsupportedSchema { kind: "Station protocol", expected: 2, actual: 1 })"},
      {E::invalid_journal_sequence(-1, false),
       "InvalidJournalSequence { sequence: -1, has_previous: false }"},
      {E::gate_expired(-5), "GateExpired { expires_at_ms: -5 }"},
      {E::parent_mismatch("step", "action"),
       R"(ParentMismatch { child: "step", parent: "action" })"},
  };
  for (const auto& [error, debug] : cases) EXPECT_EQ(error.debug(), debug);
}

TEST(DomainError, EqualityComparesVariantAndFields) {
  // The right side is the plain variant struct, which compares equal to a DomainError holding it.
  EXPECT_EQ(E::nil_id("gate_id"), E::NilId{"gate_id"});
  EXPECT_NE(E::nil_id("gate_id"), E::nil_id("action_id"));
  // The same text or number under another variant is unequal, and so are the same two numbers in
  // swapped fields.
  EXPECT_NE(E::nil_id("gate_id"), E::empty_field("gate_id"));
  EXPECT_NE(E::gate_expired(5), E::action_expired(5));
  EXPECT_NE(E::custody_epoch_mismatch(7, 5), E::custody_epoch_mismatch(5, 7));
}

TEST(DomainError, FieldsAreReadableByKind) {
  const DomainError error = E::field_too_long("title", 200);
  ASSERT_EQ(error.kind(), DomainErrorKind::FieldTooLong);
  const auto* fields = error.get_if<E::FieldTooLong>();
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(fields->field, "title");
  EXPECT_EQ(fields->max, 200u);
  // Asking for a variant the error does not hold gives null, so the pointer has to be tested
  // before use.
  EXPECT_EQ(error.get_if<E::ResourceLimitExceeded>(), nullptr);
}

}  // namespace
}  // namespace tarno::core
