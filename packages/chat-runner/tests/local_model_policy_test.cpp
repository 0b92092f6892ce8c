/*
 * Checks which endpoints, model ids and token limits a local model policy accepts. A helper
 * reduces each attempt to one string, the normalized endpoint or the error message, so acceptance,
 * rewriting and refusal can all be compared in the same way.
 */
#include "chat_runner/providers/local_model_policy.hpp"

#include <gtest/gtest.h>

namespace tarno::chat_runner::providers {
namespace {

const core::ContentHash kPolicyDigest = core::ContentHash::digest(std::string_view("model"));

// The defaults are valid, so a test that changes one argument sees the effect of that argument
// alone.
std::string policy_outcome(std::string_view endpoint, std::string_view id = "llama3:8b",
                           std::uint32_t context = 8192, std::uint32_t output = 1024) {
  const auto policy = LocalModelPolicy::ollama(endpoint, id, kPolicyDigest, context, output);
  return policy ? policy->endpoint : policy.error().message();
}

constexpr const char* kEndpointError =
    "invalid provider configuration: local model endpoint must be a literal loopback HTTP origin";

TEST(LocalModelPolicy, AcceptsOnlyLiteralLoopbackHttpOrigins) {
  // An accepted endpoint comes back normalized, with a lower-case scheme and a closing slash. The
  // name localhost is refused even though it usually resolves to loopback, because only literal
  // addresses count.
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:11434/", "http://127.0.0.1:11434/"},
      {"http://127.8.9.10:1/", "http://127.8.9.10:1/"},
      {"http://127.0.0.1/", "http://127.0.0.1/"},
      {"HTTP://127.0.0.1:11434", "http://127.0.0.1:11434/"},
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"http://localhost:11434/", kEndpointError},
      {"https://127.0.0.1:11434/", kEndpointError},
      {"http://127.0.0.1:11434/api", kEndpointError},
      {"http://[::2]:11434/", kEndpointError},
      {"http://10.0.0.1:11434/", kEndpointError},
      {"http://user@127.0.0.1:11434/", kEndpointError},
      {"http://user:pw@127.0.0.1:11434/", kEndpointError},
      {"http://127.0.0.1:11434/?q=1", kEndpointError},
      {"http://127.0.0.1:11434/#top", kEndpointError},
      {"http://127.0.0.1:99999/", kEndpointError},
      {"not a url", kEndpointError},
      {"", kEndpointError},
  };
  for (const auto& [endpoint, expected] : cases)
    EXPECT_EQ(policy_outcome(endpoint), expected) << endpoint;
}

// The endpoint is read as the URL standard (and so a browser or the model runtime's own URL
// parser) reads it: an address in any of its number forms is the address.
TEST(LocalModelPolicy, ReadsTheEndpointAsTheUrlStandardDoes) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://127.1:11434", "http://127.0.0.1:11434/"},
      {"http://0x7f000001:11434/", "http://127.0.0.1:11434/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://127.0.0.1./", "http://127.0.0.1/"},
      {"http://[0:0:0:0:0:0:0:1]:11434/", "http://[::1]:11434/"},
      {"http://127.0.0.1:80/", "http://127.0.0.1/"},
      {"http://127.0.0.1:011434/", "http://127.0.0.1:11434/"},
      {"http://@127.0.0.1:11434/", "http://127.0.0.1:11434/"},
      {"http://127.0.0.1:11434/api/..", "http://127.0.0.1:11434/"},
      {"http:127.0.0.1:11434", "http://127.0.0.1:11434/"},
      {"http://0x80000000/", kEndpointError},
      {"http://127.1.2.3.4/", kEndpointError},
      {"http://[::127.0.0.1]/", kEndpointError},
      {"http://[::1/", kEndpointError},
      {"http://127.0.0.1:11434/api/.", kEndpointError},
      {"http://127.0.0.1:11434/?", kEndpointError},
      {"http://127.0.0.1:11434/#", kEndpointError},
      {"http://:pw@127.0.0.1/", kEndpointError},
      {"http://127.0.0.1:11434\\api", kEndpointError},
  };
  for (const auto& [endpoint, expected] : cases)
    EXPECT_EQ(policy_outcome(endpoint), expected) << endpoint;
}

TEST(LocalModelPolicy, ModelIdAndTokenLimits) {
  constexpr auto kOrigin = "http://127.0.0.1:11434/";
  constexpr auto kIdError = "invalid provider configuration: local model id is invalid";
  constexpr auto kLimitError =
      "invalid provider configuration: local model token limits are invalid";
  EXPECT_EQ(policy_outcome(kOrigin, "library/Qwen-2.5_7b:q4.k"), kOrigin);
  // 128 characters is the longest id accepted; the next case is one over.
  EXPECT_EQ(policy_outcome(kOrigin, std::string(128, 'm')), kOrigin);
  EXPECT_EQ(policy_outcome(kOrigin, std::string(129, 'm')), kIdError);
  EXPECT_EQ(policy_outcome(kOrigin, "has space"), kIdError);
  EXPECT_EQ(policy_outcome(kOrigin, ""), kIdError);
  // Output may equal the context but not exceed it. The pairs below find the separate ceilings,
  // 1,048,576 for context and 8192 for output, each passed by one in turn, and then zero for
  // either.
  EXPECT_EQ(policy_outcome(kOrigin, "m", 4096, 4096), kOrigin);
  EXPECT_EQ(policy_outcome(kOrigin, "m", 4096, 4097), kLimitError);
  EXPECT_EQ(policy_outcome(kOrigin, "m", 1'048'576, 8192), kOrigin);
  EXPECT_EQ(policy_outcome(kOrigin, "m", 1'048'577, 8192), kLimitError);
  EXPECT_EQ(policy_outcome(kOrigin, "m", 1'048'576, 8193), kLimitError);
  EXPECT_EQ(policy_outcome(kOrigin, "m", 0, 1), kLimitError);
  EXPECT_EQ(policy_outcome(kOrigin, "m", 1, 0), kLimitError);
  // The endpoint is checked first.
  EXPECT_EQ(policy_outcome("http://localhost/", "bad id", 0, 0), kEndpointError);

  // The timeout is not an argument, so the 120 seconds come from the policy itself, while the
  // digest must be carried through unchanged.
  const auto policy = LocalModelPolicy::ollama(kOrigin, "m", kPolicyDigest, 100, 10);
  ASSERT_TRUE(policy);
  EXPECT_EQ(policy->request_timeout, std::chrono::seconds(120));
  EXPECT_EQ(policy->model_digest, kPolicyDigest);
}

}  // namespace
}  // namespace tarno::chat_runner::providers
