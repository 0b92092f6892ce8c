/*
 * Resolves the host of each approved origin and turns the answers into address texts for the
 * browser to be pinned to. pinned_hosts() works through the origins one at a time with the
 * resolver it is given, and the first failure ends the call, so there is never a partial list.
 * Addresses stay numeric while they are judged and become text last.
 */
#include "chat_runner/providers/browser_pinned_hosts.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "chat_runner/providers/browser_host_rules.hpp"
#include "chat_runner/providers/provider_failure.hpp"
#include "runtime/whatwg_url.hpp"

namespace tarno::chat_runner::providers {
namespace {

bool is_reserved(const IpAddress& address) {
  if (const auto* v4 = std::get_if<std::uint32_t>(&address))
    return is_reserved_ipv4(*v4);
  return is_reserved_ipv6(std::get<std::array<std::uint8_t, 16>>(address));
}

}  // namespace

HostResolver system_host_resolver() {
  return [](const std::string& host, std::uint16_t port) -> std::optional<std::vector<IpAddress>> {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
      return std::nullopt;
    // Takes over the list at once, so it is freed even if growing the vector throws.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
    std::vector<IpAddress> out;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family == AF_INET) {
        sockaddr_in v4{};
        // Copied rather than cast, which avoids reading a sockaddr through a pointer to another
        // type.
        std::memcpy(&v4, entry->ai_addr, sizeof v4);
        out.emplace_back(ntohl(v4.sin_addr.s_addr));
      } else if (entry->ai_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, entry->ai_addr, sizeof v6);
        std::array<std::uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
        out.emplace_back(bytes);
      }
    }
    return out;
  };
}

std::string address_text(const IpAddress& address) {
  // This size holds the longest IPv6 text with its terminator, and so any IPv4 text too.
  char text[INET6_ADDRSTRLEN] = {};
  if (const auto* v4 = std::get_if<std::uint32_t>(&address)) {
    const in_addr raw{htonl(*v4)};
    ::inet_ntop(AF_INET, &raw, text, sizeof text);
  } else {
    ::inet_ntop(AF_INET6, std::get<std::array<std::uint8_t, 16>>(address).data(), text,
                sizeof text);
  }
  return text;
}

std::expected<std::vector<PinnedOrigin>, ProviderError> pinned_hosts(const BrowserPolicy& policy,
                                                                    const HostResolver& resolve) {
  std::vector<PinnedOrigin> out;
  for (const auto& origin : policy.allowed_origins) {
    const auto url = runtime::whatwg::parse_url(origin);
    if (!url)
      return std::unexpected(
          ProviderError(ProviderError::InvalidConfiguration{"stored browser origin is invalid"}));
    if (!url->host || std::holds_alternative<runtime::whatwg::EmptyHost>(*url->host))
      return std::unexpected(
          ProviderError(ProviderError::InvalidConfiguration{"browser origin has no host"}));
    const std::string host = runtime::whatwg::serialize_host(*url->host);
    const auto answers = resolve(host, 443);
    if (!answers) return unavailable("browser origin DNS failed");
    // The set drops duplicates and sorts. A variant compares its index first, so IPv4 addresses
    // come before IPv6 ones.
    const std::set<IpAddress> addresses(answers->begin(), answers->end());
    if (addresses.empty() ||
        std::any_of(addresses.begin(), addresses.end(), [](const auto& a) { return is_reserved(a); }))
      return unavailable("browser origin resolves to a private or reserved network");
    // Counted after duplicates are gone, so 20 answers with 16 distinct addresses still pass.
    if (addresses.size() > kMaxPinnedAddresses)
      return unavailable("browser origin returned too many DNS addresses");
    PinnedOrigin pinned{origin, host, {}};
    for (const auto& address : addresses) pinned.addresses.push_back(address_text(address));
    out.push_back(std::move(pinned));
  }
  return out;
}

}  // namespace tarno::chat_runner::providers
