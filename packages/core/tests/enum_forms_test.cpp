// Plain enumerations read from their wire name; only those whose peers may also send the
// one-member object form {"name": null} accept it.

#include <gtest/gtest.h>

#include <string>

#include "core/action/effect_expectation.hpp"
#include "core/availability/availability_policy.hpp"
#include "core/change_journal/change_details.hpp"
#include "core/change_journal/recovery_operation.hpp"
#include "core/change_journal/recovery_plan.hpp"
#include "core/domain/actor.hpp"
#include "core/domain/capability.hpp"
#include "core/domain/data_egress.hpp"
#include "core/domain/detached_signature.hpp"
#include "core/local_release/local_release_receipt.hpp"
#include "core/local_release/local_release_review.hpp"
#include "core/recovery/recovery_result.hpp"
#include "core/station/chamber.hpp"
#include "core/station_link/action_lifecycle.hpp"
#include "core/station_link/hello_accepted.hpp"
#include "core/station_link/recovery_review_decision.hpp"
#include "json/read.hpp"

namespace tarno::core {
namespace {

struct EnumCase {
  std::string name;
  // A plain function pointer lets rows for unrelated enum types sit in one array; the type lives
  // on in the instantiation the pointer names.
  std::string (*read)(const std::string& text);
  std::string wire_name;
  bool object_form;
};

// Reduces a read to one string, "ok" or the reader's error text, so success and failure can be
// compared the same way. The value itself is dropped: a wire name that maps to the wrong
// enumerator would still pass here.
template <class E>
std::string enum_outcome(const std::string& text) {
  auto read = json::from_text<E>(text);
  return read ? "ok" : read.error().message;
}

// The name must be spelled as the reader spells the type in its errors, since the expected message
// is built from it. The object form defaults to refused, so a row that accepts it has to say true.
template <class E>
EnumCase row(std::string name, std::string wire_name, bool object_form = false) {
  return {std::move(name), &enum_outcome<E>, std::move(wire_name), object_form};
}

TEST(EnumForms, ObjectFormOnlyWhereAccepted) {
  const EnumCase cases[] = {
      row<EffectExpectation>("EffectExpectation", "may_mutate", true),
      row<AvailabilityMode>("AvailabilityMode", "scheduled", true),
      row<AvailabilityWeekday>("AvailabilityWeekday", "friday", true),
      row<ActorKind>("ActorKind", "user"),
      row<Capability>("Capability", "filesystem.read"),
      row<DataEgressMode>("DataEgressMode", "protected"),
      row<SignatureAlgorithm>("SignatureAlgorithm", "ed25519"),
      row<ChamberState>("ChamberState", "active"),
      row<ActionPhase>("ActionPhase", "route"),
      row<CredentialResult>("CredentialResult", "paired"),
      row<RecoveryReviewDecisionKind>("RecoveryReviewDecisionKind", "denied"),
      row<SideEffectClass>("SideEffectClass", "application"),
      row<FileOperation>("FileOperation", "create"),
      row<RecoveryOperation>("RecoveryOperation", "restore"),
      row<LocalRecoveryMaterialKind>("LocalRecoveryMaterialKind", "patch"),
      row<RecoveryEntryStatus>("RecoveryEntryStatus", "restored"),
      row<LocalReleaseDecisionKind>("LocalReleaseDecisionKind", "approved"),
      row<LocalReleaseDestination>("LocalReleaseDestination", "tarno_passage_runtime"),
      row<LocalReleasePurpose>("LocalReleasePurpose", "continue_passage_under_accepted_contract"),
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.read("\"" + c.wire_name + "\""), "ok") << c.name;
    // For ActorKind the text is {"user":null} and the expected error "invalid type: map, expected
    // enum ActorKind"; for AvailabilityWeekday {"friday":null} must give "ok". Wire names are
    // pasted between quotes unescaped, so one holding a quote or backslash would break the text.
    EXPECT_EQ(c.read("{\"" + c.wire_name + "\":null}"),
              c.object_form ? "ok" : "invalid type: map, expected enum " + c.name)
        << c.name;
  }
}

}  // namespace
}  // namespace tarno::core
