/*
 * Covers reading eligible environments, which pair a station with a chamber, and deciding whether
 * a chamber offers a usable local model. The reading tests build documents from shared member
 * lists with chosen changes. The local model tests start from a chamber that passes, then alter
 * one thing at a time and expect `nullopt`. A second table sits exactly on the limits, so a bound
 * that moves by one is noticed.
 */
#include "api/records/environment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/records/environment_local_model.hpp"
#include "json/read.hpp"
#include "station_test_support.hpp"

namespace api = tarno::api;
namespace json = tarno::json;
using station_test::Members;
using station_test::outcome;

namespace {

// The two change lists are separate because station and chamber are separate objects in the
// document; an empty list leaves that half as it is.
std::string environment(const Members& station_changes = {}, const Members& chamber_changes = {}) {
  return R"({"station":)" +
         station_test::object_text(station_test::kStationMembers, station_changes) +
         R"(,"chamber":)" +
         station_test::object_text(station_test::kChamberMembers, chamber_changes) + "}";
}

// Has 64 hex digits in mixed case, so a result equal to `kLowerHash` proves that the text was
// lowered.
const std::string kHash = "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789";
const std::string kLowerHash = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";

// A Chamber that offers a local model, with the members of "local_model" changed.
api::ChamberView local_chamber(const Members& model_changes = {}) {
  // The sound model is untidy on purpose: the model id has spaces around it, and the binding hash
  // has a leading space and an escaped newline at its end. Accepting it shows that trimming comes
  // before the length and hex checks.
  const Members model{
      {"runtime", R"("ollama")"},
      {"model_id", R"("  llama3:8b ")"},
      {"model_digest", "\"" + kHash + "\""},
      {"binding_hash", "\" " + kHash + "\\n\""},
      {"context_tokens", "8192"},
      {"output_tokens", "2048"},
      {"text_only", "true"},
  };
  api::ChamberView chamber;
  chamber.data_mode = "standard";
  chamber.capabilities = {"filesystem.read", "model.local"};
  // `local_model` sits beside an ordinary limit such as `cpu`, so the lookup must find it by name
  // within the larger object.
  chamber.resource_limits = json::parse(R"({"cpu":2,"local_model":)" +
                                        station_test::object_text(model, model_changes) + "}")
                                .value();
  return chamber;
}

}  // namespace

TEST(EnvironmentRecords, Reads) {
  // `insert(1, ...)` puts the unknown member straight after the opening brace, ahead of the known
  // ones, and it must be skipped whole.
  const std::pair<std::string, std::string> cases[] = {
      {environment(), "ok"},
      {R"({"station":)" + station_test::object_text(station_test::kStationMembers) + "}",
       "missing field `chamber`"},
      {environment().insert(1, R"("note":{"a":[1]},)"), "ok"},
      {environment({}, {{"owned", ""}}), "missing field `owned`"},
      {R"([])", "invalid length 0, expected struct EligibleEnvironmentView with 2 elements"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(outcome<api::EligibleEnvironmentView>(text), expected) << text;
  // The first element is sound, yet the -2 in the second fails the whole list.
  EXPECT_EQ(outcome<std::vector<api::EligibleEnvironmentView>>(
                "[" + environment() + "," + environment({{"protocol_version", "-2"}}) + "]"),
            "invalid value: integer `-2`, expected u16");
}

TEST(EnvironmentRecords, Key) {
  const auto env = json::from_text<api::EligibleEnvironmentView>(environment()).value();
  // The key is made from both ids; the form taking a record must agree with the form taking plain
  // ids.
  EXPECT_EQ(api::environment_key(env), "station:st:chamber:ch");
  EXPECT_EQ(api::environment_key("a", "b"), "station:a:chamber:b");
}

TEST(EnvironmentLocalModel, OffersSoundModel) {
  const auto model = api::station_local_model(local_chamber());
  ASSERT_TRUE(model);
  // The id carries the lowered, trimmed hash, so differences of case or spacing in the source text
  // do not change it.
  EXPECT_EQ(model->id, "station-local/" + kLowerHash);
  EXPECT_EQ(model->model_id, "llama3:8b");
  EXPECT_EQ(model->model_digest, kLowerHash);
  EXPECT_EQ(model->binding_hash, kLowerHash);
  EXPECT_EQ(model->context_tokens, 8192u);
  EXPECT_EQ(model->output_tokens, 2048u);
}

TEST(EnvironmentLocalModel, RefusesUnsoundModels) {
  // Each row is meant to fail for one reason. Dropping a digit leaves 63, while dropping one and
  // adding "g" keeps 64, so that row tests the hex check and not the length. For "output too
  // large" the context is raised to 1048576, otherwise 65537 would already fail for being above
  // the context of 8192. The value 8192.0 is refused although it is whole, because the count must
  // be an integer in the JSON.
  const std::pair<const char*, Members> cases[] = {
      {"other runtime", {{"runtime", R"("vllm")"}}},
      {"not text only", {{"text_only", "false"}}},
      {"text only as text", {{"text_only", R"("true")"}}},
      {"blank model id", {{"model_id", R"("   ")"}}},
      {"model id too long", {{"model_id", "\"" + std::string(129, 'm') + "\""}}},
      {"short digest", {{"model_digest", "\"" + kHash.substr(1) + "\""}}},
      {"digest not hex", {{"binding_hash", "\"" + kHash.substr(1) + "g\""}}},
      {"no binding hash", {{"binding_hash", ""}}},
      {"zero context", {{"context_tokens", "0"}}},
      {"context too large", {{"context_tokens", "1048577"}}},
      {"fractional context", {{"context_tokens", "8192.0"}}},
      {"negative output", {{"output_tokens", "-1"}}},
      {"output too large", {{"output_tokens", "65537"}, {"context_tokens", "1048576"}}},
      {"output above context", {{"output_tokens", "8193"}}},
  };
  for (const auto& [name, changes] : cases)
    EXPECT_EQ(api::station_local_model(local_chamber(changes)), std::nullopt) << name;

  // These values lie on the bounds and must pass: 128 bytes, 1048576 and 65536 tokens, and output
  // equal to context.
  const std::pair<const char*, Members> limits[] = {
      {"128-byte model id", {{"model_id", "\"" + std::string(128, 'm') + "\""}}},
      {"largest counts", {{"context_tokens", "1048576"}, {"output_tokens", "65536"}}},
      {"output equals context", {{"context_tokens", "2048"}, {"output_tokens", "2048"}}},
  };
  for (const auto& [name, changes] : limits)
    EXPECT_TRUE(api::station_local_model(local_chamber(changes))) << name;
}

TEST(EnvironmentLocalModel, NeedsStandardDataAndLocalModelCapability) {
  // The model itself stays sound here, so the refusal comes from the data mode alone.
  auto protected_mode = local_chamber();
  protected_mode.data_mode = "protected";
  EXPECT_EQ(api::station_local_model(protected_mode), std::nullopt);

  auto no_capability = local_chamber();
  no_capability.capabilities = {"filesystem.read"};
  EXPECT_EQ(api::station_local_model(no_capability), std::nullopt);

  // A null `local_model` and resource limits that are null as a whole must both give no model,
  // without an error.
  auto no_member = local_chamber();
  no_member.resource_limits = json::parse(R"({"local_model":null})").value();
  EXPECT_EQ(api::station_local_model(no_member), std::nullopt);
  no_member.resource_limits = json::Value();
  EXPECT_EQ(api::station_local_model(no_member), std::nullopt);
}
