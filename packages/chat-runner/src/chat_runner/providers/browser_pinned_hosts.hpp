#pragma once

// The DNS answers a browser session may use: every approved origin's host resolved once, by the
// Station, and only public addresses accepted. The helper then denies the browser any other
// name resolution.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chat_runner/providers/browser_boundary_records.hpp"
#include "chat_runner/providers/browser_policy.hpp"
#include "chat_runner/providers/provider_error.hpp"

namespace tarno::chat_runner::providers {

inline constexpr std::size_t kMaxPinnedAddresses = 16;

// IPv4 as a number in host order, IPv6 as its 16 bytes; the variant's order is the pinned order.
using IpAddress = std::variant<std::uint32_t, std::array<std::uint8_t, 16>>;

// Resolves a host for a port; none when resolution fails. Blocking: call it off the event loop.
using HostResolver =
    std::function<std::optional<std::vector<IpAddress>>(const std::string& host, std::uint16_t port)>;

// The operating system's resolver (getaddrinfo).
HostResolver system_host_resolver();

// Dotted decimal for IPv4, the RFC 5952 text for IPv6.
std::string address_text(const IpAddress& address);

// One entry per approved origin, in ascending order of the origin text.
std::expected<std::vector<PinnedOrigin>, ProviderError> pinned_hosts(const BrowserPolicy& policy,
                                                                    const HostResolver& resolve);

}  // namespace tarno::chat_runner::providers
