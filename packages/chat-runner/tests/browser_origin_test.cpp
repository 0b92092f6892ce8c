/*
 * Checks the text and number rules that decide which browser origins are acceptable, with no DNS
 * or network involved. normalize_origin runs through two tables: accepted spellings with their
 * canonical form, and refused ones with the exact error. The host rules behind such refusals are
 * then called directly with names and with parsed addresses. The rows share no state, so a new
 * case is one more line in a table.
 */
#include "chat_runner/providers/browser_origin.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "chat_runner/providers/browser_host_rules.hpp"

namespace tarno::chat_runner::providers {
namespace {

using providers::ProviderError;

// Expected wherever the text parses as a URL with a host but breaks an origin rule: scheme, port,
// path, credentials, IP literal or local name.
constexpr const char* kNotPublic = "browser origins must be public exact HTTPS origins on port 443";

// Different spellings must collapse to one string, because origins are later compared as text.
// Surrounding white space goes, including the non-ASCII U+2003 in the last row, as do upper case,
// the default port and a lone slash; a non-ASCII host becomes Punycode.
TEST(BrowserOrigin, Normalises) {
  const struct {
    const char* input;
    const char* origin;
  } cases[] = {
      {" \t https://EXAMPLE.com \n", "https://example.com"},
      {"https://example.com:443", "https://example.com"},
      {"https://example.com/", "https://example.com"},
      {"https://münchen.de", "https://xn--mnchen-3ya.de"},
      {"\xE2\x80\x83https://a.example\xE2\x80\x83", "https://a.example"},
  };
  for (const auto& c : cases) {
    const auto origin = normalize_origin(c.input);
    // Must be an ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(origin.has_value()) << c.input << ": " << origin.error();
    EXPECT_EQ(*origin, c.origin) << c.input;
  }
}

TEST(BrowserOrigin, Refusals) {
  const struct {
    const char* input;
    const char* message;
  } cases[] = {
      {"http://example.com", kNotPublic},
      {"https://example.com:8443", kNotPublic},
      {"https://example.com/path", kNotPublic},
      {"https://example.com/?", kNotPublic},
      {"https://example.com/#", kNotPublic},
      {"https://user@example.com", kNotPublic},
      {"https://:pw@example.com", kNotPublic},
      {"https://93.184.216.34", kNotPublic},
      {"https://127.1", kNotPublic},
      {"https://0x7f000001", kNotPublic},
      {"https://[2606:2800::1]", kNotPublic},
      {"https://localhost", kNotPublic},
      {"https://LOCALHOST", kNotPublic},
      {"https://a.localhost", kNotPublic},
      {"https://printer.local", kNotPublic},
      {"https://svc.internal", kNotPublic},
      {"https://nas.lan", kNotPublic},
      {"https://router.home.arpa", kNotPublic},
      // A trailing dot names the same host to a resolver.
      {"https://localhost.", kNotPublic},
      {"https://foo.local.", kNotPublic},
      {"https://example.com.", kNotPublic},
      {"wss://example.com", kNotPublic},
      {"data:text/plain,x", "browser origin has no host"},
      {"foo:bar", "browser origin has no host"},
      {"file:///etc", "browser origin has no host"},
      {"not a url", "browser origin is invalid"},
      {"https://", "browser origin is invalid"},
      {"", "browser origin is invalid"},
  };
  for (const auto& c : cases) {
    const auto origin = normalize_origin(c.input);
    ASSERT_FALSE(origin.has_value()) << c.input << " -> " << *origin;
    EXPECT_EQ(origin.error(), ProviderError{ProviderError::InvalidConfiguration{c.message}})
        << c.input;
  }
}

TEST(HostRules, LocalNames) {
  for (const char* name : {"localhost", "x.localhost", "x.local", "x.internal", "x.lan",
                           "x.home.arpa", "localhost.", "x.local.", "example.com."})
    EXPECT_TRUE(is_local_name(name)) << name;
  for (const char* name : {"example.com", "localhost.example.com", "local", "lan.example", "xlocal",
                           "home.arpa.example"})
    EXPECT_FALSE(is_local_name(name)) << name;
}

TEST(HostRules, ReservedAddresses) {
  const struct {
    const char* address;
    bool reserved;
  } cases[] = {
      {"0.1.2.3", true},
      {"10.0.0.5", true},
      {"100.64.0.1", true},
      {"100.127.0.1", true},
      {"100.128.0.1", false},
      {"127.0.0.1", true},
      {"169.254.169.254", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"192.0.5.1", true},
      {"192.1.0.1", false},
      {"192.168.1.1", true},
      {"198.18.0.1", true},
      {"198.19.255.255", true},
      {"198.20.0.1", false},
      {"198.51.100.7", true},
      {"203.0.113.9", true},
      {"224.0.0.1", true},
      {"255.255.255.255", true},
      {"93.184.216.34", false},
      {"8.8.8.8", false},
      {"::", true},
      {"::1", true},
      {"2001:db8::1", true},
      {"fe80::1", true},
      {"febf::1", true},
      {"fec0::1", true},
      {"feff::1", true},
      {"fc00::1", true},
      {"fdff::1", true},
      {"ff02::1", true},
      {"2606:2800:220:1::1", false},
      // Transition and special-purpose ranges: 6to4, Teredo, IPv4-translated (SIIT), local-use
      // NAT64 and discard-only; none leads to a public host of the origin's own.
      {"2002:808:808::1", true},
      {"2002:a00:1::1", true},
      {"2001::1", true},
      {"2001:0:4136:e378:8000:63bf:3fff:fdd2", true},
      {"2001:1::2", false},
      {"::ffff:0:808:808", true},
      {"::ffff:0:a00:1", true},
      {"64:ff9b:1::808:808", true},
      {"64:ff9b:1:ffff::1", true},
      {"64:ff9b:2::1", false},
      {"100::1", true},
      {"100::ffff:ffff:ffff:ffff", true},
      {"100:0:0:1::1", false},
      // Addresses that carry an IPv4 address are judged by it.
      {"::ffff:127.0.0.1", true},
      {"::ffff:10.0.0.1", true},
      {"::ffff:8.8.8.8", false},
      {"::127.0.0.1", true},
      {"::8.8.8.8", false},
      {"64:ff9b::a00:1", true},
      {"64:ff9b::808:808", false},
      {"64:ff9b:1::a00:1", true},
  };
  for (const auto& c : cases) {
    std::array<std::uint8_t, 16> v6{};
    std::uint32_t v4 = 0;
    // inet_pton returns 0 for text that is not dotted IPv4, which sends the IPv6 rows to the other
    // branch.
    if (inet_pton(AF_INET, c.address, &v4) == 1) {
      EXPECT_EQ(is_reserved_ipv4(ntohl(v4)), c.reserved) << c.address;
    } else {
      // Without this check a mistyped row could leave the array all zero, which is the reserved
      // address "::", and pass by accident.
      ASSERT_EQ(inet_pton(AF_INET6, c.address, v6.data()), 1) << c.address;
      EXPECT_EQ(is_reserved_ipv6(v6), c.reserved) << c.address;
    }
  }
}

}  // namespace
}  // namespace tarno::chat_runner::providers
