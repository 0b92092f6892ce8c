/*
 * Turns an origin typed by the owner into one canonical text, or an error that says which stage
 * refused it. The text is trimmed, parsed, checked for a host and then held against the public
 * HTTPS rule, in that order.
 */
#include "chat_runner/providers/browser_origin.hpp"

#include <variant>

#include "chat_runner/providers/browser_host_rules.hpp"
#include "json/white_space.hpp"
#include "runtime/whatwg_url.hpp"

namespace tarno::chat_runner::providers {
namespace {

namespace whatwg = runtime::whatwg;

ProviderError invalid_origin(std::string message) {
  return ProviderError::InvalidConfiguration{std::move(message)};
}

bool is_public_exact_https(const whatwg::WhatwgUrl& url) {
  if (url.scheme != "https" || !url.username.empty() || !url.password.empty()) return false;
  // A missing port counts as 443, the HTTPS default.
  if (url.port.value_or(443) != 443) return false;
  if (url.query || url.fragment || whatwg::serialize_path(url) != "/") return false;
  // The parser already lower-cases domains; an address is never an approved origin.
  const auto* domain = std::get_if<whatwg::DomainHost>(&*url.host);
  return domain != nullptr && !is_local_name(domain->name);
}

}  // namespace

std::expected<std::string, ProviderError> normalize_origin(std::string_view text) {
  const auto url = whatwg::parse_url(json::trim_unicode_white_space(text));
  if (!url) return std::unexpected(invalid_origin("browser origin is invalid"));
  // This must come before is_public_exact_https(), which dereferences the host without checking
  // it.
  if (!url->host || std::holds_alternative<whatwg::EmptyHost>(*url->host))
    return std::unexpected(invalid_origin("browser origin has no host"));
  if (!is_public_exact_https(*url))
    return std::unexpected(
        invalid_origin("browser origins must be public exact HTTPS origins on port 443"));
  return whatwg::serialize_origin(*url);
}

}  // namespace tarno::chat_runner::providers
