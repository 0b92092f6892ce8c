/*
 * Validates changes and their recovery plans, writes and reads both as JSON, and checks what a
 * plan's hash covers. The validation and change JSON tests start from one valid file change and
 * alter fresh copies of it. Reading and validation are separate stages: a plan can read well and
 * still be refused by validate, as a guaranteed snapshot holding patch material is. The hash is
 * taken over canonical bytes, so different texts of one plan hash alike.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "core/change_journal/change_details.hpp"
#include "core/change_journal/recovery_plan.hpp"
#include "fixture_values.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core {
namespace {

using fixture_values::hash_of;

// The reference and the hashed text are repeated as literals in the JSON and hash tests, so a new
// value here needs the same edit there.
LocalRecoveryMaterial snapshot() {
  return {LocalRecoveryMaterialKind::Snapshot, "vault:entry-1", hash_of("pre-image")};
}

// Has to pass validate as it stands, which the first table row proves; otherwise other rows could
// fail for a reason they do not name. The JSON test also matches its operation and target as
// literal text.
ChangeDetails file_write() {
  ChangeDetails c;
  c.side_effect_class = SideEffectClass::FileSystem;
  c.operation = "file.write";
  c.target_ref = "notes/today.md";
  // Modify needs both hashes, and they must differ.
  c.file_delta = FileDelta{FileOperation::Modify, hash_of("before"), hash_of("after")};
  c.recovery_plan = GuaranteedSnapshot{snapshot()};
  c.command_fingerprint = hash_of("command");
  c.environment_fingerprint = hash_of("environment");
  return c;
}

TEST(ChangeJournal, ValidationTable) {
  // One error covers the bad pairings of before and after hashes, whether one is missing, one is
  // too many or both are equal.
  const auto before_after = DomainError::hash_mismatch("file before/after");
  // Makes a row's edit function, which replaces the whole delta. Create accepts only an after
  // hash, Delete only a before hash, and Modify two unequal ones.
  const auto delta = [](FileOperation op, std::optional<ContentHash> before,
                        std::optional<ContentHash> after) {
    // Captures by copy because the returned function runs later in the loop, when the parameters
    // of this call are gone.
    return [=](ChangeDetails& c) { c.file_delta = FileDelta{op, before, after}; };
  };
  const auto a = hash_of("a");
  const auto b = hash_of("b");
  const auto material_ref = DomainError::empty_field("recovery material reference");
  // Limits are met from both sides, as with operations of 128 bytes, which pass, and 129, which do
  // not. Trailing spaces count: 126 letters and three spaces make 129. Blankness is not limited to
  // ASCII, since the white space row includes a no-break space, the bytes C2 A0.
  const struct {
    std::string name;
    std::function<void(ChangeDetails&)> change;
    std::optional<DomainError> error;
  } cases[] = {
      {"valid", [](ChangeDetails&) {}, std::nullopt},
      {"operation 128", [](ChangeDetails& c) { c.operation = std::string(128, 'o'); },
       std::nullopt},
      {"operation 129", [](ChangeDetails& c) { c.operation = std::string(129, 'o'); },
       DomainError::field_too_long("change operation", 128)},
      {"operation 126 and three spaces",
       [](ChangeDetails& c) { c.operation = std::string(126, 'o') + "   "; },
       DomainError::field_too_long("change operation", 128)},
      {"operation white space", [](ChangeDetails& c) { c.operation = " \t\xC2\xA0"; },
       DomainError::empty_field("change operation")},
      {"operation before target",
       [](ChangeDetails& c) {
         // Both fields are blank, and validate must name the operation, which it checks first.
         c.operation = "";
         c.target_ref = "";
       },
       DomainError::empty_field("change operation")},
      {"target 2048", [](ChangeDetails& c) { c.target_ref = std::string(2048, 't'); },
       std::nullopt},
      {"target 2049", [](ChangeDetails& c) { c.target_ref = std::string(2049, 't'); },
       DomainError::field_too_long("change target reference", 2048)},
      {"file change without delta", [](ChangeDetails& c) { c.file_delta.reset(); },
       DomainError::empty_field("filesystem delta")},
      {"create", delta(FileOperation::Create, std::nullopt, a), std::nullopt},
      {"create with both", delta(FileOperation::Create, a, b), before_after},
      {"delete", delta(FileOperation::Delete, a, std::nullopt), std::nullopt},
      {"delete with both", delta(FileOperation::Delete, a, b), before_after},
      {"modify with one", delta(FileOperation::Modify, a, std::nullopt), before_after},
      {"modify unchanged", delta(FileOperation::Modify, a, a), before_after},
      {"application with delta",
       [](ChangeDetails& c) { c.side_effect_class = SideEffectClass::Application; },
       DomainError::parent_mismatch("file delta", "filesystem side effect")},
      {"external change without delta",
       [](ChangeDetails& c) {
         // A change outside the filesystem passes without a delta. Its reason code has capitals, a
         // space and punctuation, which shows that the code is not held to a stricter format.
         c.side_effect_class = SideEffectClass::ExternalSystem;
         c.file_delta.reset();
         c.recovery_plan = Irreversible{"Sent E-Mail!"};
       },
       std::nullopt},
      {"delta error before plan error",
       [](ChangeDetails& c) {
         // The base change has a delta, so it can be dereferenced. Dropping one hash breaks the
         // Modify rule while the blank reason breaks the plan, and only the delta error may be
         // reported.
         c.file_delta->after_hash.reset();
         c.recovery_plan = Irreversible{""};
       },
       before_after},
      {"snapshot ref blank",
       [a](ChangeDetails& c) {
         // The inner braces fill the recovery material in the order kind, reference, hash.
         c.recovery_plan = GuaranteedSnapshot{{snapshot().kind, " ", a}};
       },
       material_ref},
      {"snapshot ref 2049",
       [a](ChangeDetails& c) {
         c.recovery_plan = GuaranteedSnapshot{{snapshot().kind, std::string(2049, 'r'), a}};
       },
       DomainError::field_too_long("recovery material reference", 2048)},
      {"guaranteed patch",
       [a](ChangeDetails& c) {
         // A guarantee needs a snapshot. The same patch is accepted under BestEffort in the next
         // row.
         c.recovery_plan = GuaranteedSnapshot{{LocalRecoveryMaterialKind::Patch, "vault:patch", a}};
       },
       DomainError::parent_mismatch("guaranteed recovery material", "snapshot")},
      {"best-effort patch",
       [a](ChangeDetails& c) {
         c.recovery_plan = BestEffort{{LocalRecoveryMaterialKind::Patch, "vault:patch", a}};
       },
       std::nullopt},
      {"best-effort ref blank",
       [a](ChangeDetails& c) {
         // The material reference is checked for best effort plans as well, with the same error as
         // for guaranteed ones.
         c.recovery_plan = BestEffort{{snapshot().kind, "", a}};
       },
       material_ref},
      {"compensating ref blank",
       [a](ChangeDetails& c) {
         // A newline alone counts as blank. This plan has a reference of its own and no recovery
         // material, so the error names the action reference.
         c.recovery_plan = CompensatingAction{"\n", a};
       },
       DomainError::empty_field("compensating action reference")},
      {"compensating ref 2049",
       [a](ChangeDetails& c) {
         c.recovery_plan = CompensatingAction{std::string(2049, 'x'), a};
       },
       DomainError::field_too_long("compensating action reference", 2048)},
      {"irreversible 129",
       [](ChangeDetails& c) { c.recovery_plan = Irreversible{std::string(129, 'R')}; },
       DomainError::field_too_long("irreversible reason code", 128)},
      {"irreversible blank", [](ChangeDetails& c) { c.recovery_plan = Irreversible{" "}; },
       DomainError::empty_field("irreversible reason code")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row edits its own copy, so a change made for one row cannot reach the next.
    auto change = file_write();
    c.change(change);
    const auto result = change.validate();
    if (c.error)
      EXPECT_EQ(result.error(), *c.error);
    else
      EXPECT_TRUE(result) << result.error();
  }
}

TEST(ChangeJournal, ChangeJson) {
  auto change = file_write();
  change.side_effect_class = SideEffectClass::Application;
  // A file delta belongs only to filesystem changes, so it goes when the side effect class
  // changes. This also gives the null that the text below expects.
  change.file_delta.reset();
  const auto text = json::to_text(change).value();
  // Stops at the opening quote of the hash, so its digits need not be spelled out. An absent delta
  // is written as null, not left out.
  EXPECT_TRUE(text.starts_with(
      R"({"side_effect_class":"application","operation":"file.write","target_ref":"notes/today.md",)"
      R"("file_delta":null,"recovery_plan":{"kind":"guaranteed_snapshot","material":{"kind":)"
      R"("snapshot","opaque_ref":"vault:entry-1","material_hash":")"))
      << text;
  // The canonical form keeps the null too, so an absent delta is still part of those bytes.
  EXPECT_NE(canonical_json_bytes(change).value().find(R"("file_delta":null)"), std::string::npos);
  EXPECT_EQ(json::from_text<ChangeDetails>(text).value(), change);

  const auto with_delta = json::to_text(file_write()).value();
  EXPECT_NE(with_delta.find(R"("file_delta":{"operation":"modify","before_hash":")"),
            std::string::npos);
  auto created = file_write();
  created.file_delta = FileDelta{FileOperation::Create, std::nullopt, hash_of("a")};
  EXPECT_NE(json::to_text(created).value().find(R"({"operation":"create","before_hash":null,)"),
            std::string::npos);

  std::string extra = text;
  // Position 1 is just after the opening brace, so the trailing comma keeps the text valid. The
  // reader must skip the unknown member whole, including its nested object.
  extra.insert(1, R"("note":{"kind":1},)");
  EXPECT_EQ(json::from_text<ChangeDetails>(extra).value(), change);
  std::string capital = text;
  // The first match is the side effect class value, and 11 is the length of that word. The text
  // stays well formed and differs only in the case of one letter, which is enough for a refusal.
  capital.replace(capital.find("application"), 11, "Application");
  EXPECT_FALSE(json::from_text<ChangeDetails>(capital));
}

TEST(ChangeJournal, PlanReadingTable) {
  const auto h = hash_of("x").to_hex();
  // A complete material object. In the compensating action row it is an extra member that belongs
  // to other kinds of plan, and the reader ignores it.
  const auto material = R"({"kind":"snapshot","opaque_ref":"v","material_hash":")" + h + R"("})";
  // The kind may come after the members it governs, but a missing or repeated member fails the
  // read. A guaranteed snapshot with patch material does read, because matching the material to
  // the plan is left to validate.
  const struct {
    std::string text;
    std::optional<RecoveryPlan> plan;  // none: the read fails
  } cases[] = {
      {R"({"kind":"guaranteed_snapshot","material":)" + material + "}",
       GuaranteedSnapshot{{LocalRecoveryMaterialKind::Snapshot, "v", hash_of("x")}}},
      {R"({"material":)" + material + R"(,"kind":"best_effort"})",
       BestEffort{{LocalRecoveryMaterialKind::Snapshot, "v", hash_of("x")}}},
      {R"({"kind":"compensating_action","action_ref":"undo","action_hash":")" + h +
           R"(","material":)" + material + "}",
       CompensatingAction{"undo", hash_of("x")}},
      {R"({"reason_code":"sent","kind":"irreversible"})", Irreversible{"sent"}},
      {R"({"kind":"guaranteed_snapshot","material":{"kind":"patch","opaque_ref":"v",)"
       R"("material_hash":")" +
           h + R"("}})",
       GuaranteedSnapshot{{LocalRecoveryMaterialKind::Patch, "v", hash_of("x")}}},
      {R"({"kind":"guaranteed_snapshot"})", std::nullopt},
      {R"({"kind":"compensating_action","action_ref":"undo"})", std::nullopt},
      {R"({"kind":"Irreversible","reason_code":"sent"})", std::nullopt},
      {R"({"reason_code":"sent"})", std::nullopt},
      {R"({"kind":"irreversible","kind":"irreversible","reason_code":"sent"})", std::nullopt},
      {R"({"kind":"irreversible","reason_code":"a","reason_code":"b"})", std::nullopt},
      {R"({"kind":"best_effort","material":{"kind":"copy","opaque_ref":"v","material_hash":")" + h +
           R"("}})",
       std::nullopt},
      {R"({"kind":"best_effort","material":{"kind":"patch","opaque_ref":"v","material_hash":"ab"}})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = json::from_text<RecoveryPlan>(c.text);
    // A refused text is checked only for failing, so the wording of these errors is not fixed
    // here.
    if (c.plan)
      EXPECT_EQ(read.value(), *c.plan);
    else
      EXPECT_FALSE(read);
  }
}

TEST(ChangeJournal, PlanHashIsOverTheCanonicalForm) {
  const auto h = hash_of("x");
  const RecoveryPlan compensating = CompensatingAction{"undo", h};
  // Members are sorted by name, which puts kind last here although the ordinary writer put it
  // first for the snapshot plan in ChangeJson.
  EXPECT_EQ(canonical_json_bytes(compensating).value(),
            R"({"action_hash":")" + h.to_hex() +
                R"(","action_ref":"undo","kind":"compensating_action"})");
  const RecoveryPlan snapshot_plan = GuaranteedSnapshot{snapshot()};
  // Sorting reaches nested objects: material_hash comes before opaque_ref, the reverse of the
  // ordinary writer.
  EXPECT_EQ(canonical_json_bytes(snapshot_plan).value(),
            R"({"kind":"guaranteed_snapshot","material":{"kind":"snapshot","material_hash":")" +
                hash_of("pre-image").to_hex() + R"(","opaque_ref":"vault:entry-1"}})");

  // Tag last, hex in capitals, an extra member of another variant: the same plan and hash.
  std::string upper = h.to_hex();
  // toupper is defined only for EOF and values that fit an unsigned char, so the char is cast
  // first, as it may be signed.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const auto read = json::from_text<RecoveryPlan>(
      R"({"action_hash":")" + upper +
      R"(","material":{},"action_ref":"undo","kind":"compensating_action"})");
  ASSERT_TRUE(read) << read.error().text();
  // The hash is computed from the plan that was read, not from its text, so capitals, member order
  // and the extra member have no effect on it.
  EXPECT_EQ(ContentHash::of_canonical(*read).value(),
            ContentHash::of_canonical(compensating).value());
}

}  // namespace
}  // namespace tarno::core
