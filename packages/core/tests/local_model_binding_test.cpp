/*
 * Pins the validation, construction and hashing of LocalModelBinding. The validation table breaks
 * a known good binding one way at a time, or two ways to fix which error comes first, and expects
 * validate and binding_hash to report the same message. The last test writes the canonical JSON
 * out by hand and checks its bytes and digest, so a change to a member name, member order or
 * number format shows up as a changed hash.
 */
#include "core/local_model/local_model_binding.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/domain/canonical_json.hpp"

namespace tarno::core {
namespace {

// Both ids are non-nil so that the base binding validates. Their texts are repeated in the
// hand-written JSON below, so changing one here changes the expected bytes and the fixed digest
// there.
const StationId kBindingStation =
    StationId::from_str("5a1e4b2c-7d3f-4e8a-b1c2-d3e4f5a6b7c8").value();
const ChamberId kBindingChamber =
    ChamberId::from_str("0b9c8d7e-6f5a-4b3c-9d2e-1f0a9b8c7d6e").value();

// Valid starting point for the table. The model id mixes a slash, dots, a colon, a hyphen, an
// underscore and a capital, so those characters are shown to be allowed. The context limit of 8192
// is also the output limit that several rows expect.
LocalModelBinding model_binding() {
  return LocalModelBinding::make(
             kBindingStation, kBindingChamber, "library/llama3.1:8b-instruct_q4.K",
             ContentHash::digest(std::string_view("model")),
             ContentHash::digest(std::string_view("http://127.0.0.1:11434")), 8192, 1024)
      .value();
}

TEST(LocalModelBinding, Validation) {
  using Change = std::function<void(LocalModelBinding&)>;
  // Each row pairs a change with the expected message; an empty message means the binding stays
  // valid. Rows with two faults fix the order of checks: schema version, station, chamber, model
  // id, context tokens, output tokens, then text_only. A model id of blanks counts as empty,
  // whereas a blank beside other characters is an encoding error.
  const std::vector<std::pair<Change, std::string>> cases = {
      {[](auto&) {}, ""},
      {[](auto& b) {
         b.schema_version = 2;
         b.station_id = StationId();
       },
       "unsupported LocalModelBinding schema version 2; expected 1"},
      {[](auto& b) {
         b.station_id = StationId();
         b.chamber_id = ChamberId();
       },
       "local_model_station_id must not be a nil UUID"},
      {[](auto& b) { b.chamber_id = ChamberId(); },
       "local_model_chamber_id must not be a nil UUID"},
      {[](auto& b) { b.model_id = "    "; }, "local_model_id must not be empty"},
      {[](auto& b) { b.model_id = ""; }, "local_model_id must not be empty"},
      {[](auto& b) { b.model_id = std::string(128, 'm'); }, ""},
      {[](auto& b) { b.model_id = std::string(129, 'm'); },
       "local_model_id exceeds the maximum length of 128 bytes"},
      {[](auto& b) { b.model_id = "llama 3"; }, "invalid local_model_id encoding"},
      {[](auto& b) { b.model_id = " llama3"; }, "invalid local_model_id encoding"},
      {[](auto& b) { b.model_id = "llama3 "; }, "invalid local_model_id encoding"},
      {[](auto& b) { b.model_id = "llam\xC3\xA4"; }, "invalid local_model_id encoding"},
      {[](auto& b) { b.model_id = "llama@3"; }, "invalid local_model_id encoding"},
      {[](auto& b) {
         // The model id is checked before the token limits, so the zero context goes unreported.
         b.model_id = "a b";
         b.max_context_tokens = 0;
       },
       "invalid local_model_id encoding"},
      {[](auto& b) { b.max_context_tokens = 0; },
       "local_model_context_tokens exceeds the maximum value of 1048576"},
      {[](auto& b) { b.max_context_tokens = 1048577; },
       "local_model_context_tokens exceeds the maximum value of 1048576"},
      {[](auto& b) {
         // Both absolute maximums at once: 1048576 context tokens and 65536 output tokens are
         // still allowed.
         b.max_context_tokens = 1048576;
         b.max_output_tokens = 65536;
       },
       ""},
      {[](auto& b) {
         // The output limit is the smaller of 65536 and the context size. Here the context is far
         // larger, so 65536 applies; with the base context of 8192, a value of 8193 is refused
         // with 8192 as the limit.
         b.max_context_tokens = 1048576;
         b.max_output_tokens = 65537;
       },
       "local_model_output_tokens exceeds the maximum value of 65536"},
      {[](auto& b) { b.max_output_tokens = 8192; }, ""},
      {[](auto& b) { b.max_output_tokens = 8193; },
       "local_model_output_tokens exceeds the maximum value of 8192"},
      {[](auto& b) { b.max_output_tokens = 0; },
       "local_model_output_tokens exceeds the maximum value of 8192"},
      {[](auto& b) {
         // Zero output is refused with the same message as too much output, and the limit named is
         // still the smaller value: 65536 for a context of 100000.
         b.max_context_tokens = 100000;
         b.max_output_tokens = 0;
       },
       "local_model_output_tokens exceeds the maximum value of 65536"},
      {[](auto& b) {
         // The smallest valid pair; output may equal the whole context.
         b.max_context_tokens = 1;
         b.max_output_tokens = 1;
       },
       ""},
      {[](auto& b) {
         b.max_output_tokens = 0;
         b.text_only = false;
       },
       "local_model_output_tokens exceeds the maximum value of 8192"},
      {[](auto& b) { b.text_only = false; },
       "invalid local model tool mode transition from tool_capable to text_only"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Changes edit the binding in place, so each row needs its own copy or faults would carry
    // over.
    auto b = model_binding();
    cases[i].first(b);
    const auto valid = b.validate();
    EXPECT_EQ(valid ? "" : valid.error().message(), cases[i].second) << "case " << i;
    // The hash is never computed for an invalid model_binding.
    const auto hash = b.binding_hash();
    EXPECT_EQ(hash ? "" : hash.error().message(), cases[i].second) << "case " << i;
  }
}

TEST(LocalModelBinding, MakeFillsTheFixedMembersAndValidates) {
  const auto b = model_binding();
  EXPECT_EQ(b.schema_version, 1);
  EXPECT_EQ(b.runtime, LocalModelRuntime::Ollama);
  EXPECT_TRUE(b.text_only);
  // One output token more than the context of 4096 makes construction itself fail, so an invalid
  // binding is not handed out.
  const auto refused = LocalModelBinding::make(kBindingStation, kBindingChamber, "m", ContentHash(),
                                               ContentHash(), 4096, 4097);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            DomainError::resource_limit_exceeded("local_model_output_tokens", 4096));
}

TEST(LocalModelBinding, HashOfHandBuiltCanonicalBytes) {
  const auto b =
      LocalModelBinding::make(kBindingStation, kBindingChamber, "qwen2.5:7b", ContentHash(),
                              ContentHash::digest(std::string_view("endpoint")), 32768, 4096)
          .value();
  // Canonical form has members sorted by name, no spaces and the runtime as a lower-case word. A
  // default ContentHash is written as 64 zeros and is accepted.
  const std::string canonical =
      R"({"chamber_id":"0b9c8d7e-6f5a-4b3c-9d2e-1f0a9b8c7d6e",)"
      R"("endpoint_commitment":"b6bf7bc8d96f3ea9d132c83b3da8e7760e420138485657372db4d6a981d3fd9e",)"
      R"("max_context_tokens":32768,"max_output_tokens":4096,)"
      R"("model_digest":"0000000000000000000000000000000000000000000000000000000000000000",)"
      R"("model_id":"qwen2.5:7b","runtime":"ollama","schema_version":1,)"
      R"("station_id":"5a1e4b2c-7d3f-4e8a-b1c2-d3e4f5a6b7c8","text_only":true})";
  EXPECT_EQ(canonical_json_bytes(b).value(), canonical);
  EXPECT_EQ(b.binding_hash().value(), ContentHash::digest(canonical));
  // The line above compares two results of ContentHash; this fixed value also catches a change in
  // the digest itself.
  EXPECT_EQ(b.binding_hash().value().to_hex(),
            "8fdba993e4e614c7e7c04ea1901a82713e8fd6cf9cadb4f30884d84ddf153692");

  // Only the endpoint commitment differs in the copy, so the differing hash shows that this member
  // is part of what is hashed.
  auto other = b;
  other.endpoint_commitment = ContentHash::digest(std::string_view("other endpoint"));
  EXPECT_NE(other.binding_hash().value(), b.binding_hash().value());
}

}  // namespace
}  // namespace tarno::core
