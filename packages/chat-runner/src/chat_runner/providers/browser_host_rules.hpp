#pragma once

// Which hosts and addresses a contained browser may reach: the origin check refuses names that
// lead into the owner's own network, and the addresses pinned for an approved origin must all
// be public.

#include <array>
#include <cstdint>
#include <string_view>

namespace tarno::chat_runner::providers {

// "localhost", names under ".localhost", ".local", ".internal", ".lan" or ".home.arpa", and any
// name ending in "." ("localhost." is localhost to a resolver). `host` is lower-case.
bool is_local_name(std::string_view host);

// Reserved ranges, where "true" means the address must not be pinned.
bool is_reserved_ipv4(std::uint32_t address);
// IPv6 addresses that carry an IPv4 address (IPv4-mapped ::ffff:0:0/96, IPv4-compatible ::/96
// and NAT64 64:ff9b::/96) reach that IPv4 address, so that address is the one judged. Besides
// ::, ::1, 2001:db8::/32, fe80::/10, fc00::/7 and ff00::/8, these are reserved: fec0::/10,
// 64:ff9b:1::/48, 2002::/16 (6to4), 2001::/32 (Teredo), ::ffff:0:0:0/96 and 100::/64.
bool is_reserved_ipv6(const std::array<std::uint8_t, 16>& address);

}  // namespace tarno::chat_runner::providers
