/*
 * Judges host names and numeric addresses by comparing them with fixed suffixes and network
 * prefixes. Names go through is_local_name(), while addresses take the IPv4 or the IPv6 test. The
 * IPv6 test hands an embedded IPv4 address on to the IPv4 test, so both families share one list of
 * IPv4 ranges. The functions keep no state and do no name lookup.
 */
#include "chat_runner/providers/browser_host_rules.hpp"

#include <algorithm>
#include <array>

namespace tarno::chat_runner::providers {
namespace {

bool in_v4(std::uint32_t address, std::uint32_t network, int prefix) {
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  // `network` must have no bits set below the prefix, or nothing would ever match.
  return (address & mask) == network;
}

bool has_prefix(const std::array<std::uint8_t, 16>& address,
                const std::array<std::uint8_t, 16>& network, int prefix) {
  // Compares bit by bit from the top, so prefixes need not end on a byte. For fe80::/10 that is
  // byte 0 and the top two bits of byte 1, which is why febf:: matches as well.
  for (int bit = 0; bit < prefix; ++bit) {
    const int byte = bit / 8;
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
    if ((address[byte] & mask) != (network[byte] & mask)) return false;
  }
  return true;
}

// Bytes left out of these arrays are zero. The prefix length given at the call decides how many
// bits count, so each array must be read together with its length.
constexpr std::array<std::uint8_t, 16> kMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
constexpr std::array<std::uint8_t, 16> kZero = {};
constexpr std::array<std::uint8_t, 16> kNat64 = {0x00, 0x64, 0xff, 0x9b};
constexpr std::array<std::uint8_t, 16> kDocumentation = {0x20, 0x01, 0x0d, 0xb8};
constexpr std::array<std::uint8_t, 16> kLinkLocal = {0xfe, 0x80};
constexpr std::array<std::uint8_t, 16> kUniqueLocal = {0xfc};
constexpr std::array<std::uint8_t, 16> kMulticast = {0xff};
constexpr std::array<std::uint8_t, 16> kSiteLocal = {0xfe, 0xc0};
constexpr std::array<std::uint8_t, 16> kLocalNat64 = {0x00, 0x64, 0xff, 0x9b, 0x00, 0x01};
constexpr std::array<std::uint8_t, 16> kSixToFour = {0x20, 0x02};
constexpr std::array<std::uint8_t, 16> kTeredo = {0x20, 0x01};
constexpr std::array<std::uint8_t, 16> kTranslated = {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
constexpr std::array<std::uint8_t, 16> kDiscard = {0x01, 0x00};

}  // namespace

bool is_local_name(std::string_view host) {
  if (host == "localhost" || host.ends_with(".")) return true;
  // The leading dot keeps the match on a label boundary: "printer.local" is local, "mylocal" is
  // not.
  for (const std::string_view suffix : {".localhost", ".local", ".internal", ".lan", ".home.arpa"})
    if (host.ends_with(suffix)) return true;
  return false;
}

bool is_reserved_ipv4(std::uint32_t a) {
  return in_v4(a, 0x00000000, 8) || in_v4(a, 0x0a000000, 8) || in_v4(a, 0x64400000, 10) ||
         in_v4(a, 0x7f000000, 8) || in_v4(a, 0xa9fe0000, 16) || in_v4(a, 0xac100000, 12) ||
         in_v4(a, 0xc0000000, 16) || in_v4(a, 0xc0a80000, 16) || in_v4(a, 0xc6120000, 15) ||
         in_v4(a, 0xc6336400, 24) || in_v4(a, 0xcb007100, 24) || (a >> 24) >= 224;
}

bool is_reserved_ipv6(const std::array<std::uint8_t, 16>& address) {
  const auto embedded = [&] {
    // The last four bytes are in network order. Each is widened before its shift, so a top byte of
    // 0x80 or more cannot overflow a signed int.
    return (std::uint32_t{address[12]} << 24) | (std::uint32_t{address[13]} << 16) |
           (std::uint32_t{address[14]} << 8) | std::uint32_t{address[15]};
  };
  // "::" and "::1" lie inside ::/96 and unmap to 0.0.0.0 and 0.0.0.1, both reserved.
  if (has_prefix(address, kMapped, 96) || has_prefix(address, kZero, 96) ||
      has_prefix(address, kNat64, 96))
    return is_reserved_ipv4(embedded());
  // Tunnels and translators (6to4, Teredo, IPv4-translated, local-use NAT64) lead wherever
  // their relay or network puts them, whatever IPv4 address they carry; site-local and
  // discard-only addresses lead nowhere public.
  return has_prefix(address, kDocumentation, 32) || has_prefix(address, kLinkLocal, 10) ||
         has_prefix(address, kUniqueLocal, 7) || has_prefix(address, kMulticast, 8) ||
         has_prefix(address, kSiteLocal, 10) || has_prefix(address, kLocalNat64, 48) ||
         has_prefix(address, kSixToFour, 16) || has_prefix(address, kTeredo, 32) ||
         has_prefix(address, kTranslated, 96) || has_prefix(address, kDiscard, 64);
}

}  // namespace tarno::chat_runner::providers
