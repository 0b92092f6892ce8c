/*
 * Checks the policy that limits where the browser may go and what each browser tool may be asked.
 * BrowserPolicy::create normalises and counts the origins; permits and validate_destination then
 * compare URLs with that set, and validate_request applies the same destination rule to
 * browser.open besides checking the arguments of the other tools. Errors are compared as whole
 * values, so both kind and message are part of the contract. Several tables also fix which check
 * wins when an input breaks more than one rule.
 */
#include "chat_runner/providers/browser_policy.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tarno::chat_runner::providers {
namespace {

// Shortens the expected values below, where most refusals are of this kind.
ProviderError arguments_error(std::string message) {
  return ProviderError::InvalidArguments{std::move(message)};
}

BrowserPolicy example_policy() {
  auto policy = BrowserPolicy::create({"https://example.com"});
  EXPECT_TRUE(policy.has_value());
  return std::move(*policy);
}

TEST(BrowserPolicy, NewPolicyDefaults) {
  auto policy = BrowserPolicy::create({" https://B.example ", "https://a.example:443",
                                       "https://b.example/"});
  ASSERT_TRUE(policy.has_value()) << policy.error();
  EXPECT_EQ(policy->allowed_origins, (std::set<std::string>{"https://a.example",
                                                            "https://b.example"}));
  EXPECT_EQ(policy->daemon_name, "agent-browser");
  EXPECT_EQ(policy->node_command, "node");
  // Compares the last path component alone, so the test does not depend on the folder above it.
  EXPECT_EQ(policy->storage_root.filename(), "tarno-browser-sessions");
  EXPECT_FALSE(policy->broker.has_value());
  EXPECT_EQ(policy->command_timeout, std::chrono::seconds(30));
  EXPECT_TRUE(policy->visible_browser);
  // with_storage_root is called on an rvalue and the policy is moved from, so this has to be the
  // last use of it.
  const auto moved = std::move(*policy).with_storage_root("/private/chamber");
  EXPECT_EQ(moved.storage_root, "/private/chamber");
}

TEST(BrowserPolicy, OriginCount) {
  const ProviderError count_error =
      ProviderError::InvalidConfiguration{"browser policy requires 1 to 16 exact origins"};
  std::vector<std::string> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back("https://h" + std::to_string(i) + ".example");
  EXPECT_TRUE(BrowserPolicy::create(sixteen).has_value());
  auto with_duplicate = sixteen;
  with_duplicate.push_back("https://H0.example");
  EXPECT_TRUE(BrowserPolicy::create(with_duplicate).has_value());
  auto seventeen = sixteen;
  seventeen.push_back("https://h16.example");
  EXPECT_EQ(BrowserPolicy::create(seventeen).error(), count_error);
  EXPECT_EQ(BrowserPolicy::create({}).error(), count_error);
  // The invalid text's own failure, even after valid ones.
  EXPECT_EQ(BrowserPolicy::create({"https://a.example", "http://b.example", "nope"}).error(),
            ProviderError{ProviderError::InvalidConfiguration{
                "browser origins must be public exact HTTPS origins on port 443"}});
}

TEST(BrowserPolicy, DestinationsAndPermits) {
  const auto policy = example_policy();
  const std::string prefix = "https://example.com/";
  // The prefix is 20 bytes, so 2028 letters make exactly 2048, the longest accepted URL; the next
  // line goes one byte over.
  EXPECT_TRUE(policy.validate_destination(prefix + std::string(2048 - prefix.size(), 'a')));
  EXPECT_EQ(policy.validate_destination(prefix + std::string(2049 - prefix.size(), 'a')).error(),
            arguments_error("browser URL exceeds 2048 bytes"));
  // Length is checked before the text is parsed: 2049 spaces report the size, not an invalid URL.
  EXPECT_EQ(policy.validate_destination(std::string(2049, ' ')).error(),
            arguments_error("browser URL exceeds 2048 bytes"));
  EXPECT_EQ(policy.validate_destination("not a url").error(),
            arguments_error("browser URL is invalid"));
  // Path, query and fragment are free, while scheme, host, port and the absence of credentials
  // must match exactly. "example.com." is a different host from "example.com" here.
  const struct {
    const char* url;
    bool permitted;
  } cases[] = {
      {"https://example.com", true},
      {"https://EXAMPLE.com:443/any/path?q=1#frag", true},
      {"https://example.com:8443/", false},
      {"https://user@example.com/", false},
      {"https://:pw@example.com/", false},
      {"http://example.com/", false},
      {"https://other.example/", false},
      {"https://example.com./", false},
      {"wss://example.com/", false},
  };
  for (const auto& c : cases) {
    // permits takes a parsed URL. Asserting the parse shows that each refusal below comes from the
    // policy and not from broken syntax.
    const auto url = runtime::whatwg::parse_url(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(policy.permits(*url), c.permitted) << c.url;
    // Both entry points have to agree on every row; if they drifted apart, a URL could pass one
    // check and fail the other.
    const auto destination = policy.validate_destination(c.url);
    if (c.permitted) {
      EXPECT_TRUE(destination.has_value()) << c.url;
    } else {
      EXPECT_EQ(destination.error(),
                arguments_error("browser destination is not an exact owner-approved HTTPS origin"))
          << c.url;
    }
  }
}

// Covers each tool's fields, types and values, and the order of the checks. Rows with two faults
// fix that order: a snapshot with a bad "depth" and a bad "interactive" reports depth.
TEST(BrowserPolicy, RequestValidation) {
  const auto policy = example_policy();
  const std::string screenshot_refused =
      "browser screenshots require Standard egress and an exact-action Gate";
  // For depth, 0 and 21 are integers out of range, but -1 and 5.0 already fail as "requires
  // integer". A blank key is "empty", yet " Enter" is not trimmed into an allowed key. A
  // screenshot with bad arguments reports those even when screenshots are off, so arguments are
  // checked before availability.
  const struct {
    const char* tool;
    const char* arguments;
    bool screenshots;
    // No value marks a request that must be accepted.
    std::optional<ProviderError> error;
  } cases[] = {
      {"browser.open", R"({"url":"https://example.com/a"})", false, std::nullopt},
      {"browser.open", R"({"url":"https://example.com/a","z":1})", false,
       arguments_error("browser.open contains unsupported field z")},
      {"browser.open", R"({})", false, arguments_error("browser.open requires 'url'")},
      {"browser.open", R"({"url":5})", false, arguments_error("browser.open requires 'url'")},
      {"browser.open", R"({"url":"https://127.1/"})", false,
       arguments_error("browser destination is not an exact owner-approved HTTPS origin")},
      {"browser.click", R"({"selector":"#go"})", false, std::nullopt},
      {"browser.click", R"({"selector":" "})", false,
       arguments_error("browser.click has an empty selector")},
      {"browser.fill", R"({"selector":"#q","value":""})", false, std::nullopt},
      {"browser.fill", R"({"selector":"#q","value":"a\u0000b"})", false,
       arguments_error("browser.fill has an invalid value")},
      {"browser.fill", R"({"selector":"#q"})", false,
       arguments_error("browser.fill requires 'value'")},
      {"browser.press", R"({"key":"Enter"})", false, std::nullopt},
      {"browser.press", R"({"key":"enter"})", false,
       arguments_error("browser.press key is not allowed")},
      {"browser.press", R"({"key":" Enter"})", false,
       arguments_error("browser.press key is not allowed")},
      {"browser.press", R"({"key":"F5"})", false,
       arguments_error("browser.press key is not allowed")},
      {"browser.press", R"({"key":"a"})", false,
       arguments_error("browser.press key is not allowed")},
      {"browser.press", R"({"key":"  "})", false,
       arguments_error("browser.press has an empty key")},
      {"browser.snapshot", R"({})", false, std::nullopt},
      {"browser.snapshot", R"({"depth":20,"interactive":true})", false, std::nullopt},
      {"browser.snapshot", R"({"depth":0})", false,
       arguments_error("browser.snapshot depth must be 1 to 20")},
      {"browser.snapshot", R"({"depth":21})", false,
       arguments_error("browser.snapshot depth must be 1 to 20")},
      {"browser.snapshot", R"({"depth":-1})", false,
       arguments_error("browser.snapshot requires integer 'depth'")},
      {"browser.snapshot", R"({"depth":5.0})", false,
       arguments_error("browser.snapshot requires integer 'depth'")},
      {"browser.snapshot", R"({"depth":"5","interactive":"yes"})", false,
       arguments_error("browser.snapshot requires integer 'depth'")},
      {"browser.snapshot", R"({"interactive":1})", false,
       arguments_error("browser.snapshot requires boolean 'interactive'")},
      {"browser.screenshot", R"({"full_page":true})", true, std::nullopt},
      {"browser.screenshot", R"({})", false, ProviderError::Unavailable{screenshot_refused}},
      {"browser.screenshot", R"({"full_page":"true"})", true,
       arguments_error("browser.screenshot requires boolean 'full_page'")},
      {"browser.screenshot", R"({"full_page":"true"})", false,
       arguments_error("browser.screenshot requires boolean 'full_page'")},
      {"browser.screenshot", R"({"x":1})", false,
       arguments_error("browser.screenshot contains unsupported field x")},
      {"browser.scroll", R"({})", true, ProviderError::UnknownTool{"browser.scroll"}},
      {"browser.close", R"({})", true, ProviderError::UnknownTool{"browser.close"}},
  };
  for (const auto& c : cases) {
    const json::Value arguments(nlohmann::json::parse(c.arguments));
    const auto result = validate_request(policy, c.tool, arguments, c.screenshots);
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << c.tool << " " << c.arguments;
      EXPECT_EQ(result.error(), *c.error) << c.tool << " " << c.arguments;
    } else {
      EXPECT_TRUE(result.has_value()) << c.tool << " " << c.arguments << ": " << result.error();
    }
  }
}

// Tests each limit on both sides: 512 bytes pass for a selector and 513 fail, 8192 pass for a
// value and 8193 fail.
TEST(BrowserPolicy, TextLimits) {
  const auto policy = example_policy();
  // Screenshots stay disabled, which has no bearing on the three tools tried here.
  const auto run = [&](const char* tool, nlohmann::json arguments) {
    return validate_request(policy, tool, json::Value(std::move(arguments)), false);
  };
  EXPECT_TRUE(run("browser.click", {{"selector", std::string(512, 'a')}}));
  EXPECT_EQ(run("browser.click", {{"selector", std::string(513, 'a')}}).error(),
            arguments_error("browser.click has an invalid selector"));
  EXPECT_TRUE(run("browser.fill", {{"selector", "#q"}, {"value", std::string(8192, 'v')}}));
  EXPECT_EQ(run("browser.fill", {{"selector", "#q"}, {"value", std::string(8193, 'v')}}).error(),
            arguments_error("browser.fill has an invalid value"));
  // A key of 65 letters is "invalid" rather than "not allowed", so length is checked before the
  // list of permitted keys. The single letter "a" in the table above gets the other message.
  EXPECT_EQ(run("browser.press", {{"key", std::string(65, 'a')}}).error(),
            arguments_error("browser.press has an invalid key"));
}

}  // namespace
}  // namespace tarno::chat_runner::providers
