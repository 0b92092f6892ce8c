/*
 * Checks the readers that turn the helper's JSON replies into a typed probe proof or action
 * receipt. The builders give bodies that read as they stand, signed_text puts a body beside one
 * fixed signature, and the tests then change a part and see whether the text still reads. The same
 * signature goes with differing bodies, so a successful read says that the form is right, not that
 * the signature was verified.
 */
#include "chat_runner/providers/computer/accessibility_replies.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tarno::chat_runner::providers {
namespace {

const std::string kHash(64, 'a');
// A 64-byte Ed25519 signature takes 86 characters in base64 without padding: 512 bits at 6 bits a
// character, rounded up.
const nlohmann::json kSignature = {{"key_id", "accessibility-helper"},
                                   {"algorithm", "ed25519"},
                                   {"signature", std::string(86, 'A')}};

// The order written here does not reach the text, because nlohmann::json keeps object members
// sorted by key.
nlohmann::json probe_body() {
  return {{"schema_version", 1},
          {"request_hash", kHash},
          {"nonce", "n"},
          {"helper_hash", kHash},
          {"provenance_hash", kHash},
          {"macos_accessibility_broker", true},
          {"retained_ax_element_transaction", true},
          {"focus_on_retained_element", true},
          {"input_to_retained_pid", true},
          {"post_input_identity_check", true},
          {"no_applescript", true},
          {"no_title_relookup_after_retain", true},
          {"cancellation_checked_before_input", true},
          {"replay_protected", true}};
}

// Complete as it stands, so a test that changes or drops one member knows which member caused a
// refusal.
nlohmann::json receipt_body() {
  return {{"schema_version", 1},
          {"request_hash", kHash},
          {"passage_id", "6f1c4f6e-2d7a-4b7e-9a51-0c1f6b2f8a11"},
          {"action_id", "0b9d6c1e-7f3a-4a55-8e0b-5a2f1d3c4e77"},
          {"action_hash", kHash},
          {"nonce", "n"},
          {"helper_hash", kHash},
          {"provenance_hash", kHash},
          {"resolved_bundle_id", "org.example.Editor"},
          {"resolved_window_title", "Notes"},
          {"resolved_window_index", 1},
          {"pid", 812},
          {"process_start_identity", kHash},
          {"window_number", 4711},
          {"retained_ax_element_identity", kHash},
          {"retained_same_object", true},
          {"focused_retained_object", true},
          {"event_posted_to_retained_pid", true},
          {"post_action_identity_verified", true},
          {"no_applescript", true},
          {"no_title_relookup_after_retain", true},
          {"applied", true}};
}

std::string signed_text(const nlohmann::json& body) {
  return nlohmann::json{{"body", body}, {"signature", kSignature}}.dump();
}

TEST(AccessibilityReplies, ReadsTheProbeProofInBothForms) {
  const auto object = read_probe_proof(signed_text(probe_body()));
  ASSERT_TRUE(object) << object.error();
  EXPECT_TRUE(object->body.replay_protected);
  EXPECT_EQ(object->signature.key_id.text(), "accessibility-helper");

  // A false flag reads; refusing it is the caller's business.
  auto body = probe_body();
  body["replay_protected"] = false;
  // The outer array is the signature and body by position, body first; the body inside it is still
  // an object here.
  nlohmann::json array = nlohmann::json::array({body, kSignature});
  const auto from_array = read_probe_proof(array.dump());
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_FALSE(from_array->body.replay_protected);
  EXPECT_EQ(from_array->body.request_hash, object->body.request_hash);
}

// Here the body is an array too, so its values are known by position alone. The order is spelled
// out because iterating the JSON object would give the keys alphabetically.
TEST(AccessibilityReplies, AnArrayBodyNeedsEveryFieldInOrder) {
  const char* order[] = {"schema_version",
                         "request_hash",
                         "nonce",
                         "helper_hash",
                         "provenance_hash",
                         "macos_accessibility_broker",
                         "retained_ax_element_transaction",
                         "focus_on_retained_element",
                         "input_to_retained_pid",
                         "post_input_identity_check",
                         "no_applescript",
                         "no_title_relookup_after_retain",
                         "cancellation_checked_before_input",
                         "replay_protected"};
  auto values = nlohmann::json::array();
  for (const char* key : order) values.push_back(probe_body()[key]);
  EXPECT_TRUE(read_probe_proof(nlohmann::json::array({values, kSignature}).dump()));
  // Copied before the erase, so the two lists miss the right length of 14 on either side: longer
  // has 15 values and values has 13.
  auto longer = values;
  longer.push_back(true);
  values.erase(values.end() - 1);
  EXPECT_FALSE(read_probe_proof(nlohmann::json::array({values, kSignature}).dump()));
  EXPECT_FALSE(read_probe_proof(nlohmann::json::array({longer, kSignature}).dump()));
  // The outer array is held to its length as well: a body with no signature after it is refused.
  EXPECT_FALSE(read_probe_proof(nlohmann::json::array({probe_body()}).dump()));
}

// One text gathers what a reader has to tolerate: an unknown nested member, a negative pid,
// upper-case hex digits, and white space before and after the JSON.
TEST(AccessibilityReplies, ReadsTheReceiptAndSkipsUnknownMembers) {
  auto body = receipt_body();
  body["debug"] = {{"anything", {1, 2, 3}}};
  body["pid"] = -1;
  body["request_hash"] = std::string(64, 'F');
  const auto receipt = read_action_receipt("  " + signed_text(body) + "\n");
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_EQ(receipt->body.pid, -1);
  EXPECT_EQ(receipt->body.resolved_window_title, "Notes");
  EXPECT_EQ(receipt->body.window_number, 4711u);
  // The hash was given as 'F' digits and comes back as 'f': to_hex writes lower case whatever the
  // input used.
  EXPECT_EQ(receipt->body.request_hash.to_hex(), std::string(64, 'f'));
}

TEST(AccessibilityReplies, RefusesMalformedReceipts) {
  const auto with = [](const char* key, nlohmann::json value) {
    auto body = receipt_body();
    body[key] = std::move(value);
    return signed_text(body);
  };
  const auto without = [](const char* key) {
    auto body = receipt_body();
    body.erase(key);
    return signed_text(body);
  };
  std::string duplicate = signed_text(receipt_body());
  // Edited as text because a JSON object cannot hold a key twice. The 11 characters replaced are
  // the whole member: 7 for the quoted name, 1 for the colon, 3 for the quoted value.
  duplicate.replace(duplicate.find("\"nonce\":\"n\""), 11, "\"nonce\":\"n\",\"nonce\":\"m\"");

  // The numbers sit just outside their ranges: 4294967296 is 2^32, one more than 32 unsigned bits
  // hold, and 65536 is one more than 16 bits hold. The last two cases are a second JSON value
  // after the reply and a reply without a signature.
  const std::string cases[] = {
      without("nonce"),
      without("process_start_identity"),
      duplicate,
      with("resolved_window_index", -1),
      with("resolved_window_index", 4294967296LL),
      with("schema_version", 65536),
      with("request_hash", std::string(63, 'a')),
      with("passage_id", "not-a-uuid"),
      with("applied", nullptr),
      with("pid", "812"),
      signed_text(receipt_body()) + " {}",
      nlohmann::json{{"body", receipt_body()}}.dump(),
  };
  for (const auto& text : cases) EXPECT_FALSE(read_action_receipt(text)) << text;
}

}  // namespace
}  // namespace tarno::chat_runner::providers
