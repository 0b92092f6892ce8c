/*
 * Tests the action intent and its resource limits: the canonical bytes and hash, what reading
 * accepts and normalizes, the messages for unreadable text, and the order of validate's rules.
 * Most inputs are the fixture's canonical text with one piece replaced, or intent() with a few
 * members changed. Reading and validating are kept apart: an intent can read well and still break
 * a rule, which validate then reports. gate_binding is run beside validate, because it must refuse
 * the same intents with the same error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "action_fixtures.hpp"
#include "core/action/bounded_action_intent.hpp"
#include "core/domain/canonical_json.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core::action_fixtures {
namespace {

// The canonical text with `member` put first.
std::string with_member(std::string_view member) {
  // substr(1) drops the opening brace, which is written again in front. A member that the text
  // already has ends up there twice, which the duplicate field case relies on.
  return "{" + std::string(member) + "," + intent_canonical().substr(1);
}

// Replaces the first match. Text that is not found records a failure, since the case would
// otherwise run on unchanged input and could pass for the wrong reason.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The bytes are compared with text written by hand, and the hash with the digest of that text.
TEST(BoundedActionIntent, CanonicalBytesAndActionHash) {
  EXPECT_EQ(canonical_json_bytes(intent()).value(), intent_canonical());
  EXPECT_EQ(ContentHash::of_canonical(intent()).value(), ContentHash::digest(intent_canonical()));

  // A value other than the default does appear, sorted between data_egress and expires_at_ms, so
  // it changes the hash as well.
  auto mutating = intent();
  mutating.effect_expectation = EffectExpectation::MayMutate;
  EXPECT_EQ(canonical_json_bytes(mutating).value(),
            replaced(intent_canonical(), R"("expires_at_ms")",
                     R"("effect_expectation":"may_mutate","expires_at_ms")"));
}

// Texts that mean the same must read to equal intents with equal hashes. Spelled-out defaults,
// unknown members, a missing optional limit and repeated entries leave no trace in the result.
TEST(BoundedActionIntent, ReadingKeepsOnlyWhatTheHashCovers) {
  struct Case {
    std::string text;
    std::function<void(BoundedActionIntent&)> expected;  // the change from intent()
  };
  const auto unchanged = [](BoundedActionIntent&) {};
  const std::vector<Case> cases = {
      {intent_canonical(), unchanged},
      {with_member(R"("effect_expectation":"read_only")"), unchanged},
      {with_member(R"("effect_expectation":{"read_only":null})"), unchanged},
      {with_member(R"("zzz_unknown":{"nested":[1,2,{"x":null}]})"), unchanged},
      {replaced(intent_canonical(), R"("cpu_time_ms":null,)", ""), unchanged},
      {with_member(R"("effect_expectation":"may_mutate")"),
       [](auto& i) { i.effect_expectation = EffectExpectation::MayMutate; }},
      {replaced(replaced(intent_canonical(), R"("required_capability":"filesystem.read")",
                         R"("required_capability":"filesystem.write")"),
                R"(["filesystem.read"])",
                R"(["filesystem.write","filesystem.read","filesystem.write"])"),
       [](auto& i) {
         // The text lists write, read, write. Reading sorts the list and drops the repeat, which
         // leaves read and write.
         i.required_capability = Capability::FilesystemWrite;
         i.required_capabilities = {Capability::FilesystemRead, Capability::FilesystemWrite};
       }},
      // The same pinned Skill twice is one.
      {replaced(intent_canonical(), R"("pinned_skills":[{)",
                R"("pinned_skills":[{"content_hash":")" + skill_hex() +
                    R"(","semantic_version":"1.2.0","skill_id":")" + std::string(kSkill) +
                    R"(","version_id":")" + std::string(kSkillVersion) + R"("},{)"),
       unchanged},
      // No rule runs while reading.
      {replaced(replaced(intent_canonical(), R"("schema_version":1)", R"("schema_version":7)"),
                kStep, "00000000-0000-0000-0000-000000000000"),
       [](auto& i) {
         // Both values would fail validate, and yet the text reads. An envelope differs here,
         // since reading one does check its intent.
         i.schema_version = 7;
         i.step_id = StepId();
       }},
  };
  for (const auto& [text, change] : cases) {
    // The start of the text is enough to tell most rows apart without flooding a failure message.
    SCOPED_TRACE(text.substr(0, 80));
    const auto read = json::from_text<BoundedActionIntent>(text);
    ASSERT_TRUE(read) << read.error().text();
    auto expected = intent();
    change(expected);
    // The expected value is the fixture with the row's change, so a member that reading altered by
    // mistake shows up too.
    EXPECT_EQ(*read, expected);
    EXPECT_EQ(ContentHash::of_canonical(*read).value(),
              ContentHash::of_canonical(expected).value());
    // From an already parsed value alike.
    EXPECT_EQ(json::from_value<BoundedActionIntent>(json::parse(text).value()).value(), expected);
  }
  // Row 5 is the one with "may_mutate". The lookups by index here and below depend on the order of
  // the table.
  const auto mutating = json::from_text<BoundedActionIntent>(cases[5].text).value();
  EXPECT_NE(ContentHash::of_canonical(mutating).value(), ContentHash::digest(intent_canonical()));
  // Row 6 gave the capabilities out of order and twice. The hash is taken over the sorted form, so
  // senders that list them differently still agree on it.
  const auto normalised = json::from_text<BoundedActionIntent>(cases[6].text).value();
  EXPECT_NE(canonical_json_bytes(normalised)
                ->find(R"("required_capabilities":["filesystem.read","filesystem.write"])"),
            std::string::npos);
}

// These texts fail on shape, before any rule of validate applies: a missing, repeated or unknown
// name, a number outside its type, or the wrong kind of value. So 70000 fails because an unsigned
// 16-bit number ends at 65535, and -1 because the timeout is unsigned. Null is refused for
// timeout_ms, which is not optional.
TEST(BoundedActionIntent, ReadFailures) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {replaced(intent_canonical(),
                R"(,"pinned_skills":[{"content_hash":")" + skill_hex() +
                    R"(","semantic_version":"1.2.0","skill_id":")" + std::string(kSkill) +
                    R"(","version_id":")" + std::string(kSkillVersion) + R"("}])",
                ""),
       "missing field `pinned_skills`"},
      {replaced(intent_canonical(), R"("schema_version":1)", R"("schema_version":70000)"),
       "invalid value: integer `70000`, expected u16"},
      {with_member(R"("tool":"x")"), "duplicate field `tool`"},
      {with_member(R"("effect_expectation":"sometimes")"),
       "unknown variant `sometimes`, expected `read_only` or `may_mutate`"},
      {replaced(intent_canonical(), R"("timeout_ms":30000)", R"("timeout_ms":null)"),
       "invalid type: null, expected u64"},
      {replaced(intent_canonical(), R"("timeout_ms":30000)", R"("timeout_ms":-1)"),
       "invalid value: integer `-1`, expected u64"},
      {"[1]", "invalid length 1, expected struct BoundedActionIntent with 18 elements"},
      {R"("intent")", "invalid type: string \"intent\", expected struct BoundedActionIntent"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(error);
    const auto read = json::from_text<BoundedActionIntent>(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, error);
  }
}

// Plain JSON keeps the order of the record, while the canonical form used for hashing sorts the
// members. Objects may come in any order and leave out the optional limits.
TEST(ActionResourceLimits, WireFormAndRead) {
  const ActionResourceLimits limits{1, 2, std::nullopt, std::nullopt};
  EXPECT_EQ(json::to_text(limits).value(),
            R"({"timeout_ms":1,"max_output_bytes":2,"memory_bytes":null,"cpu_time_ms":null})");
  EXPECT_EQ(json::from_text<ActionResourceLimits>(R"({"max_output_bytes":2,"timeout_ms":1})"),
            limits);
  // In the array form the position names the member, so the fourth value is the CPU time. A null
  // holds the place of an absent limit, because all four elements must be there.
  EXPECT_EQ(json::from_text<ActionResourceLimits>("[1,2,null,7]")->cpu_time_ms, 7u);
  EXPECT_EQ(json::from_text<ActionResourceLimits>("[1,2]").error().message,
            "invalid length 2, expected struct ActionResourceLimits with 4 elements");
}

// The zero checks for all four limits come before the first ceiling. A timeout of 5000000 is over
// its ceiling of 3600000, yet a zero further along is reported first.
TEST(ActionResourceLimits, ZerosBeforeCeilings) {
  // Milliseconds in an hour, the ceiling for both the timeout and the CPU time. The first row puts
  // each limit exactly on its ceiling and passes.
  const std::uint64_t hour = 3'600'000;
  const struct {
    ActionResourceLimits limits;
    std::string error;
  } cases[] = {
      {{hour, 16'777'216, 17'179'869'184, hour}, ""},
      {{1, 1, std::nullopt, std::nullopt}, ""},
      {{0, 0, 0, 0}, "action_timeout_ms must not be a nil UUID"},
      {{5'000'000, 0, 0, 0}, "max_output_bytes must not be a nil UUID"},
      {{5'000'000, 1, 0, 0}, "memory_bytes must not be a nil UUID"},
      {{5'000'000, 1, std::nullopt, 0}, "cpu_time_ms must not be a nil UUID"},
      {{hour + 1, 16'777'217, std::nullopt, std::nullopt},
       "action_timeout_ms exceeds the maximum value of 3600000"},
      {{hour, 16'777'217, 17'179'869'185, std::nullopt},
       "max_output_bytes exceeds the maximum value of 16777216"},
      {{hour, 1, 17'179'869'185, hour + 1},
       "memory_bytes exceeds the maximum value of 17179869184"},
      {{hour, 1, std::nullopt, hour + 1}, "cpu_time_ms exceeds the maximum value of 3600000"},
  };
  for (const auto& [limits, error] : cases) {
    SCOPED_TRACE(error);
    // With several limits too high, the first in member order is reported: the row that exceeds
    // both timeout and output names the timeout.
    const auto valid = limits.validate();
    if (error.empty())
      EXPECT_TRUE(valid) << valid.error();
    else
      EXPECT_EQ(valid.error().message(), error);
  }
}

// Many rows break two rules at once and expect the earlier one, which fixes the order of the
// checks. Other rows stand on a limit and pass, next to one a single step beyond it. A blank text
// is reported before its length is looked at: 300 spaces in tool are empty, not too long.
TEST(BoundedActionIntent, ValidateInOrder) {
  using Change = std::function<void(BoundedActionIntent&)>;
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // Builds arguments whose canonical form has the given size, which must be at least 8. For
  // 1048576 that is 1048568 letters plus the eight bytes of structure. The extra spaces in the
  // source text must not count.
  auto arguments_of_size = [](std::size_t bytes) {
    // {"a":"…"} is eight bytes around the text.
    return json::parse(R"({ "a" : ")" + std::string(bytes - 8, 'x') + "\" }").value();
  };
  auto pinned = [](std::string_view skill, std::string_view version) {
    // The default content_hash is accepted: a row below passes with two Skills made here.
    return PinnedSkill{id<SkillId>(skill), id<SkillVersionId>(version), "1.0.0", ContentHash()};
  };
  struct Case {
    Change change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {[](auto&) {}, ""},
      {[](auto& i) {
         // An unsupported schema is reported before any member is judged.
         i.schema_version = 2;
         i.action_id = ActionId();
       },
       "unsupported BoundedActionIntent schema version 2; expected 1"},
      {[](auto& i) {
         i.action_id = ActionId();
         i.passage_id = PassageId();
       },
       "action_id must not be a nil UUID"},
      {[](auto& i) {
         i.passage_id = PassageId();
         i.step_id = StepId();
       },
       "passage_id must not be a nil UUID"},
      {[](auto& i) {
         i.step_id = StepId();
         i.chamber_id = ChamberId();
         // The missing tool comes later in the order than the ids, so the nil step is reported.
         i.tool = "";
       },
       "step_id must not be a nil UUID"},
      {[](auto& i) {
         i.station_id = StationId();
         i.chamber_id = ChamberId();
       },
       "station_id must not be a nil UUID"},
      {[](auto& i) {
         i.chamber_id = ChamberId();
         i.tool = "";
       },
       "chamber_id must not be a nil UUID"},
      {[](auto& i) { i.tool = std::string(256, 't'); }, ""},
      {[](auto& i) {
         // One byte over the limit of 256, which the row above meets exactly.
         i.tool = std::string(257, 't');
         i.idempotency_key = "";
       },
       "tool exceeds the maximum length of 256 bytes"},
      {[](auto& i) { i.tool = std::string(300, ' '); }, "tool must not be empty"},
      {[](auto& i) {
         // A tab counts as blank, as spaces do.
         i.idempotency_key = "\t";
         i.arguments = json::Value();
       },
       "idempotency_key must not be empty"},
      {[](auto& i) { i.idempotency_key = std::string(257, 'k'); },
       "idempotency_key exceeds the maximum length of 256 bytes"},
      {[](auto& i) { i.arguments = json::Value(); },
       "action arguments belongs to a different JSON object"},
      {[](auto& i) { i.arguments = json::parse("[]").value(); },
       "action arguments belongs to a different JSON object"},
      {[](auto& i) {
         // Any JSON value that is not an object is refused; the rows around this one try null, an
         // array and a string.
         i.arguments = json::parse(R"("text")").value();
         i.required_capabilities = {};
       },
       "action arguments belongs to a different JSON object"},
      {[](auto& i) { i.arguments = json::parse("{}").value(); }, ""},
      {[&](auto& i) { i.arguments = arguments_of_size(1'048'576); }, ""},
      {[&](auto& i) {
         // One byte more than the row above, which passes at exactly 1048576.
         i.arguments = arguments_of_size(1'048'577);
         i.required_capabilities = {};
       },
       "action_arguments exceeds the maximum length of 1048576 bytes"},
      {[](auto& i) {
         // The set is not empty, but it lacks the fixture's primary capability, filesystem.read.
         // Having some capability is not enough.
         i.required_capabilities = {Capability::FilesystemWrite};
         i.expires_at_ms = i.issued_at_ms;
       },
       "primary action capability belongs to a different complete action capability set"},
      {[](auto& i) { i.required_capabilities = {}; },
       "primary action capability belongs to a different complete action capability set"},
      {[](auto& i) { i.expires_at_ms = i.issued_at_ms; }, "action must expire after it is issued"},
      {[](auto& i) {
         // Expiring before the issue time gives the same error as expiring at it, and both come
         // before the limits are looked at.
         i.expires_at_ms = i.issued_at_ms - 1;
         i.resource_limits.timeout_ms = 0;
       },
       "action must expire after it is issued"},
      {[](auto& i) { i.expires_at_ms = i.issued_at_ms + 86'400'000; }, ""},
      {[](auto& i) {
         // One millisecond over 24 hours; the row above passes with exactly 86400000.
         i.expires_at_ms = i.issued_at_ms + 86'400'001;
         i.resource_limits.timeout_ms = 0;
       },
       "action_lifetime_ms exceeds the maximum value of 86400000"},
      // The difference would overflow: it saturates and is still too long.
      {[&](auto& i) {
         i.issued_at_ms = kMin;
         i.expires_at_ms = kMax;
       },
       "action_lifetime_ms exceeds the maximum value of 86400000"},
      {[](auto& i) { i.resource_limits.memory_bytes = 0; }, "memory_bytes must not be a nil UUID"},
      {[&](auto& i) {
         // Different Skills that share a version id, which counts as a duplicate. The CPU time,
         // one over its ceiling, is reported first because the limits are checked before the
         // pinned Skills.
         i.pinned_skills = {pinned(kSkill, kGate), pinned(kStep, kGate)};
         i.resource_limits.cpu_time_ms = 3'600'001;
       },
       "cpu_time_ms exceeds the maximum value of 3600000"},
      {[&](auto& i) {
         // The same pair with valid limits, so now the duplicate is reported. The version id alone
         // decides this, as the two skill ids differ.
         i.pinned_skills = {pinned(kSkill, kGate), pinned(kStep, kGate)};
       },
       "duplicate action Skill version"},
      {[&](auto& i) {
         // With different version ids the pair passes.
         i.pinned_skills = {pinned(kSkill, kGate), pinned(kStep, kApprover)};
       },
       ""},
      {[&](auto& i) { i.pinned_skills = {}; }, ""},
      // A nil skill_id sorts first and fails before the later duplicate is seen.
      {[&](auto& i) {
         i.pinned_skills = {pinned(kSkill, kGate),
                            pinned(kStep, kGate),
                            {SkillId(), id<SkillVersionId>(kAction), "1.0.0", ContentHash()}};
       },
       "skill_id must not be a nil UUID"},
      {[&](auto& i) {
         auto skill = pinned(kSkill, kGate);
         // Semantic versions have three numbers; this one lacks the patch number.
         skill.semantic_version = "1.0";
         i.pinned_skills = {skill};
       },
       "invalid semantic version 1.0"},
  };
  for (const auto& [change, error] : cases) {
    SCOPED_TRACE(error);
    auto i = intent();
    change(i);
    const auto valid = i.validate();
    // gate_binding runs on each row as well: it has to succeed where validate does and otherwise
    // return an equal error, so an invalid intent yields no binding for a gate.
    const auto binding = i.gate_binding();
    if (error.empty()) {
      EXPECT_TRUE(valid) << valid.error();
      EXPECT_TRUE(binding);
    } else {
      // ASSERT, because reading error() from a result that holds a value is undefined.
      ASSERT_FALSE(valid);
      EXPECT_EQ(valid.error().message(), error);
      ASSERT_FALSE(binding);
      EXPECT_EQ(binding.error(), valid.error());
    }
  }
}

// The limit on the arguments applies to their canonical bytes, so layout in the source text costs
// nothing and cannot change the verdict.
TEST(BoundedActionIntent, ArgumentsAreMeasuredInCanonicalForm) {
  auto spaced = intent();
  // Eight less than the limit. With {"a":""} around it the canonical size is exactly 1048576,
  // although the spaced text is longer than that.
  const std::string padding(1'048'568, 'x');
  spaced.arguments = json::parse("{\n   \"a\"   :   \"" + padding + "\"\n}").value();
  EXPECT_TRUE(spaced.validate());
  // Here the structure takes 14 bytes, since the second member adds six, so six letters are cut:
  // 1048562 plus 14 is the limit again.
  spaced.arguments = json::parse(R"({"b":1,"a":")" + padding.substr(6) + "\"}").value();
  EXPECT_EQ(canonical_json_bytes(spaced.arguments)->size(), 1'048'576u);
  EXPECT_TRUE(spaced.validate());
}

// The set holds three capabilities, but the binding names the one in required_capability, which is
// not the first of the list.
TEST(BoundedActionIntent, GateBindingTakesThePrimaryCapability) {
  auto i = intent();
  i.required_capability = Capability::ProcessExecHost;
  i.required_capabilities = {Capability::FilesystemRead, Capability::ProcessExecHost,
                             Capability::NetworkEgress};
  const auto binding = i.gate_binding().value();
  // The hash is taken from the changed intent, since the capabilities are part of what it covers.
  // The ids are copied from the intent.
  EXPECT_EQ(binding, (GateBinding{id<ActionId>(kAction), ContentHash::of_canonical(i).value(),
                                  id<PassageId>(kPassage), id<StationId>(kStation),
                                  id<ChamberId>(kChamber), Capability::ProcessExecHost}));
  // For the unchanged fixture, the hash in the binding equals the digest of the hand-written text.
  EXPECT_EQ(intent().gate_binding()->action_hash, ContentHash::digest(intent_canonical()));
}

}  // namespace
}  // namespace tarno::core::action_fixtures
