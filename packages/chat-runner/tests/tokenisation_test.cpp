// What leaves the Station under each egress mode, and how tokens come back in later arguments.

#include <gtest/gtest.h>

#include <regex>

#include "local_data_fixture.hpp"

namespace tarno::chat_runner {
namespace {

using core::DataEgressMode;
using testing::CapsuleTest;
using testing::value_of;

const std::regex kToken(R"(\[\[TARNO:([a-z_]+):[0-9a-f]{32}\]\])");

std::string category_of(const std::string& token) {
  std::smatch match;
  if (!std::regex_match(token, match, kToken)) return "not a token: " + token;
  return match[1];
}

struct Case {
  const char* name;
  DataEgressMode mode;
  const char* text;
  const char* token_category;  // null: the text leaves unchanged
  std::map<std::string, std::uint64_t> counts;
};

class TokenisationTable : public CapsuleTest, public ::testing::WithParamInterface<Case> {};

// One text in an object beside values that never become tokens.
TEST_P(TokenisationTable, WhatLeavesWhatBecomesATokenWhatStaysLocal) {
  const auto& c = GetParam();
  auto capsule = open();
  const auto output = value_of({{"text", c.text}, {"n", 7}, {"ok", true}, {"empty", ""}, {"none", nullptr}});
  auto result = capsule->transform_output(passage_, action_, c.mode, output, now_ms_);
  ASSERT_TRUE(result) << result.error().message;
  const auto& tree = result->output.tree();
  EXPECT_EQ(result->summary.mode, c.mode);
  EXPECT_EQ(result->summary.transformed_categories, c.counts);
  EXPECT_FALSE(result->summary.owner_release_required);
  if (c.token_category == nullptr) {
    EXPECT_EQ(result->output, output);  // everything leaves
    return;
  }
  // Only the text is replaced; its value stays in the capsule, reachable through the token.
  const auto token = tree.at("text").get<std::string>();
  EXPECT_EQ(category_of(token), c.token_category);
  EXPECT_EQ(token.find(c.text), std::string::npos);
  EXPECT_EQ(tree.at("n"), 7);
  EXPECT_EQ(tree.at("ok"), true);
  EXPECT_EQ(tree.at("empty"), "");
  EXPECT_TRUE(tree.at("none").is_null());
  auto back = capsule->detokenize_arguments(value_of({{"arg", token}}), passage_);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->tree().at("arg"), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TokenisationTable,
    ::testing::Values(
        Case{"standard_secret_leaves", DataEgressMode::Standard, "password: hunter22", nullptr, {}},
        Case{"standard_email_leaves", DataEgressMode::Standard, "ann@example.com", nullptr, {}},
        Case{"plain_text", DataEgressMode::Protected, "the build finished", "protected_text",
             {{"protected_text", 1}}},
        Case{"password_assignment", DataEgressMode::Protected, "password: hunter22", "secret",
             {{"secret", 1}}},
        Case{"api_key_assignment", DataEgressMode::Protected, "API-KEY=abcd1234", "secret",
             {{"secret", 1}}},
        Case{"short_secret_is_plain", DataEgressMode::Protected, "password: abc", "protected_text",
             {{"protected_text", 1}}},
        Case{"openai_key", DataEgressMode::Protected, "use sk-abcdefghijklmnop1234 now", "secret",
             {{"secret", 1}}},
        Case{"github_token", DataEgressMode::Protected, "ghp_abcdefghijklmnopqrstuvwx", "secret",
             {{"secret", 1}}},
        Case{"aws_key_id", DataEgressMode::Protected, "id AKIAABCDEFGHIJKLMNOP", "secret",
             {{"secret", 1}}},
        Case{"aws_key_id_too_long", DataEgressMode::Protected, "AKIAABCDEFGHIJKLMNOPQ",
             "protected_text", {{"protected_text", 1}}},
        Case{"jwt", DataEgressMode::Protected,
             "eyJhbGciOiJIUzI1NiIsInR5.eyJzdWIiOjEy.SflKxwRJSMeKKF2QT4", "secret", {{"secret", 1}}},
        Case{"email", DataEgressMode::Protected, "mail ann@example.com", "email", {{"email", 1}}},
        Case{"email_and_address", DataEgressMode::Protected, "ann@example.com at 10.0.0.12",
             "email", {{"email", 1}, {"network_address", 1}}},
        Case{"address", DataEgressMode::Protected, "host 192.168.1.254 up", "network_address",
             {{"network_address", 1}}},
        Case{"address_out_of_range", DataEgressMode::Protected, "version 300.1.2.3",
             "protected_text", {{"protected_text", 1}}},
        Case{"card", DataEgressMode::Protected, "card 4111 1111 1111 1111", "payment_card",
             {{"payment_card", 1}}},
        Case{"card_and_secret", DataEgressMode::Protected, "token=4111111111111111",
             "payment_card", {{"payment_card", 1}, {"secret", 1}}},
        Case{"unicode_digits_card", DataEgressMode::Protected,
             "\xd9\xa4\xd9\xa1\xd9\xa1\xd9\xa1\xd9\xa1\xd9\xa1\xd9\xa1\xd9\xa1\xd9\xa1\xd9\xa1"
             "\xd9\xa1\xd9\xa1\xd9\xa1",
             "payment_card", {{"payment_card", 1}}},
        Case{"non_ascii_text", DataEgressMode::Protected, "caf\xc3\xa9 ouvert",
             "protected_text", {{"protected_text", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CapsuleTest, LocalFirstKeepsTheWholeOutputAsARelease) {
  auto capsule = open();
  const auto output = value_of({{"text", "ann@example.com"}, {"none", nullptr}});
  auto result = capsule->transform_output(passage_, action_, DataEgressMode::LocalFirst, output,
                                          now_ms_, release_context());
  ASSERT_TRUE(result) << result.error().message;
  const auto& tree = result->output.tree();
  EXPECT_EQ(tree.at("status"), "retained_locally");
  EXPECT_EQ(tree.at("owner_release_required"), true);
  EXPECT_EQ(tree.dump().find("ann@example.com"), std::string::npos);
  ASSERT_TRUE(result->summary.release);
  const auto& release = *result->summary.release;
  EXPECT_TRUE(result->summary.owner_release_required);
  EXPECT_EQ(result->summary.transformed_categories,
            (std::map<std::string, std::uint64_t>{{"local_content", 1}}));
  EXPECT_EQ(release.category_counts, result->summary.transformed_categories);
  EXPECT_EQ(release.value_count, 1u);
  EXPECT_EQ(release.expires_at_ms, now_ms_ + 900000);
  EXPECT_EQ(release.handle.size(), 46u);
  EXPECT_EQ(tree.at("release").at("handle"), release.handle);
}

// The placeholder names its release; one whose descriptor cannot be written is a failure, not
// a placeholder naming nothing.
TEST(LocalReleasePlaceholder, NamesTheReleaseOrFails) {
  core::LocalReleaseDescriptor descriptor;
  descriptor.handle = "lr_x";
  descriptor.category_counts = {{"local_content", 1}};
  const auto placeholder = local_data::local_release_placeholder(descriptor);
  ASSERT_TRUE(placeholder) << placeholder.error().message;
  EXPECT_EQ(placeholder->tree().at("release").at("handle"), "lr_x");
  EXPECT_EQ(placeholder->tree().at("status"), "retained_locally");
  EXPECT_EQ(placeholder->tree().at("owner_release_required"), true);

  descriptor.category_counts = {{"not \xff text", 1}};
  const auto broken = local_data::local_release_placeholder(descriptor);
  ASSERT_FALSE(broken) << broken->dump();
  EXPECT_TRUE(broken.error().message.starts_with("encode local release descriptor: "))
      << broken.error().message;
}

TEST_F(CapsuleTest, LocalFirstNumberCountsAsAStructuredValue) {
  auto capsule = open();
  auto result = capsule->transform_output(passage_, action_, DataEgressMode::LocalFirst,
                                          value_of(42), now_ms_, release_context());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->summary.release->category_counts,
            (std::map<std::string, std::uint64_t>{{"structured_value", 1}}));
  EXPECT_EQ(result->summary.release->value_count, 1u);
}

TEST_F(CapsuleTest, LocalFirstRefusesWhatItCannotDescribe) {
  auto capsule = open();
  EXPECT_EQ(capsule->transform_output(passage_, action_, DataEgressMode::LocalFirst, value_of(1),
                                      now_ms_)
                .error()
                .message,
            "local-first output is missing its exact action release context");

  auto small = release_context();
  small.output_limit = 4;
  EXPECT_EQ(capsule->transform_output(passage_, action_, DataEgressMode::LocalFirst,
                                      value_of("12345"), now_ms_, small)
                .error()
                .message,
            "Station-local output exceeds its signed release limit");

  // Four texts of 262,143 bytes make 1,048,585 bytes of canonical JSON.
  const std::string quarter(262143, 'x');
  EXPECT_EQ(capsule->transform_output(passage_, action_, DataEgressMode::LocalFirst,
                                      value_of({quarter, quarter, quarter, quarter}), now_ms_,
                                      release_context())
                .error()
                .message,
            "Station-local output exceeds its signed release limit");
  EXPECT_EQ(capsule->transform_output(passage_, action_, DataEgressMode::Protected,
                                      value_of(std::string(262145, 'x')), now_ms_)
                .error()
                .message,
            "local data value exceeds the token-map limit");

  auto many = release_context();
  std::vector<artifacts::ProviderArtifact> provider(65, {"a", "text/plain", {1}});
  many.artifacts = local_data::local_release_artifacts(provider);
  auto refused = capsule->transform_output(passage_, action_, DataEgressMode::LocalFirst,
                                           value_of(1), now_ms_, many);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("validate local release descriptor: "))
      << refused.error().message;
}

TEST(LocalReleaseArtifacts, SkipsEmptyArtifactsButKeepsTheirNumber) {
  const std::vector<artifacts::ProviderArtifact> provider{{"a", "image/png", {}},
                                                          {"b", "IMAGE/PNG", {1, 2}}};
  const auto made = local_data::local_release_artifacts(provider);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].label, "artifact-2");
  EXPECT_EQ(made[0].size_bytes, 2u);
}

TEST_F(CapsuleTest, ProtectedOutputRoundTripsIntoALaterActionOfThePassage) {
  auto capsule = open();
  const auto output = value_of(
      {{"files", {"notes.txt", "ann@example.com"}}, {"config", {{"line", "password=s3cr3t!"}}}});
  auto result = capsule->transform_output(passage_, action_, DataEgressMode::Protected, output,
                                          now_ms_);
  ASSERT_TRUE(result) << result.error().message;
  const auto& tree = result->output.tree();
  const auto email = tree.at("files").at(1).get<std::string>();
  const auto secret = tree.at("config").at("line").get<std::string>();

  // The service sees only tokens; a later action sends them back inside its own texts.
  const auto arguments = value_of({{"to", email},
                                   {"body", "key: " + secret + " (from " + email + ")"},
                                   {email, 1}});
  auto restored = capsule->detokenize_arguments(arguments, passage_);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(restored->tree().at("to"), "ann@example.com");
  EXPECT_EQ(restored->tree().at("body"), "key: password=s3cr3t! (from ann@example.com)");
  EXPECT_EQ(restored->tree().at(email), 1);  // a member name is never replaced

  // The same tokens survive a restart.
  capsule.reset();
  auto reopened = open();
  auto again = reopened->detokenize_arguments(arguments, passage_);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *restored);

  auto other = reopened->detokenize_arguments(arguments, core::PassageId::new_v4());
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "local data token belongs to another Passage");
}

TEST_F(CapsuleTest, DetokenisationRefusals) {
  auto capsule = open();
  auto first = capsule->transform_output(passage_, action_, DataEgressMode::Protected,
                                         value_of({"one", "[[TARNO: inside"}), now_ms_);
  ASSERT_TRUE(first);
  const auto mine = first->output.tree().at(0).get<std::string>();
  const auto holds_marker = first->output.tree().at(1).get<std::string>();
  const auto other_passage = core::PassageId::new_v4();
  auto second = capsule->transform_output(other_passage, action_, DataEgressMode::Protected,
                                          value_of("two"), now_ms_);
  ASSERT_TRUE(second);
  const auto theirs = second->output.tree().get<std::string>();
  const std::string unknown = "[[TARNO:secret:" + std::string(32, 'a') + "]]";

  const struct {
    std::string text;
    const char* error;  // null: accepted
    const char* restored;
  } cases[] = {
      {"no marker [[TARNO here", nullptr, "no marker [[TARNO here"},
      {"<" + mine + ">", nullptr, "<one>"},
      {mine + theirs, "local data token belongs to another Passage", nullptr},
      {unknown + theirs, "local data token belongs to another Passage", nullptr},
      {theirs + unknown, "local data token is unknown", nullptr},
      {"[[TARNO:secret:" + std::string(31, 'a') + "]]", "local data token is malformed", nullptr},
      {holds_marker, "local data token is malformed", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto restored = capsule->detokenize_arguments(value_of({1, {{"k", c.text}}}), passage_);
    if (c.error != nullptr) {
      ASSERT_FALSE(restored);
      EXPECT_EQ(restored.error().message, c.error);
    } else {
      ASSERT_TRUE(restored) << restored.error().message;
      EXPECT_EQ(restored->tree().at(1).at("k"), c.restored);
    }
  }
}

TEST_F(CapsuleTest, TooManyTextsFailButTheTokensMadeStayUsable) {
  auto capsule = open();
  auto texts = nlohmann::json::array();
  for (int i = 0; i < 513; ++i) texts.push_back("value " + std::to_string(i));
  auto result = capsule->transform_output(passage_, action_, DataEgressMode::Protected,
                                          value_of(texts), now_ms_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "local data transformation exceeds the per-action token limit");

  texts.erase(512);
  auto fits = capsule->transform_output(passage_, action_, DataEgressMode::Protected,
                                        value_of(texts), now_ms_);
  ASSERT_TRUE(fits) << fits.error().message;
  EXPECT_EQ(fits->summary.transformed_categories.at("protected_text"), 512u);
}

TEST_F(CapsuleTest, ValuesWithoutTextWriteNothing) {
  auto capsule = open();
  const auto output = value_of({{"n", 1.5}, {"b", false}, {"e", ""}});
  auto result = capsule->transform_output(passage_, action_, DataEgressMode::Protected, output,
                                          now_ms_);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->output, output);
  EXPECT_TRUE(result->summary.transformed_categories.empty());
  EXPECT_FALSE(std::filesystem::exists(capsule->path()));
}

}  // namespace
}  // namespace tarno::chat_runner
