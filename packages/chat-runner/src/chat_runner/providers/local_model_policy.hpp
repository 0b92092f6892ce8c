#pragma once

// The owner's choice of one model on a local model server, checked once when it is built: the
// server must be a literal loopback HTTP origin, the model id a plain name, the token limits
// within the provider's bounds.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "chat_runner/providers/provider_error.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/identifiers.hpp"
#include "core/local_model/local_model_binding.hpp"

namespace tarno::chat_runner::providers {

inline constexpr std::uint32_t kMaxContextTokens = 1'048'576;
inline constexpr std::uint32_t kMaxOutputTokens = 8192;

struct LocalModelPolicy {
  std::string endpoint;  // the parsed origin, e.g. "http://127.0.0.1:11434/"
  std::string model_id;
  core::ContentHash model_digest;
  std::uint32_t max_context_tokens = 0;
  std::uint32_t max_output_tokens = 0;
  // The whole-request time-out; `ollama` always sets 120 seconds.
  std::chrono::milliseconds request_timeout{120'000};

  // First failure wins, each an InvalidConfiguration error: "local model endpoint must be a
  // literal loopback HTTP origin", "local model id is invalid", "local model token limits are
  // invalid".
  static std::expected<LocalModelPolicy, ProviderError> ollama(
      std::string_view endpoint, std::string_view model_id, const core::ContentHash& model_digest,
      std::uint32_t max_context_tokens, std::uint32_t max_output_tokens);

  // The binding of this model to one Chamber of one Station: the hash that the Chamber
  // publishes and that every local model action carries.
  std::expected<core::LocalModelBinding, core::DomainError> binding(
      const core::StationId& station_id, const core::ChamberId& chamber_id) const;

  bool operator==(const LocalModelPolicy&) const = default;
};

// Plain HTTP to a literal 127.x.y.z or ::1, any port, no user, password, query or fragment,
// path "/" (an empty path is "/"), all as the URL standard reads the text ("127.1" is
// 127.0.0.1). The origin text, or the endpoint error.
std::expected<std::string, ProviderError> validate_loopback_origin(std::string_view endpoint);

// 1 to 128 bytes of ASCII letters, digits and "-", ".", "/", ":", "_".
std::expected<void, ProviderError> validate_model_id(std::string_view model_id);

}  // namespace tarno::chat_runner::providers
