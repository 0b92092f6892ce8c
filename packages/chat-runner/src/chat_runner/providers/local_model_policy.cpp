/*
 * Turns the owner's endpoint, model id, digest and token limits into a LocalModelPolicy, or into
 * the first error met. The ollama factory checks the endpoint, then the id, then the limits, and
 * stores the endpoint in its parsed and re-serialised form rather than as typed. binding() later
 * digests that stored form for a given Station and Chamber, so one server spelled in two ways
 * binds alike.
 */
#include "chat_runner/providers/local_model_policy.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <variant>

#include "runtime/whatwg_url.hpp"

namespace tarno::chat_runner::providers {
namespace {

ProviderError endpoint_error() {
  return ProviderError::InvalidConfiguration{
      "local model endpoint must be a literal loopback HTTP origin"};
}

}  // namespace

// Read as the URL standard reads it, the way the model runtime and every browser will: "127.1",
// "0x7f000001" and "2130706433" are all 127.0.0.1, and "." or ".." segments are resolved.
std::expected<std::string, ProviderError> validate_loopback_origin(std::string_view endpoint) {
  namespace whatwg = runtime::whatwg;
  const auto url = whatwg::parse_url(endpoint);
  if (!url || url->scheme != "http" || !url->host) return std::unexpected(endpoint_error());
  // The test is for presence, so even a bare "?" or "#" at the end is refused.
  if (!url->username.empty() || !url->password.empty() || url->query || url->fragment)
    return std::unexpected(endpoint_error());
  // Request paths are appended to the origin, so "/v1" is refused, while "/v1/.." resolves to "/"
  // and passes.
  if (whatwg::serialize_path(*url) != "/") return std::unexpected(endpoint_error());
  // A name such as localhost resolves elsewhere; only a literal loopback address is one.
  bool loopback = false;
  if (const auto* v4 = std::get_if<whatwg::Ipv4Host>(&*url->host)) {
    // The top byte decides: 127.1 parses to 0x7F000001, and shifting right by 24 leaves 127.
    loopback = (v4->address >> 24) == 127;
  } else if (const auto* v6 = std::get_if<whatwg::Ipv6Host>(&*url->host)) {
    loopback = v6->pieces == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
  }
  if (!loopback) return std::unexpected(endpoint_error());
  // The parser has dropped the default port 80 already.
  return whatwg::serialize_origin(*url) + "/";
}

std::expected<void, ProviderError> validate_model_id(std::string_view model_id) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '/' || c == ':' || c == '_';
  };
  if (model_id.empty() || model_id.size() > 128 ||
      !std::all_of(model_id.begin(), model_id.end(), allowed))
    return std::unexpected(ProviderError::InvalidConfiguration{"local model id is invalid"});
  return {};
}

std::expected<LocalModelPolicy, ProviderError> LocalModelPolicy::ollama(
    std::string_view endpoint, std::string_view model_id, const core::ContentHash& model_digest,
    std::uint32_t max_context_tokens, std::uint32_t max_output_tokens) {
  auto origin = validate_loopback_origin(endpoint);
  if (!origin) return std::unexpected(origin.error());
  if (auto id = validate_model_id(model_id); !id) return std::unexpected(id.error());
  // Two limits can each be in range and still fail together: a context of 4096 with an output of
  // 8192 is refused, while equal limits pass.
  if (max_context_tokens < 1 || max_context_tokens > kMaxContextTokens || max_output_tokens < 1 ||
      max_output_tokens > kMaxOutputTokens || max_output_tokens > max_context_tokens)
    return std::unexpected(
        ProviderError::InvalidConfiguration{"local model token limits are invalid"});
  return LocalModelPolicy{std::move(*origin), std::string(model_id), model_digest,
                          max_context_tokens, max_output_tokens};
}

std::expected<core::LocalModelBinding, core::DomainError> LocalModelPolicy::binding(
    const core::StationId& station_id, const core::ChamberId& chamber_id) const {
  // The request timeout is not passed on, so changing it leaves the binding as it was.
  return core::LocalModelBinding::make(station_id, chamber_id, model_id, model_digest,
                                       core::ContentHash::digest(endpoint), max_context_tokens,
                                       max_output_tokens);
}

}  // namespace tarno::chat_runner::providers
