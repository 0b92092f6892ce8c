#pragma once

// "model.local.complete": one chat completion from the owner-pinned model on the loopback model
// server. Nothing about the server is trusted: before every completion the pinned model must be
// installed there with exactly the pinned digest, the action must be bound to this Station,
// Chamber, model and limits, only sanitised messages go out and only a sanitised, capped answer
// comes back. No text of the server ever reaches an error.

#include <memory>

#include "chat_runner/providers/local_model_policy.hpp"
#include "chat_runner/providers/tool_provider.hpp"

namespace tarno::chat_runner::providers {

inline constexpr std::size_t kLocalModelMaxMessages = 128;
inline constexpr std::size_t kLocalModelMaxMessageBytes = 65'536;
inline constexpr std::size_t kLocalModelRequestLimitBytes = 524'288;
inline constexpr std::size_t kLocalModelResponseLimitBytes = 2'097'152;

struct CompletionInput {
  json::Value messages = {};  // an array of {"content", "role"} objects
  std::uint32_t max_output_tokens = 0;
  double temperature = 0;
  core::ContentHash model_binding_hash = {};

  static std::expected<CompletionInput, ProviderError> parse(const json::Value& arguments,
                                                             const LocalModelPolicy& policy);
};

// One message in, exactly {"content", "role"} out.
std::expected<json::Value, ProviderError> sanitize_input_message(const json::Value& message);
// The server's answer in, the call's output out.
std::expected<json::Value, ProviderError> sanitize_completion(
    const json::Value& response, const LocalModelPolicy& policy,
    const core::ContentHash& binding_hash);

class LocalModelProvider : public ToolProvider {
 public:
  // InvalidConfiguration: "local model output limit must be 1 to 8192 tokens", "local model
  // context limit must contain the output limit", "local model timeout must be between 1 ms and
  // 10 minutes", "local model HTTP client could not be created".
  static std::expected<std::shared_ptr<LocalModelProvider>, ProviderError> create(
      LocalModelPolicy policy);

  static const ProviderDescriptor& constant_descriptor();

  const ProviderDescriptor& descriptor() const override { return constant_descriptor(); }
  boost::asio::awaitable<ProviderProbe> probe(
      runtime::CancellationToken cancellation) const override;
  boost::asio::awaitable<ProviderResult> execute(
      std::string tool, json::Value arguments, ToolExecutionContext context,
      runtime::CancellationToken cancellation) const override;

  boost::asio::awaitable<std::expected<void, ProviderError>> verify_installed_model(
      runtime::CancellationToken cancellation) const;
  boost::asio::awaitable<ProviderResult> complete(CompletionInput input,
                                                  core::ContentHash binding_hash,
                                                  runtime::CancellationToken cancellation) const;

  const LocalModelPolicy& policy() const { return policy_; }

  explicit LocalModelProvider(LocalModelPolicy policy) : policy_(std::move(policy)) {}

 private:
  LocalModelPolicy policy_;
};

}  // namespace tarno::chat_runner::providers
