/*
 * Tests the rules and the JSON form of an action result body. The two validation tables start from
 * a known good body, apply one change and compare the outcome of `validate` with the exact error
 * expected, which also fixes the order of the checks. The remaining tests cover writing, reading,
 * tagged outcomes and effects, and which optional members are written, left out or read from null.
 * A body has 13 members, two of which can be missing from its text without changing its hash, so
 * text, equality and hash are checked together.
 */
#include "core/action_result/action_result_body.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "action_result_fixtures.hpp"
#include "core/domain/canonical_json.hpp"
#include "json/read.hpp"
#include "json/value_tree.hpp"
#include "json/write.hpp"

namespace tarno::core::action_result_fixtures {
namespace {

// One table row: a label for the failure trace, an edit applied to a good body, and the expected
// result.
struct Case {
  std::string name;
  std::function<void(ActionResultBody&)> change;
  std::optional<DomainError> error;  // none: valid
};

// Shared by both validation tables. The rows do not depend on one another, since nothing is
// carried from one to the next.
void run(const std::vector<Case>& cases) {
  for (const auto& [name, change, error] : cases) {
    SCOPED_TRACE(name);
    // A new body for each row, so an edit cannot leak into later ones. The fixture itself has to
    // be valid, which the first row of ValidationTable confirms with an edit that does nothing.
    auto b = body();
    change(b);
    const auto valid = b.validate();
    // The whole error is compared, so a row also fails when a different rule refuses the body
    // first.
    if (error)
      EXPECT_EQ(valid, std::unexpected(*error));
    else
      EXPECT_TRUE(valid) << valid.error();
  }
}

// Size 1 and no media type keep the artifact acceptable, so the name and the content alone decide
// a row. The hash comes from the content: two artifacts made from "x" share a hash whatever they
// are called.
ActionArtifact artifact(std::string name, std::string_view content) {
  return {std::move(name), hash_of(content), 1, std::nullopt};
}

TEST(ActionResultBody, ValidationTable) {
  // Returns an edit for a table row. The inner lambda captures copies, because `code` and
  // `message` are gone by the time `run` calls it.
  const auto failed = [](std::string code, std::string message) {
    return [=](ActionResultBody& b) { b.outcome = {ActionOutcome::Failed{code, message}}; };
  };
  // The records must be cleared along with the effect, since a no-change effect with records left
  // in place is refused, as a later row shows.
  const auto no_change = [](ActionResultBody& b) {
    b.effect = {EffectReport::NoChange{"read_only"}};
    b.changes.clear();
  };
  // Rows with two faults fix the order of the rules: the error expected is the one from the
  // earlier rule. Whitespace counts as empty, so " " and "\t\n" both give empty_field. Lengths are
  // inclusive limits: a code of 128 characters passes, 129 fails and the error carries 128. Zero
  // attempts and zero sizes are reported as nil_id, the same kind as a missing id. Completion may
  // equal the start, even at -5, but may not come one millisecond before it.
  const std::vector<Case> cases = {
      {"valid", [](ActionResultBody&) {}, std::nullopt},
      // 1. identifiers, in order
      {"nil action", [](ActionResultBody& b) { b.action_id = {}; },
       DomainError::nil_id("action_id")},
      {"nil passage before nil step",
       [](ActionResultBody& b) {
         // Passage and step are both nil; the passage must be named, as it is checked first.
         b.passage_id = {};
         b.step_id = {};
       },
       DomainError::nil_id("passage_id")},
      {"nil step", [](ActionResultBody& b) { b.step_id = {}; }, DomainError::nil_id("step_id")},
      {"nil station", [](ActionResultBody& b) { b.station_id = {}; },
       DomainError::nil_id("station_id")},
      {"nil chamber before a bad outcome",
       [](ActionResultBody& b) {
         // The outcome is bad as well, with an empty code and message. The nil chamber wins, so
         // the ids are finished before the outcome is looked at.
         b.chamber_id = {};
         b.outcome = {ActionOutcome::Failed{"", ""}};
       },
       DomainError::nil_id("chamber_id")},
      // 2. outcome texts: the code before the message
      {"failed", failed("timeout", "It took too long."), std::nullopt},
      {"failed, blank code before blank message", failed(" ", ""),
       DomainError::empty_field("action_error_code")},
      {"failed, code 128", failed(std::string(128, 'c'), "m"), std::nullopt},
      {"failed, code 129", failed(std::string(129, 'c'), "m"),
       DomainError::field_too_long("action_error_code", 128)},
      {"failed, blank message", failed("timeout", "\t\n"),
       DomainError::empty_field("action_safe_message")},
      {"failed, message 2049", failed("timeout", std::string(2049, 'm')),
       DomainError::field_too_long("action_safe_message", 2048)},
      {"withheld, blank code",
       [](ActionResultBody& b) {
         // A withheld output carries the same two texts as a failure and reports them under the
         // same field names.
         b.outcome = {ActionOutcome::CompletedOutputWithheld{"", "m"}};
       },
       DomainError::empty_field("action_error_code")},
      {"effect unknown, message counted untrimmed",
       [](ActionResultBody& b) {
         // 2047 letters and two spaces make 2049 characters, one over the limit. Trimmed first,
         // the text would be 2047 long and pass, so this row fails if the length is ever measured
         // after trimming.
         b.outcome = {ActionOutcome::EffectUnknown{std::string(2047, 'm') + "  "}};
         b.effect = {EffectReport::Unknown{"lost_connection"}};
       },
       DomainError::field_too_long("action_safe_message", 2048)},
      // 3. execution, before artifacts
      {"blank provider before an unnamed artifact",
       [](ActionResultBody& b) {
         // Both the provider and the artifact name are empty, and the provider is the one
         // reported.
         b.execution.provider = "";
         b.artifacts = {artifact("", "x")};
       },
       DomainError::empty_field("execution_provider")},
      {"provider 129", [](ActionResultBody& b) { b.execution.provider = std::string(129, 'p'); },
       DomainError::field_too_long("execution_provider", 128)},
      {"attempt 0", [](ActionResultBody& b) { b.execution.attempt = 0; },
       DomainError::nil_id("execution_attempt")},
      {"completed before started",
       [](ActionResultBody& b) { b.execution.completed_at_ms = b.execution.started_at_ms - 1; },
       DomainError::invalid_time_range("action result")},
      {"completed when started, negative times",
       [](ActionResultBody& b) { b.execution.started_at_ms = b.execution.completed_at_ms = -5; },
       std::nullopt},
      // 4. artifacts, in list order
      {"no artifacts", [](ActionResultBody& b) { b.artifacts.clear(); }, std::nullopt},
      {"blank name", [](ActionResultBody& b) { b.artifacts = {artifact(" ", "x")}; },
       DomainError::empty_field("artifact_name")},
      {"name 513",
       [](ActionResultBody& b) { b.artifacts = {artifact(std::string(513, 'n'), "x")}; },
       DomainError::field_too_long("artifact_name", 512)},
      {"size 0", [](ActionResultBody& b) { b.artifacts[0].size_bytes = 0; },
       DomainError::nil_id("artifact_size_bytes")},
      {"empty media type", [](ActionResultBody& b) { b.artifacts[0].media_type = ""; },
       DomainError::empty_field("artifact_media_type")},
      {"media type 257",
       [](ActionResultBody& b) { b.artifacts[0].media_type = std::string(257, 't'); },
       DomainError::field_too_long("artifact_media_type", 256)},
      {"same name, other content",
       [](ActionResultBody& b) {
         // Names may repeat. Artifacts are told apart by hash, and "x" and "y" hash differently.
         b.artifacts = {artifact("a", "x"), artifact("a", "y")};
       },
       std::nullopt},
      {"same content, other name",
       [](ActionResultBody& b) {
         // Different names do not help when the content is the same.
         b.artifacts = {artifact("a", "x"), artifact("b", "x")};
       },
       DomainError::duplicate("action artifact hash")},
      {"repeat found before a later bad name",
       [](ActionResultBody& b) {
         // The second artifact repeats the first and the third has no name. The repeat is
         // reported, so names and repeats are checked together while walking the list; a pass over
         // all names first would report the empty one instead.
         b.artifacts = {artifact("a", "x"), artifact("b", "x"), artifact("", "z")};
       },
       DomainError::duplicate("action artifact hash")},
      // 5. effect reason code, before the change list
      {"no change", no_change, std::nullopt},
      {"no change, blank reason with changes",
       [](ActionResultBody& b) { b.effect = {EffectReport::NoChange{" "}}; },
       DomainError::empty_field("effect_reason_code")},
      {"unknown, reason 129",
       [](ActionResultBody& b) {
         // The reason code has the same 128-character limit for an unknown effect as the error
         // code has for an outcome.
         b.outcome = {ActionOutcome::EffectUnknown{"Lost track."}};
         b.effect = {EffectReport::Unknown{std::string(129, 'r')}};
       },
       DomainError::field_too_long("effect_reason_code", 128)},
      // 6.-8. changes: count, each record, then against the effect
      {"64 changes", [](ActionResultBody& b) { b.changes.assign(64, file_write()); }, std::nullopt},
      {"65 changes, counted before any is looked at",
       [](ActionResultBody& b) {
         // The first of 65 records is also given an empty operation, yet the count is what gets
         // reported. The row above passes with 64 copies of one record, so equal records are
         // allowed, unlike equal artifact hashes.
         b.changes.assign(65, file_write());
         b.changes[0].operation = "";
       },
       DomainError::field_too_long("action_changes", 64)},
      {"a change record's own error", [](ActionResultBody& b) { b.changes[0].file_delta.reset(); },
       DomainError::empty_field("filesystem delta")},
      {"no change with a change record",
       [](ActionResultBody& b) { b.effect = {EffectReport::NoChange{"read_only"}}; },
       DomainError::parent_mismatch("no-change effect report", "empty change records")},
      {"changed without records", [](ActionResultBody& b) { b.changes.clear(); },
       DomainError::parent_mismatch("changed effect report", "one or more change records")},
      {"unreported, with or without records",
       [](ActionResultBody& b) { b.effect = {EffectReport::Unreported{}}; }, std::nullopt},
      // 9. category names
      {"blank category",
       [](ActionResultBody& b) {
         // A space is as blank as an empty name here too.
         b.local_data.transformed_categories = {{" ", 0}};
       },
       DomainError::empty_field("transformed_category")},
      {"category 129",
       [](ActionResultBody& b) {
         b.local_data.transformed_categories = {{std::string(129, 'k'), 1}};
       },
       DomainError::field_too_long("transformed_category", 128)},
      {"category checked before the release state",
       [](ActionResultBody& b) {
         // The fixture's mode is standard, where a required owner release is refused on its own.
         // The empty category must be reported instead, which puts the category names ahead of the
         // release rules.
         b.local_data.transformed_categories = {{"", 1}};
         b.local_data.owner_release_required = true;
       },
       DomainError::empty_field("transformed_category")},
  };
  run(cases);
}

TEST(ActionResultBody, LocalReleaseTable) {
  // Expected whenever a mode other than local-first carries a required owner release, a release or
  // a receipt.
  const auto no_state =
      DomainError::parent_mismatch("non-local-first result", "no local release state");
  // Expected for local-first bodies whose flag, release and receipt do not form one of the
  // accepted combinations.
  const auto pending_or_receipt =
      DomainError::parent_mismatch("local-first result", "pending release or approved receipt");
  // Expected when a pending release describes something other than the body that holds it.
  const auto not_this_result =
      DomainError::parent_mismatch("local release descriptor", "exact Station action result");
  // mode, owner release required, release, receipt, completed or failed.
  const auto state = [](DataEgressMode mode, bool required, bool release, bool receipt,
                        bool completed = true) {
    // Captures the flags by value, since the edit runs long after `state` has returned.
    return [=](ActionResultBody& b) {
      b.local_data.mode = mode;
      b.local_data.owner_release_required = required;
      // Built from the body being edited, so the descriptor agrees with it. Rows that need a
      // mismatch alter it afterwards through `then`.
      if (release) b.local_data.release = release_of(b);
      if (receipt) b.local_data.release_receipt = receipt_commitment();
      // Turns the outcome into a failure, which matters when a local-first body has neither
      // release nor receipt.
      if (!completed) b.outcome = {ActionOutcome::Failed{"denied", "Not allowed."}};
    };
  };
  // Runs two edits in order. The second ones reach into `release` or `release_receipt`, which are
  // empty until the first has filled them, so the order cannot be swapped.
  const auto then = [](std::function<void(ActionResultBody&)> first,
                       std::function<void(ActionResultBody&)> second) {
    return [=](ActionResultBody& b) {
      first(b);
      second(b);
    };
  };
  using enum DataEgressMode;
  // Local-first has eight combinations of flag, release and receipt. Flag and release without a
  // receipt is pending; release and receipt without the flag is approved; none of the three is
  // accepted if the outcome is not completed. The other five are refused, and a lone receipt is
  // refused even for a failed action. A pending release must match the body's action hash and
  // station. An approved one is not compared, though its descriptor and receipt are still checked:
  // a value count of 0 or a nil review id fails.
  const std::vector<Case> cases = {
      {"standard, nothing", state(Standard, false, false, false), std::nullopt},
      {"protected, nothing, failed", state(Protected, false, false, false, false), std::nullopt},
      {"standard, owner release required", state(Standard, true, false, false), no_state},
      {"protected, release", state(Protected, false, true, false), no_state},
      {"standard, receipt", state(Standard, false, false, true), no_state},
      {"pending release", state(LocalFirst, true, true, false), std::nullopt},
      {"pending release of a failed action", state(LocalFirst, true, true, false, false),
       std::nullopt},
      {"pending release, invalid descriptor",
       then(state(LocalFirst, true, true, false),
            [](ActionResultBody& b) { b.local_data.release->handle = "x"; }),
       DomainError::invalid_encoding("local release handle")},
      {"pending release of another action hash",
       then(state(LocalFirst, true, true, false),
            [](ActionResultBody& b) { b.local_data.release->action_hash = hash_of("other"); }),
       not_this_result},
      {"pending release of another station",
       then(state(LocalFirst, true, true, false),
            [](ActionResultBody& b) { b.local_data.release->station_id = id_of<StationId>(99); }),
       not_this_result},
      {"owner release required, nothing", state(LocalFirst, true, false, false),
       pending_or_receipt},
      {"owner release required, receipt only", state(LocalFirst, true, false, true),
       pending_or_receipt},
      {"owner release required, both", state(LocalFirst, true, true, true), pending_or_receipt},
      {"approved release", state(LocalFirst, false, true, true), std::nullopt},
      {"approved release of another action: not compared",
       then(state(LocalFirst, false, true, true),
            [](ActionResultBody& b) { b.local_data.release->action_hash = hash_of("other"); }),
       std::nullopt},
      {"approved release, invalid descriptor",
       then(state(LocalFirst, false, true, true),
            [](ActionResultBody& b) { b.local_data.release->value_count = 0; }),
       DomainError::nil_id("local release output metadata")},
      {"approved release, nil review",
       then(state(LocalFirst, false, true, true),
            [](ActionResultBody& b) { b.local_data.release_receipt->review_id = {}; }),
       DomainError::nil_id("local release receipt review")},
      {"release without receipt", state(LocalFirst, false, true, false), pending_or_receipt},
      {"not completed, nothing", state(LocalFirst, false, false, false, false), std::nullopt},
      {"completed, nothing", state(LocalFirst, false, false, false), pending_or_receipt},
      {"receipt only", state(LocalFirst, false, false, true, false), pending_or_receipt},
  };
  run(cases);
}

TEST(ActionResultBody, WritingLeavesOutUnreportedEffectAndNoChanges) {
  auto b = body();
  b.effect = {EffectReport::Unreported{}};
  // Both conditions are needed to get the shortest text: an unreported effect and an empty change
  // list are the two members the writer drops.
  b.changes.clear();
  const auto text = json::to_text(b).value();
  // The quotes are part of the search, so it looks for a member name and not for the bare word.
  EXPECT_EQ(text.find("\"effect\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\"changes\""), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with(R"({"action_id":"00000000-0000-0000-0000-000000000001",)")) << text;
  // The two closing braces at the end show that `local_data` is the last thing written, with no
  // release or receipt after the flag. An absent exit code, in contrast, stays as null.
  EXPECT_NE(text.find(R"("execution":{"provider":"filesystem","attempt":1,)"
                      R"("started_at_ms":1700000000000,"completed_at_ms":1700000000250,)"
                      R"("exit_code":null},"local_data":{"mode":"standard",)"
                      R"("transformed_categories":{},"owner_release_required":false}})"),
            std::string::npos)
      << text;
  // 13 members less the two left out.
  EXPECT_EQ(json::to_value(b).value().tree().size(), 11u);

  // Spelled out, they read back to the same body and the same hash.
  const auto back =
      json::from_text<ActionResultBody>(text.substr(0, text.size() - 1) +
                                        R"(,"effect":{"status":"unreported"},"changes":[]})")
          .value();
  // The closing brace was cut off and the two members added before a new one. Left out and spelled
  // out must mean the same body, otherwise one result could have two hashes.
  EXPECT_EQ(back, b);
  EXPECT_EQ(ContentHash::of_canonical(back).value(), ContentHash::of_canonical(b).value());
  // Writing again drops the two members, so the text does not depend on how the body was read.
  EXPECT_EQ(json::to_text(back).value(), text);

  // A reported effect and its changes are written, the tag first.
  const auto full = json::to_text(body()).value();
  EXPECT_NE(full.find(R"("effect":{"status":"changed"},"changes":[{)"), std::string::npos) << full;
  // A body with a reported effect and change records survives the round trip as well.
  EXPECT_EQ(json::from_text<ActionResultBody>(full).value(), body());
}

TEST(ActionResultBody, ReadingErrors) {
  // A good body that some of the inputs damage. The last check replaces the 20 characters of
  // `"output":{"lines":2}` with a null output; if the fixture's output changes, `find` returns
  // npos and `replace` throws, so update both together.
  const auto text = json::to_text(body()).value();
  // A missing member is named in declaration order: with just the action id given, the passage is
  // next. The second row cuts the closing brace and adds a step id again, which is refused
  // although the body was complete. The array form needs all 13 elements, including the two that
  // may be left out of an object.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"action_id":"00000000-0000-0000-0000-000000000001"})", "missing field `passage_id`"},
      {text.substr(0, text.size() - 1) + R"(,"step_id":"00000000-0000-0000-0000-000000000003"})",
       "duplicate field `step_id`"},
      {R"(["00000000-0000-0000-0000-000000000001"])",
       "invalid length 1, expected struct ActionResultBody with 13 elements"},
      {"7", "invalid type: integer `7`, expected struct ActionResultBody"},
  };
  for (const auto& [input, error] : cases) {
    SCOPED_TRACE(input);
    const auto read = json::from_text<ActionResultBody>(input);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, error);
  }
  // Null is an output.
  EXPECT_TRUE(json::from_text<ActionResultBody>(
      std::string(text).replace(text.find(R"("output":{"lines":2})"), 20, R"("output":null)")));
}

TEST(ActionResultBody, TaggedOutcomeAndEffect) {
  // Hides the Case used by the validation tables inside this test; here an empty outcome means
  // that reading must fail with `error`.
  struct Case {
    std::string text;
    std::optional<ActionOutcome> outcome;
    std::string error;
  };
  // The tag may stand anywhere in an object, even last, and unknown members such as `x` are
  // skipped. In an array the tag comes first and is not counted in the length: `["failed","c"]` is
  // reported as length 1 of 2, and `["effect_unknown"]` as length 0 of 1. The variants in the
  // unknown-variant message follow a fixed order that the comparison also checks.
  const std::vector<Case> cases = {
      {R"({"status":"completed"})", ActionOutcome{ActionOutcome::Completed{}}, ""},
      {R"({"safe_message":"m","x":[1],"error_code":"c","status":"failed"})",
       ActionOutcome{ActionOutcome::Failed{"c", "m"}}, ""},
      {R"(["completed_output_withheld","c","m"])",
       ActionOutcome{ActionOutcome::CompletedOutputWithheld{"c", "m"}}, ""},
      {R"({"safe_message":"m"})", std::nullopt, "missing field `status`"},
      {R"({"status":"done"})", std::nullopt,
       "unknown variant `done`, expected one of `completed`, `effect_unknown`, "
       "`completed_output_withheld`, `failed`"},
      {R"({"status":"failed","error_code":"c"})", std::nullopt, "missing field `safe_message`"},
      {R"({"status":"effect_unknown","safe_message":1})", std::nullopt,
       "invalid type: integer `1`, expected a string"},
      {R"(["failed","c"])", std::nullopt,
       "invalid length 1, expected struct variant ActionOutcome::Failed with 2 elements"},
      {R"(["effect_unknown"])", std::nullopt,
       "invalid length 0, expected struct variant ActionOutcome::EffectUnknown with 1 element"},
      {"null", std::nullopt, "invalid type: null, expected internally tagged enum ActionOutcome"},
  };
  for (const auto& [text, outcome, error] : cases) {
    SCOPED_TRACE(text);
    const auto read = json::from_text<ActionOutcome>(text);
    if (outcome) {
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(*read, *outcome);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, error);
    }
  }
  // Written with the tag first, whatever position it had when read.
  EXPECT_EQ(json::to_text(ActionOutcome{ActionOutcome::Failed{"c", "m"}}).value(),
            R"({"status":"failed","error_code":"c","safe_message":"m"})");
  EXPECT_EQ(json::to_text(EffectReport{EffectReport::NoChange{"r"}}).value(),
            R"({"status":"no_change","reason_code":"r"})");
  // The tag comes after the member it gives meaning to, so the reader has to hold `reason_code`
  // back until the status is known.
  EXPECT_EQ(json::from_text<EffectReport>(R"({"reason_code":"r","status":"unknown"})").value(),
            EffectReport{EffectReport::Unknown{"r"}});
  EXPECT_EQ(json::from_text<EffectReport>(R"({"status":"gone"})").error().message,
            "unknown variant `gone`, expected one of `unreported`, `no_change`, `changed`, "
            "`unknown`");
}

TEST(ResultAttachments, PresenceRules) {
  // Absent media type and exit code are written as null.
  EXPECT_EQ(json::to_text(ActionArtifact{"a", hash_of("a"), 3, std::nullopt}).value(),
            R"({"name":"a","content_hash":")" + hash_of("a").to_hex() +
                R"(","size_bytes":3,"media_type":null})");
  // The attempt is the largest unsigned 32-bit value, and the start time is negative, which plain
  // reading and writing accept.
  const ExecutionMetadata negative{"p", 4294967295u, -1, 0, std::nullopt};
  const auto execution_text = json::to_text(negative).value();
  EXPECT_EQ(execution_text,
            R"({"provider":"p","attempt":4294967295,"started_at_ms":-1,"completed_at_ms":0,)"
            R"("exit_code":null})");
  EXPECT_EQ(json::from_text<ExecutionMetadata>(execution_text).value(), negative);
  // One more than the largest attempt must be refused and not wrap round to 0.
  EXPECT_FALSE(json::from_text<ExecutionMetadata>(
      R"({"provider":"p","attempt":4294967296,"started_at_ms":0,"completed_at_ms":0})"));
  // 2147483648 is one above the largest signed 32-bit exit code.
  EXPECT_FALSE(json::from_text<ExecutionMetadata>(
      R"({"provider":"p","attempt":1,"started_at_ms":0,"completed_at_ms":0,"exit_code":2147483648})"));
  // A negative size must fail instead of turning into a huge unsigned number.
  EXPECT_FALSE(json::from_text<ActionArtifact>(R"({"name":"a","content_hash":")" +
                                               hash_of("a").to_hex() + R"(","size_bytes":-1})"));
  // An empty media type is present (the body's rule refuses it).
  EXPECT_EQ(
      json::from_text<ActionArtifact>(R"({"name":"a","content_hash":")" + hash_of("a").to_hex() +
                                      R"(","size_bytes":1,"media_type":""})")
          .value()
          .media_type,
      std::optional<std::string>(""));

  // Release and receipt are left out when absent, and null reads as absent.
  const auto summary =
      json::from_text<LocalDataTransformSummary>(
          R"({"release_receipt":null,"transformed_categories":{"b":1,"a":2,"b":3},)"
          R"("mode":"local_first","owner_release_required":false,"release":null})")
          .value();
  // Input had "b" twice, with 1 and then 3, and in no sorted order. A repeated category keeps its
  // last value, unlike a repeated struct member, which is an error, and the categories come out
  // sorted by name.
  const auto written = json::to_text(summary).value();
  EXPECT_EQ(written, R"({"mode":"local_first","transformed_categories":{"a":2,"b":3},)"
                     R"("owner_release_required":false})");
  const auto without = json::from_text<LocalDataTransformSummary>(written).value();
  // Null and absent release members must give the same canonical bytes, or the hash would depend
  // on how the sender spelled them.
  EXPECT_EQ(canonical_json_bytes(without).value(), canonical_json_bytes(summary).value());

  // Carried whole when present.
  auto b = body();
  // The right side is built in full before it is assigned, so `release_of` still sees the
  // fixture's own local data. No validation runs here; this is about carrying the members through
  // JSON.
  b.local_data = {DataEgressMode::LocalFirst, {}, false, release_of(b), receipt_commitment()};
  const auto with_release = json::to_text(b.local_data).value();
  // Comparing the whole summary covers the release and the receipt together.
  EXPECT_EQ(json::from_text<LocalDataTransformSummary>(with_release).value(), b.local_data);
  EXPECT_NE(with_release.find(R"("release":{"handle":"lr_result-1",)"), std::string::npos);
}

}  // namespace
}  // namespace tarno::core::action_result_fixtures
