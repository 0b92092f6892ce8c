// The effect log's records and checks, on values in memory.

#include <gtest/gtest.h>

#include "chat_runner/recovery/effect_wal.hpp"
#include "chat_runner/recovery/recovery_preimage.hpp"
#include "core/domain/canonical_json.hpp"
#include "json/read.hpp"
#include "vault_fixture.hpp"

namespace tarno::chat_runner::recovery {
namespace {

using core::DomainError;
using core::FileOperation;
using testing::effect_identity;
using testing::hash_of;
using testing::material_binding;

// A chained log of these events, one millisecond apart.
std::vector<EffectWalEntry> chain(const std::vector<EffectWalEvent>& events) {
  // The chain is built without being verified, so a test can ask for phases in a forbidden order
  // and still get correct numbers, times and hashes.
  std::vector<EffectWalEntry> entries;
  for (std::size_t i = 0; i < events.size(); ++i) {
    // The third event, for example, gets sequence 3, time 1002 and the hash of the second entry.
    // The first has no entry before it and so no previous hash.
    EffectWalRecord record{1,
                           effect_identity(),
                           static_cast<std::uint32_t>(i + 1),
                           i == 0 ? std::nullopt : std::optional(entries.back().entry_hash),
                           static_cast<std::int64_t>(1000 + i),
                           events[i]};
    // make computes the entry's hash from the record, and the next round reads it through
    // entries.back(). value() throws if the record is refused, so an event that is invalid by
    // itself cannot be used here.
    entries.push_back(EffectWalEntry::make(std::move(record)).value());
  }
  return entries;
}

// The first material keeps the file and the second deletes it, so both kinds of post-state are
// needed to match it.
const Prepared kPrepared{{material_binding(1), material_binding(2, FileOperation::Delete)}};
// Lists the materials in the order of kPrepared. The deleted one has no hash afterwards.
const Observed kObserved{{{hash_of("material1"), hash_of("after")}, {hash_of("material2"), std::nullopt}}};

std::string message_of(const std::expected<void, RecoveryVaultError>& result) {
  return result ? "valid" : result.error().message();
}

TEST(EffectWalEvent, Checks) {
  std::vector<EffectMaterialBinding> many;
  // 65 materials are one more than the limit. The pop_back below leaves 64, which must pass.
  for (std::uint32_t i = 0; i < 65; ++i) many.push_back(material_binding(i));
  EXPECT_EQ(validate_event(Prepared{many}).error(),
            DomainError::field_too_long("effect_recovery_materials", 64));
  many.pop_back();
  EXPECT_TRUE(validate_event(Prepared{many}));
  EXPECT_EQ(validate_event(Prepared{}).error(), DomainError::empty_field("effect recovery materials"));

  // Two materials may share neither the reference nor the hash. Each copy repeats just one of the
  // two, so each rule is tested by itself.
  auto same_ref = material_binding(2);
  same_ref.opaque_ref = material_binding(1).opaque_ref;
  auto same_hash = material_binding(2);
  same_hash.material_hash = material_binding(1).material_hash;
  for (const auto& repeat : {same_ref, same_hash})
    EXPECT_EQ(validate_event(Prepared{{material_binding(1), repeat}}).error(),
              DomainError::duplicate("effect recovery material"));
  auto bad_ref = material_binding(1);
  bad_ref.opaque_ref = "rv1-xyz";
  EXPECT_EQ(validate_event(Prepared{{bad_ref}}).error(),
            DomainError::invalid_encoding("recovery opaque reference"));

  EXPECT_EQ(validate_event(Observed{}).error(), DomainError::empty_field("effect post states"));
  // The material's hash alone decides what is a repeat; the differing post-states do not make the
  // pair valid.
  EXPECT_EQ(validate_event(Observed{{{hash_of("m"), std::nullopt}, {hash_of("m"), hash_of("a")}}})
                .error(),
            DomainError::duplicate("effect post-state material"));

  EXPECT_TRUE(validate_event(Aborted{"cancelled_before_mutation"}));
  // A reason code may contain lowercase letters and underscores, as the accepted one above does. A
  // capital letter, a hyphen and an inner space are each refused.
  for (const std::string bad : {"Cancelled", "target-unavailable", "a b"})
    EXPECT_EQ(validate_event(Aborted{bad}).error(),
              DomainError::invalid_encoding("effect abort reason code"))
        << bad;
  // A single blank counts as empty and is not reported as a bad character.
  EXPECT_EQ(validate_event(Aborted{" "}).error(), DomainError::empty_field("effect_abort_reason"));
  // 129 characters are one more than the limit.
  EXPECT_EQ(validate_event(Aborted{std::string(129, 'a')}).error(),
            DomainError::field_too_long("effect_abort_reason", 128));
}

TEST(EffectWalEvent, JsonFormIsTaggedByPhase) {
  const auto text = core::canonical_json_bytes(EffectWalEvent{Started{}}).value();
  EXPECT_EQ(text, R"({"phase":"started"})");
  // Canonical JSON sorts its keys, so action_result_hash comes before phase. The hash must not
  // depend on the order in which the fields are written.
  EXPECT_EQ(core::canonical_json_bytes(EffectWalEvent{ResultBound{hash_of("r")}}).value(),
            R"({"action_result_hash":")" + hash_of("r").to_hex() + R"(","phase":"result_bound"})");
  // An unknown phase and a missing one are both refused when read.
  EXPECT_FALSE(json::from_text<EffectWalEvent>(R"({"phase":"finished"})"));
  EXPECT_FALSE(json::from_text<EffectWalEvent>(R"({"reason_code":"x"})"));

  const auto entry = chain({kPrepared}).front();
  const auto bytes = core::canonical_json_bytes(entry).value();
  // The first entry writes its missing link as an explicit null instead of leaving the key out.
  // The entry must also come back equal after reading.
  EXPECT_NE(bytes.find(R"("previous_entry_hash":null)"), std::string::npos);
  EXPECT_EQ(json::from_text<EffectWalEntry>(bytes).value(), entry);
}

// A log starts with prepared. From there it goes to started or straight to aborted, from started
// to observed or aborted, and from either of these to result_bound, which ends it. A log may also
// stop early, as the one with a single prepared entry shows.
TEST(EffectWal, PhaseOrder) {
  const Started started;
  const Aborted aborted{"cancelled_before_mutation"};
  const ResultBound bound{hash_of("result")};
  struct Case {
    std::vector<EffectWalEvent> events;
    std::string expected;
  };
  // The observed cases also compare with what was prepared: the same number of materials, in the
  // same order, with a hash after a change and none after a delete. The last two cases break this
  // for the deleted and for the kept file.
  const std::vector<Case> cases = {
      {{kPrepared}, "valid"},
      {{kPrepared, started, kObserved, bound}, "valid"},
      {{kPrepared, aborted, bound}, "valid"},
      {{kPrepared, started, aborted, bound}, "valid"},
      {{kPrepared, bound}, "invalid local effect transition from prepared to result_bound"},
      {{kPrepared, started, kObserved, bound, started},
       "invalid local effect transition from result_bound to started"},
      {{kPrepared, kObserved}, "invalid local effect transition from prepared to observed"},
      {{kPrepared, started, kPrepared}, "invalid local effect transition from started to prepared"},
      {{started}, "local recovery record is corrupt: effect WAL first phase"},
      {{}, "local recovery record is corrupt: empty effect WAL"},
      {{kPrepared, started, Observed{{kObserved.post_states[0]}}},
       "local recovery binding mismatch: observed/prepared material count"},
      {{kPrepared, started, Observed{{kObserved.post_states[1], kObserved.post_states[0]}}},
       "local recovery binding mismatch: observed/prepared material state"},
      {{kPrepared, started,
        Observed{{kObserved.post_states[0], {hash_of("material2"), hash_of("a")}}}},
       "local recovery binding mismatch: observed/prepared material state"},
      {{kPrepared, started,
        Observed{{{hash_of("material1"), std::nullopt}, kObserved.post_states[1]}}},
       "local recovery binding mismatch: observed/prepared material state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // chain() gives each log sound numbers and links, so a refusal comes from the phases or the
    // materials.
    EXPECT_EQ(message_of(EffectWal::verify(chain(c.events))), c.expected);
  }
}

// Each edit starts from the same valid log of three entries. Most change a record but keep its
// stored hash, so the two no longer agree.
TEST(EffectWal, ChainRefusesAnyChangeOfARecord) {
  const auto valid = chain({kPrepared, Started{}, kObserved});
  ASSERT_TRUE(EffectWal::verify(valid));
  const std::string chain_text = "local recovery record is corrupt: effect WAL chain";

  using Edit = std::function<void(std::vector<EffectWalEntry>&)>;
  const std::vector<std::pair<std::string, Edit>> edits = {
      {"sequence 0", [](auto& e) { e[0].record.sequence = 0; }},
      {"sequence 2", [](auto& e) { e[0].record.sequence = 2; }},
      {"schema", [](auto& e) { e[1].record.schema_version = 2; }},
      {"time", [](auto& e) { e[1].record.recorded_at_ms += 1; }},
      {"identity", [](auto& e) { e[2].record.identity.action_hash = hash_of("other"); }},
      {"previous hash in the first", [](auto& e) { e[0].record.previous_entry_hash = hash_of("x"); }},
      {"missing link", [](auto& e) { e[1].record.previous_entry_hash.reset(); }},
      {"entry removed", [](auto& e) { e.erase(e.begin() + 1); }},
      {"rehashed entry breaks the next link",
       [](auto& e) {
         // The time goes from 1001 to 1002, the same as in entry 3, so the order of times still
         // holds. With the hash made anew, entry 2 is sound by itself, and only the old hash kept
         // in entry 3 gives the change away.
         e[1].record.recorded_at_ms += 1;
         e[1] = EffectWalEntry::make(e[1].record).value();
       }},
  };
  for (const auto& [name, edit] : edits) {
    SCOPED_TRACE(name);
    // A fresh copy, so that edits do not add up.
    auto entries = valid;
    edit(entries);
    EXPECT_EQ(message_of(EffectWal::verify(entries)), chain_text);
  }

  auto nil = chain({kPrepared});
  // The hash does not fit this record either, yet the nil id is what gets reported, so the
  // identity is checked before the hash.
  nil[0].record.identity.step_id = {};
  EXPECT_EQ(message_of(EffectWal::verify(nil)),
            "local recovery domain validation failed: " +
                DomainError::nil_id("effect_step_id").message());
}

TEST(EffectWal, TimesMayRepeatButNeverGoBack) {
  auto entries = chain({kPrepared, Started{}});
  entries[1].record.recorded_at_ms = entries[0].record.recorded_at_ms;
  // The hash is made anew after each change of time, so that the time rule alone decides.
  entries[1] = EffectWalEntry::make(entries[1].record).value();
  EXPECT_TRUE(EffectWal::verify(entries));
  // Now 999 against the 1000 of the first entry, one millisecond too early.
  entries[1].record.recorded_at_ms -= 1;
  entries[1] = EffectWalEntry::make(entries[1].record).value();
  EXPECT_EQ(message_of(EffectWal::verify(entries)),
            "local recovery record is corrupt: effect WAL chain");
}

// verify_recovery_binding ties four things together: the log, the change to be undone, the stored
// material and the preimage. It returns the hash the file should have now, or nullopt if the
// effect deleted it. Each failure below changes one input and leaves the others matching.
TEST(EffectWal, RecoveryBinding) {
  const auto identity = effect_identity();
  auto target = testing::rf::binding(1, 9);
  target.material_hash = hash_of("material1");
  const core::LocalRecoveryMaterial material{core::LocalRecoveryMaterialKind::Snapshot,
                                             testing::opaque_ref(1), hash_of("material1")};
  const auto preimage = FileRecoveryPreimage::capture_in_root(identity, FileOperation::Modify, 0,
                                                              "a.txt", "old", 5)
                            .value();
  // The binding needs a log that has reached its result, so all four phases are present.
  const auto bound = chain({kPrepared, Started{}, kObserved, ResultBound{hash_of("result")}});
  EXPECT_EQ(EffectWal::verify_recovery_binding(bound, target, material, preimage).value(),
            hash_of("after"));

  const core::LocalRecoveryMaterial deleted{core::LocalRecoveryMaterialKind::Snapshot,
                                            testing::opaque_ref(2), hash_of("material2")};
  // The preimage's operation must match the one prepared for the material, and material 2 was
  // prepared as a delete.
  auto delete_preimage = preimage;
  delete_preimage.operation = FileOperation::Delete;
  EXPECT_EQ(EffectWal::verify_recovery_binding(bound, target, deleted, delete_preimage).value(),
            std::nullopt);

  // Gives "bound" on success, so a binding that wrongly passes shows up as a plain mismatch of
  // text.
  const auto failure = [&](std::span<const EffectWalEntry> entries,
                           const core::RecoveryChangeBinding& t,
                           const core::LocalRecoveryMaterial& m, const FileRecoveryPreimage& p) {
    const auto result = EffectWal::verify_recovery_binding(entries, t, m, p);
    return result ? std::string("bound") : result.error().message();
  };
  const std::string prefix = "local recovery binding mismatch: ";
  // The log is valid but has no result yet, so there is nothing to compare with the target's
  // result hash.
  EXPECT_EQ(failure(chain({kPrepared, Started{}, kObserved}), target, material, preimage),
            prefix + "action/result WAL binding");
  auto other_result = target;
  other_result.action_result_hash = hash_of("other");
  EXPECT_EQ(failure(bound, other_result, material, preimage), prefix + "action/result WAL binding");
  auto other_action = target;
  other_action.action_id = {};
  EXPECT_EQ(failure(bound, other_action, material, preimage), prefix + "action/result WAL binding");
  // The hash still fits material 1, but the reference does not: both must match the prepared
  // entry.
  auto other_ref = material;
  other_ref.opaque_ref = testing::opaque_ref(3);
  EXPECT_EQ(failure(bound, target, other_ref, preimage), prefix + "prepared recovery material");
  auto other_plan = target;
  other_plan.recovery_plan_hash = hash_of("other plan");
  EXPECT_EQ(failure(bound, other_plan, material, preimage), prefix + "prepared material commitment");
  // Material 1 was not prepared as a delete, so the preimage that says so does not fit it.
  EXPECT_EQ(failure(bound, target, material, delete_preimage),
            prefix + "prepared material commitment");
  // An aborted effect has a bound result but no observed post-state, so there is no hash to
  // return.
  const auto aborted = chain({kPrepared, Aborted{"cancelled_before_mutation"}, ResultBound{hash_of("result")}});
  EXPECT_EQ(failure(aborted, target, material, preimage), prefix + "observed material post-state");
}

}  // namespace
}  // namespace tarno::chat_runner::recovery
