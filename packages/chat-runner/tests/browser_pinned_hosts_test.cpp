/*
 * Checks how a policy's origins become fixed address lists through pinned_hosts, with a resolver
 * passed in by the test. Answers are built by ip, served by table_resolver or a small lambda, and
 * come back as sorted text addresses or as one error for the whole call. The refusals show that a
 * single reserved address spoils an otherwise public answer.
 */
#include "chat_runner/providers/browser_pinned_hosts.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>

namespace tarno::chat_runner::providers {
namespace {

// Yields IPv4 as a host-order integer and IPv6 as sixteen bytes in network order, the two forms an
// IpAddress holds here. It uses EXPECT because ASSERT needs a function returning void.
IpAddress ip(const char* text) {
  std::uint32_t v4 = 0;
  if (inet_pton(AF_INET, text, &v4) == 1) return ntohl(v4);
  std::array<std::uint8_t, 16> v6{};
  EXPECT_EQ(inet_pton(AF_INET6, text, v6.data()), 1) << text;
  return v6;
}

// Answers from a table, as tests have no DNS.
HostResolver table_resolver(std::map<std::string, std::vector<IpAddress>> answers) {
  // The table is moved into the closure, so the resolver stays valid after this function returns.
  return [answers = std::move(answers)](
             const std::string& host, std::uint16_t port) -> std::optional<std::vector<IpAddress>> {
    EXPECT_EQ(port, 443);
    const auto found = answers.find(host);
    // No value means the lookup failed, which is a different error from a lookup that found an
    // empty list.
    if (found == answers.end()) return std::nullopt;
    return found->second;
  };
}

TEST(BrowserPinnedHosts, SortedPublicAnswers) {
  const auto policy = BrowserPolicy::create({"https://b.example", "https://a.example"}).value();
  const auto pinned =
      pinned_hosts(policy, table_resolver({{"a.example",
                                            {ip("2606:2800::1"), ip("93.184.216.34"), ip("8.8.8.8"),
                                             ip("2001:4860::8888"), ip("8.8.8.8")}},
                                           {"b.example", {ip("100.128.0.1"), ip("192.1.0.1")}}}));
  ASSERT_TRUE(pinned.has_value()) << pinned.error();
  // Guards the indexing below.
  ASSERT_EQ(pinned->size(), 2u);
  EXPECT_EQ((*pinned)[0],
            (PinnedOrigin{"https://a.example",
                          "a.example",
                          {"8.8.8.8", "93.184.216.34", "2001:4860::8888", "2606:2800::1"}}));
  EXPECT_EQ((*pinned)[1].addresses, (std::vector<std::string>{"100.128.0.1", "192.1.0.1"}));
}

TEST(BrowserPinnedHosts, Refusals) {
  const auto policy = BrowserPolicy::create({"https://a.example"}).value();
  const std::string reserved = "browser origin resolves to a private or reserved network";
  std::vector<IpAddress> sixteen;
  for (std::uint32_t i = 0; i < 16; ++i) sixteen.push_back(IpAddress{0x08080800u + i});
  auto seventeen = sixteen;
  seventeen.push_back(IpAddress{0x08080900u});
  const struct {
    const char* name;
    std::optional<std::vector<IpAddress>> answers;
    // No value marks a row that must succeed.
    std::optional<std::string> error;
  } cases[] = {
      {"private", std::vector{ip("10.0.0.5")}, reserved},
      {"one private among public", std::vector{ip("8.8.8.8"), ip("127.0.0.1")}, reserved},
      {"shared address space", std::vector{ip("100.127.0.1")}, reserved},
      {"192.0/16", std::vector{ip("192.0.5.1")}, reserved},
      {"ipv4-mapped loopback", std::vector{ip("::ffff:127.0.0.1")}, reserved},
      {"ipv4-compatible private", std::vector{ip("::10.0.0.1")}, reserved},
      {"nat64 private", std::vector{ip("64:ff9b::c0a8:101")}, reserved},
      {"unique local", std::vector{ip("fd00::1")}, reserved},
      {"site local", std::vector{ip("8.8.8.8"), ip("fec0::1")}, reserved},
      {"6to4 of a private address", std::vector{ip("2002:c0a8:101::1")}, reserved},
      {"teredo", std::vector{ip("2001:0:4136:e378:8000:63bf:3fff:fdd2")}, reserved},
      {"empty", std::vector<IpAddress>{}, reserved},
      {"dns failure", std::nullopt, "browser origin DNS failed"},
      {"seventeen", seventeen, "browser origin returned too many DNS addresses"},
      {"sixteen", sixteen, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto answers = c.answers;
    // Ignores host and port, as the policy has a single origin, and returns the row's answer,
    // including a missing one.
    const HostResolver resolve = [answers](const std::string&, std::uint16_t) { return answers; };
    const auto pinned = pinned_hosts(policy, resolve);
    if (c.error) {
      ASSERT_FALSE(pinned.has_value()) << c.name;
      EXPECT_EQ(pinned.error(), ProviderError{ProviderError::Unavailable{*c.error}}) << c.name;
    } else {
      ASSERT_TRUE(pinned.has_value()) << c.name;
      EXPECT_EQ(pinned->front().addresses.size(), 16u);
    }
  }
}

}  // namespace
}  // namespace tarno::chat_runner::providers
