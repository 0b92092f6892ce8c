/*
 * Checks how an action or its result is tied to a committed custody through a binding of epoch and
 * commit hash. Reading rejects malformed bindings and envelopes; authorize_post_handoff_action
 * then compares an intent and its binding with the committed custody and the current epoch.
 * Neither step is given a key here, so the signatures are just well-formed content.
 */
#include <gtest/gtest.h>

#include <string>

#include "custody_fixtures.hpp"

namespace tarno::core::custody_fixtures {
namespace {

// Digest of a fixed word, not of a signed commit; these tests need only a hash that can be
// compared for equality.
const ContentHash kCommitHash = ContentHash::digest(std::string_view("commit"));

// Writes the envelope by hand so that a test can pair an action and signature with custody text
// they were not made for. The outer action object holds an action field of its own beside the hash
// and cloud signature.
std::string envelope_text(const ActionEnvelope& action, const std::string& custody,
                          const DetachedSignature& signature) {
  return R"({"action":{"action":)" + json::to_text(action.action).value() + R"(,"action_hash":")" +
         action.action_hash.to_hex() + R"(","cloud_signature":)" +
         json::to_text(action.cloud_signature).value() + R"(},"custody":)" + custody +
         R"(,"custody_signature":)" + json::to_text(signature).value() + "}";
}

TEST(CustodyAction, BindingReading) {
  const auto hash = '"' + kCommitHash.to_hex() + '"';
  // Object fields may come in any order and the unknown x is ignored. The array form below is
  // positional, epoch first.
  EXPECT_EQ(json::from_text<CustodyActionBinding>(R"({"handoff_commit_hash":)" + hash +
                                                  R"(,"epoch":2,"x":1})")
                .value(),
            (CustodyActionBinding{CustodyEpoch(2), kCommitHash}));
  EXPECT_EQ(json::from_text<CustodyActionBinding>("[3," + hash + "]").value().epoch,
            CustodyEpoch(3));
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"epoch":0,"handoff_commit_hash":)" + hash + "}", "custody_epoch must not be a nil UUID"},
      {R"({"epoch":2})", "missing field `handoff_commit_hash`"},
      {R"({"epoch":2,"epoch":2,"handoff_commit_hash":)" + hash + "}", "duplicate field `epoch`"},
      {"true", "invalid type: boolean `true`, expected struct CustodyActionBinding"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(json::from_text<CustodyActionBinding>(text).error().message, error);
  }
  EXPECT_EQ(json::to_text(CustodyActionBinding{CustodyEpoch(2), kCommitHash}).value(),
            R"({"epoch":2,"handoff_commit_hash":)" + hash + "}");
}

TEST(CustodyAction, EnvelopeReading) {
  const auto action = sign_action(custody_intent());
  const auto signature =
      sign_custody_action(action, {CustodyEpoch(2), kCommitHash}).custody_signature;
  auto custody = [](int epoch) {
    return R"({"epoch":)" + std::to_string(epoch) + R"(,"handoff_commit_hash":")" +
           kCommitHash.to_hex() + R"("})";
  };
  EXPECT_TRUE(
      json::from_text<SignedCustodyActionEnvelope>(envelope_text(action, custody(2), signature)));

  auto wrong_hash = action;
  // A well-formed hash of other content, so the refusal comes from recomputing the action's hash
  // and not from parsing.
  wrong_hash.action_hash = kCommitHash;
  // from_text receives no current epoch, so epoch 1 is refused by reading alone. In the last case
  // the outer action is present; the missing field is the inner one, reported before the absent
  // custody_signature.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {envelope_text(action, custody(1), signature),
       "custody epoch 1 does not match expected epoch 2"},
      {envelope_text(action, custody(0), signature), "custody_epoch must not be a nil UUID"},
      {envelope_text(wrong_hash, custody(2), signature),
       "action hash does not match its canonical content"},
      {R"({"action":{},"custody":{}})", "missing field `action`"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(error);
    const auto read = json::from_text<SignedCustodyActionEnvelope>(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, error);
  }
}

// "" when it succeeded, else the error's message: a failed result is never dereferenced.
std::string custody_action_outcome(const std::expected<void, DomainError>& result) {
  return result ? "" : result.error().message();
}

TEST(CustodyAction, AuthorizeAtTheCommitInstant) {
  CommittedCustody committed{kPassage,  CustodyEpoch(2), kTarget,    kChamber,
                             kContract, kCommitHash,     {kStepLow}, kCommitted};
  const CustodyActionBinding binding{CustodyEpoch(2), kCommitHash};
  auto intent = custody_intent();
  // An action issued in the same millisecond as the commit is allowed.
  intent.issued_at_ms = kCommitted;
  EXPECT_EQ(custody_action_outcome(
                authorize_post_handoff_action(intent, binding, &committed, CustodyEpoch(2))),
            "");
  // The committed epoch is compared with the current one before the binding's.
  EXPECT_EQ(custody_action_outcome(
                authorize_post_handoff_action(intent, binding, &committed, CustodyEpoch(3))),
            "custody epoch 2 does not match expected epoch 3");
  // A committed custody of an earlier epoch authorises nothing, even when the action's binding
  // names the current epoch.
  EXPECT_EQ(custody_action_outcome(authorize_post_handoff_action(
                intent, {CustodyEpoch(3), kCommitHash}, &committed, CustodyEpoch(3))),
            "custody epoch 2 does not match expected epoch 3");
  // With no steps left, the intent's kStepLow is no longer permitted, though epochs and commit
  // hash still match.
  committed.allowed_remaining_step_ids.clear();
  EXPECT_EQ(custody_action_outcome(
                authorize_post_handoff_action(intent, binding, &committed, CustodyEpoch(2))),
            "post-handoff action belongs to a different current committed custody");
  // An invalid intent is reported first.
  intent.tool.clear();
  // The null custody shows that the intent is validated before the pointer matters.
  const auto invalid = authorize_post_handoff_action(intent, binding, nullptr, CustodyEpoch(2));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), intent.validate().error());
}

TEST(CustodyAction, ResultSigningBytes) {
  const auto result = sign_result(result_body_for(custody_intent()));
  const CustodyActionBinding binding{CustodyEpoch(2), kCommitHash};
  // The signature covers the binding and the result's hash, not its body, so the same signature
  // does not fit another epoch or commit.
  EXPECT_EQ(SignedCustodyActionResult::signing_bytes_for(result, binding).value(),
            R"({"custody":{"epoch":2,"handoff_commit_hash":")" + kCommitHash.to_hex() +
                R"("},"domain":"tarno.custody.action-result.v1","result_hash":")" +
                result.result_hash.to_hex() + R"("})");
  auto invalid = result;
  // make reports the result's own content error, not the hash that no longer fits or the empty
  // signature.
  invalid.result.execution.attempt = 0;
  EXPECT_EQ(SignedCustodyActionResult::make(invalid, binding, {}).error(),
            invalid.result.validate().error());
}

}  // namespace
}  // namespace tarno::core::custody_fixtures
