/*
 * Checks when a gate grant lets an action run, and how grants are read from and written to JSON.
 * The authorization test starts each case from a fresh valid grant, a matching action binding and
 * a fixed time, lets a lambda change some of them, and compares the message that authorizes
 * returns; changing two things at once shows which check comes first. The JSON tests build their
 * texts around one shared binding and compare values, trees and exact errors. Time is passed in as
 * a plain number, so the results don't depend on the machine's clock.
 */
#include "core/passage/gate_grant.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace json = tarno::json;
namespace tarno::core {
namespace {

// Only the final digit varies, so '5' gives the id ending in 0005. The character must be a hex
// digit, or the text is no UUID and there is no value to take.
template <class Id>
Id grant_test_id(char last) {
  return Id::from_str(std::string("00000000-0000-4000-8000-00000000000") + last).value();
}

// Milliseconds: the sample grant runs from one hour before this instant to one hour after it, so
// its expiry is 1700003600000, the number in the expected messages.
constexpr std::int64_t kGrantNow = 1'700'000'000'000;
constexpr std::int64_t kHour = 3'600'000;

// Serves both as the binding inside the grant and as the action presented to it, so the two match
// until a case changes one side.
GateBinding gate_binding() {
  return {grant_test_id<ActionId>('1'),  ContentHash::digest(std::string_view("intent")),
          grant_test_id<PassageId>('2'), grant_test_id<StationId>('3'),
          grant_test_id<ChamberId>('4'), Capability::FilesystemWrite};
}

// The baseline that authorizes accepts for gate_binding() at kGrantNow. The ids use the digits 1
// to 6, which leaves 7 for policies and 8 and 9 for ids that must not match.
GateGrant grant() {
  GateGrant g;
  g.gate_id = grant_test_id<GateId>('5');
  g.binding = gate_binding();
  g.scope = {GateScope::Once{}};
  g.approved_by = {ActorKind::User, grant_test_id<Uuid>('6')};
  g.approved_at_ms = kGrantNow - kHour;
  g.expires_at_ms = kGrantNow + kHour;
  return g;
}

// The paired faults fix the order of the checks: schema version, gate id, the binding's ids, the
// approver's id, the scope, the two instants, expiry, and last the comparison with the action.
// Expiry is inclusive: a grant is still good at exactly expires_at_ms and refused one millisecond
// later. Moving a check in authorizes changes which message a doubly wrong grant yields, and fails
// here.
TEST(GateGrant, Authorizes) {
  using Change = std::function<void(GateGrant&, GateBinding&, std::int64_t&)>;
  const std::vector<std::pair<Change, std::string>> cases = {
      {[](auto&, auto&, auto&) {}, ""},
      {[](auto& g, auto&, auto& now) { now = g.expires_at_ms; }, ""},
      {[](auto& g, auto&, auto& now) { now = g.expires_at_ms + 1; },
       "gate expired at 1700003600000"},
      {[](auto& g, auto&, auto&) { g.approved_at_ms = g.expires_at_ms; },
       "Gate grant must expire after it is issued"},
      {[](auto& g, auto&, auto& now) {
         // The instants are compared with each other whatever the time is: at 0 the grant is far
         // from expired, yet it is still refused.
         g.approved_at_ms = g.expires_at_ms + 1;
         now = 0;
       },
       "Gate grant must expire after it is issued"},
      // Expiry is reported before a gate_binding mismatch.
      {[](auto& g, auto& action, auto& now) {
         now = g.expires_at_ms + 1;
         action.action_id = grant_test_id<ActionId>('9');
       },
       "gate expired at 1700003600000"},
      {[](auto& g, auto&, auto&) {
         // The version is judged first, so a grant of another schema is reported as such even
         // though its gate id is nil as well.
         g.schema_version = 2;
         g.gate_id = GateId();
       },
       "unsupported GateGrant schema version 2; expected 1"},
      {[](auto& g, auto&, auto&) { g.schema_version = 0; },
       "unsupported GateGrant schema version 0; expected 1"},
      {[](auto& g, auto&, auto&) {
         // A nil id inside the grant is reported as nil, not as a mismatch with the action,
         // because the grant's own content is checked before it is compared.
         g.gate_id = GateId();
         g.binding.action_id = ActionId();
       },
       "gate_id must not be a nil UUID"},
      {[](auto& g, auto&, auto&) {
         g.binding.action_id = ActionId();
         g.binding.passage_id = PassageId();
       },
       "action_id must not be a nil UUID"},
      {[](auto& g, auto&, auto&) {
         g.binding.passage_id = PassageId();
         g.binding.station_id = StationId();
       },
       "passage_id must not be a nil UUID"},
      {[](auto& g, auto&, auto&) {
         // Revision 0 would fail the scope check on its own; the binding's nil station id is found
         // before that.
         g.binding.station_id = StationId();
         g.scope = {GateScope::Policy{grant_test_id<Uuid>('7'), 0}};
       },
       "station_id must not be a nil UUID"},
      {[](auto& g, auto&, auto&) {
         g.binding.chamber_id = ChamberId();
         g.approved_by.id = Uuid();
       },
       "chamber_id must not be a nil UUID"},
      {[](auto& g, auto&, auto&) {
         g.approved_by.id = Uuid();
         g.scope = {GateScope::Policy{}};
       },
       "actor_id must not be a nil UUID"},
      // The approver's kind plays no part.
      {[](auto& g, auto&, auto&) { g.approved_by.kind = ActorKind::Tarno; }, ""},
      {[](auto& g, auto&, auto&) { g.scope = {GateScope::Passage{grant_test_id<PassageId>('2')}}; },
       ""},
      {[](auto& g, auto&, auto&) { g.scope = {GateScope::Passage{grant_test_id<PassageId>('8')}}; },
       "gate does not match action field scope.passage_id"},
      // The scope is checked before the instants.
      {[](auto& g, auto&, auto&) {
         // Both the scope and the instants are wrong here, and the scope's message wins.
         g.scope = {GateScope::Passage{grant_test_id<PassageId>('8')}};
         g.approved_at_ms = g.expires_at_ms;
       },
       "gate does not match action field scope.passage_id"},
      {[](auto& g, auto&, auto&) {
         g.scope = {GateScope::Policy{Uuid(), 0}};
       },
       "policy_id must not be a nil UUID"},
      {[](auto& g, auto&, auto&) {
         // A zero revision counts as unset and is reported with the same wording as a nil id;
         // revision 3 in the next case passes.
         g.scope = {GateScope::Policy{grant_test_id<Uuid>('7'), 0}};
       },
       "policy_revision must not be a nil UUID"},
      {[](auto& g, auto&, auto&) {
         g.scope = {GateScope::Policy{grant_test_id<Uuid>('7'), 3}};
       },
       ""},
      // A policy scope does not widen the grant past its one action.
      {[](auto& g, auto& action, auto&) {
         g.scope = {GateScope::Policy{grant_test_id<Uuid>('7'), 3}};
         action.action_hash = ContentHash::digest(std::string_view("other intent"));
       },
       "gate does not match action field action_hash"},
      // An approval dated ahead of the Station's clock is accepted.
      {[](auto& g, auto&, auto&) {
         g.approved_at_ms = kGrantNow + kHour;
         g.expires_at_ms = kGrantNow + 2 * kHour;
       },
       ""},
      {[](auto&, auto& action, auto&) { action.capability = Capability::FilesystemRead; },
       "gate does not match action field capability"},
      {[](auto&, auto& action, auto&) {
         // Two fields differ, and the action id is named because it is compared before the
         // capability.
         action.capability = Capability::FilesystemRead;
         action.action_id = grant_test_id<ActionId>('9');
       },
       "gate does not match action field action_id"},
      {[](auto&, auto& action, auto&) {
         // Likewise, the passage is compared before the chamber.
         action.passage_id = grant_test_id<PassageId>('9');
         action.chamber_id = grant_test_id<ChamberId>('9');
       },
       "gate does not match action field passage_id"},
      {[](auto&, auto& action, auto&) { action.station_id = grant_test_id<StationId>('9'); },
       "gate does not match action field station_id"},
      {[](auto&, auto& action, auto&) { action.chamber_id = grant_test_id<ChamberId>('9'); },
       "gate does not match action field chamber_id"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Built anew on each pass, so one case's changes can't leak into the next.
    auto g = grant();
    auto action = gate_binding();
    // auto drops the const of kGrantNow, which gives the lambda an int64_t it can change by
    // reference.
    auto now = kGrantNow;
    cases[i].first(g, action, now);
    const auto result = g.authorizes(action, now);
    // Success is mapped to the empty string, so an accepted case and a refused one are compared in
    // the same way. The index is printed because the cases have no names.
    EXPECT_EQ(result ? "" : result.error().message(), cases[i].second) << "case " << i;
  }
}

// Compares the whole error and not just its message, so the expiry instant has to be carried in
// it.
TEST(GateGrant, ExpiryCarriesTheInstant) {
  const auto g = grant();
  EXPECT_EQ(g.authorizes(gate_binding(), g.expires_at_ms + 1).error(),
            DomainError::gate_expired(g.expires_at_ms));
}

// Uses the same ids as gate_binding() but another hash and capability, so it suits the reading
// tests and not the authorization cases.
constexpr std::string_view kBindingText =
    R"({"action_id":"00000000-0000-4000-8000-000000000001",)"
    R"("action_hash":"0000000000000000000000000000000000000000000000000000000000000001",)"
    R"("passage_id":"00000000-0000-4000-8000-000000000002",)"
    R"("station_id":"00000000-0000-4000-8000-000000000003",)"
    R"("chamber_id":"00000000-0000-4000-8000-000000000004","capability":"secrets.use"})";

// extra goes in just before approved_at_ms, so a caller has to end it with its own comma. The
// expiry, 9007199254740993, is 2^53 + 1, which a double can't hold; a reader that went through one
// would change it. The negative approval time shows that instants are signed.
std::string grant_text(std::string_view scope, std::string_view extra = "") {
  return std::string(R"({"schema_version":1,"gate_id":"00000000-0000-4000-8000-000000000005",)") +
         R"("binding":)" + std::string(kBindingText) + R"(,"scope":)" + std::string(scope) +
         R"(,"approved_by":{"kind":"organization","id":"00000000-0000-4000-8000-000000000006"},)" +
         std::string(extra) + R"("approved_at_ms":-5,"expires_at_ms":9007199254740993})";
}

TEST(GateGrant, ReadsAndWritesBackTheSameValueTree) {
  // The second scope puts its tag after passage_id, so the reader has to find the tag wherever it
  // stands. The third carries the largest unsigned 64-bit revision.
  const std::vector<std::string> scopes = {
      R"({"scope":"once"})",
      R"({"passage_id":"00000000-0000-4000-8000-000000000002","scope":"passage"})",
      R"({"scope":"policy","policy_id":"00000000-0000-4000-8000-000000000007","revision":18446744073709551615})",
  };
  for (const auto& scope : scopes) {
    const auto text = grant_text(scope);
    const auto read = json::from_text<GateGrant>(text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(json::to_value(*read).value(), json::parse(text).value()) << scope;
    // Reading from an already parsed value must give the same grant as reading from text.
    EXPECT_EQ(json::from_value<GateGrant>(json::parse(text).value()).value(), *read);
  }
  const auto policy = json::from_text<GateGrant>(grant_text(scopes[2])).value();
  EXPECT_EQ(policy.scope, (GateScope{GateScope::Policy{grant_test_id<Uuid>('7'), UINT64_MAX}}));
  EXPECT_EQ(policy.binding.capability, Capability::SecretsUse);
  EXPECT_EQ(policy.approved_at_ms, -5);
}

// A once scope ignores passage_id altogether, even though "x" is no UUID, and the unknown members
// n and note are dropped as well. What is written back equals the grant without any of them.
TEST(GateGrant, SkippedMembersAreNotWrittenBack) {
  const auto read = json::from_text<GateGrant>(
      grant_text(R"({"scope":"once","passage_id":"x","n":[1]})", R"("note":{"a":1},)"));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->scope, GateScope{GateScope::Once{}});
  EXPECT_EQ(json::to_value(*read).value(), json::parse(grant_text(R"({"scope":"once"})")).value());
}

TEST(GateGrant, ArrayForms) {
  const auto object = json::from_text<GateGrant>(grant_text(R"({"scope":"once"})")).value();
  // Array elements stand in a fixed order: version, gate id, binding, scope, approver, approval
  // time, expiry. A scope array has its tag first and then its own fields, so ["once"] has one
  // element.
  const std::string head = std::string(R"([1,"00000000-0000-4000-8000-000000000005",)") +
                           std::string(kBindingText) + ",";
  const std::string actor =
      R"({"kind":"organization","id":"00000000-0000-4000-8000-000000000006"})";
  EXPECT_EQ(
      json::from_text<GateGrant>(head + R"(["once"],)" + actor + ",-5,9007199254740993]").value(),
      object);

  const auto passage =
      json::from_text<GateScope>(R"(["passage","00000000-0000-4000-8000-000000000002"])");
  EXPECT_EQ(passage.value(), (GateScope{GateScope::Passage{grant_test_id<PassageId>('2')}}));
  const auto policy =
      json::from_text<GateScope>(R"(["policy","00000000-0000-4000-8000-000000000007",4])");
  EXPECT_EQ(policy.value(), (GateScope{GateScope::Policy{grant_test_id<Uuid>('7'), 4}}));
}

// Reading stops at the first fault it meets, so a text with a bad gate_id reports that and not the
// members it lacks. A repeated member is refused even when both values agree. In array form, six
// elements give a length error, while an eighth is reported as trailing characters.
TEST(GateGrant, ReadFailures) {
  const std::string actor =
      R"({"kind":"organization","id":"00000000-0000-4000-8000-000000000006"})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {grant_text(R"({"scope":"Once"})"),
       "unknown variant `Once`, expected one of `once`, `passage`, `policy`"},
      {grant_text(R"({"scope":"forever"})"),
       "unknown variant `forever`, expected one of `once`, `passage`, `policy`"},
      {grant_text(R"({"kind":"once"})"), "missing field `scope`"},
      {grant_text(R"({"scope":"once","scope":"once"})"), "duplicate field `scope`"},
      {grant_text(R"("once")"),
       R"(invalid type: string "once", expected internally tagged enum GateScope)"},
      {grant_text(R"({"scope":"passage"})"), "missing field `passage_id`"},
      {grant_text(R"({"scope":"policy","policy_id":"00000000-0000-4000-8000-000000000007"})"),
       "missing field `revision`"},
      {grant_text(
           R"({"scope":"policy","policy_id":"00000000-0000-4000-8000-000000000007","revision":-1})"),
       "invalid value: integer `-1`, expected u64"},
      {grant_text(R"({"scope":"passage","passage_id":7})"),
       "invalid type: integer `7`, expected a formatted UUID string"},
      {grant_text(R"({"scope":"once"})", R"("schema_version":1,)"),
       "duplicate field `schema_version`"},
      {R"({"schema_version":1,"gate_id":null})",
       "invalid type: null, expected a formatted UUID string"},
      {R"({"schema_version":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"schema_version":1,"gate_id":"00000000-0000-4000-8000-000000000005","binding":)" +
           std::string(kBindingText) + R"(,"scope":{"scope":"once"},"approved_by":)" + actor +
           R"(,"approved_at_ms":1})",
       "missing field `expires_at_ms`"},
      {std::string(R"([1,"00000000-0000-4000-8000-000000000005",)") + std::string(kBindingText) +
           R"(,["once"],)" + actor + ",1]",
       "invalid length 6, expected struct GateGrant with 7 elements"},
      {std::string(R"([1,"00000000-0000-4000-8000-000000000005",)") + std::string(kBindingText) +
           R"(,["once"],)" + actor + ",1,2,3]",
       "trailing characters"},
      {R"("grant")", R"(invalid type: string "grant", expected struct GateGrant)"},
  };
  for (const auto& [text, message] : cases) {
    const auto read = json::from_text<GateGrant>(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message, message) << text;
  }

  // Capability names are case-sensitive: one capital letter makes the name unknown. Just the start
  // of the message is compared, so the list of names after it may grow.
  const auto capability = json::from_text<GateBinding>(
      std::string(kBindingText)
          .replace(std::string(kBindingText).find("secrets.use"), 11, "secrets.Use"));
  ASSERT_FALSE(capability);
  EXPECT_TRUE(capability.error().message.starts_with("unknown variant `secrets.Use`"))
      << capability.error().message;
}

TEST(GateGrant, ListReadsWholeOrNot) {
  EXPECT_EQ(json::from_text<std::vector<GateGrant>>("[]").value().size(), 0u);
  const auto good = grant_text(R"({"scope":"once"})");
  EXPECT_EQ(json::from_text<std::vector<GateGrant>>("[" + good + "," + good + "]").value().size(),
            2u);
  auto no_binding = good;
  // Replaces the 10 characters of "binding": with a name the reader doesn't know. That member is
  // then skipped, which leaves the grant without a binding, and this one bad element fails the
  // whole list although the first is good.
  no_binding.replace(no_binding.find(R"("binding":)"), 10, R"("binding_":)");
  const auto bad = json::from_text<std::vector<GateGrant>>("[" + good + "," + no_binding + "]");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "missing field `binding`");
}

}  // namespace
}  // namespace tarno::core
