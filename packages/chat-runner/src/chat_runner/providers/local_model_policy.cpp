#include "chat_runner/providers/local_model_policy.hpp"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace tarno::chat_runner::providers {
namespace {

ProviderError endpoint_error() {
  return ProviderError::InvalidConfiguration{
      "local model endpoint must be a literal loopback HTTP origin"};
}

}  // namespace

std::expected<std::string, ProviderError> validate_loopback_origin(std::string_view endpoint) {
  const auto parsed = boost::urls::parse_uri(endpoint);
  if (!parsed) return std::unexpected(endpoint_error());
  const boost::urls::url_view& url = *parsed;
  if (url.scheme_id() != boost::urls::scheme::http) return std::unexpected(endpoint_error());
  if (url.has_userinfo() || url.has_query() || url.has_fragment())
    return std::unexpected(endpoint_error());
  const auto path = url.encoded_path();
  if (!(path.empty() || path == "/")) return std::unexpected(endpoint_error());
  std::string host;
  switch (url.host_type()) {
    case boost::urls::host_type::ipv4: {
      const auto address = url.host_ipv4_address();
      if (address.to_bytes()[0] != 127) return std::unexpected(endpoint_error());
      host = address.to_string();
      break;
    }
    case boost::urls::host_type::ipv6: {
      const auto address = url.host_ipv6_address();
      if (!address.is_loopback()) return std::unexpected(endpoint_error());
      host = "[::1]";
      break;
    }
    default:
      return std::unexpected(endpoint_error());  // a name such as localhost resolves elsewhere
  }
  std::string origin = "http://" + host;
  if (url.has_port() && !url.port().empty()) {
    // A port above 65535 does not parse as a URL.
    if (url.port().size() > 5 || std::stoul(std::string(url.port())) > 65535)
      return std::unexpected(endpoint_error());
    if (url.port_number() != 80) origin += ":" + std::to_string(url.port_number());
  }
  return origin + "/";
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
  if (max_context_tokens < 1 || max_context_tokens > kMaxContextTokens || max_output_tokens < 1 ||
      max_output_tokens > kMaxOutputTokens || max_output_tokens > max_context_tokens)
    return std::unexpected(
        ProviderError::InvalidConfiguration{"local model token limits are invalid"});
  return LocalModelPolicy{std::move(*origin), std::string(model_id), model_digest,
                          max_context_tokens, max_output_tokens};
}

std::expected<core::LocalModelBinding, core::DomainError> LocalModelPolicy::binding(
    const core::StationId& station_id, const core::ChamberId& chamber_id) const {
  return core::LocalModelBinding::make(station_id, chamber_id, model_id, model_digest,
                                       core::ContentHash::digest(endpoint), max_context_tokens,
                                       max_output_tokens);
}

}  // namespace tarno::chat_runner::providers
