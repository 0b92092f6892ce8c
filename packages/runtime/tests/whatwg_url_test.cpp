#include "runtime/whatwg_url.hpp"

#include <gtest/gtest.h>

namespace tarno::runtime::whatwg {
namespace {

// Expected hrefs as a browser gives them; nullptr where the parser must refuse.
TEST(WhatwgUrl, ParsesAndSerialisesLikeABrowser) {
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"https://Example.COM", "https://example.com/"},
      {"  https://example.com:443/a/../b/./c?q#f \n", "https://example.com/b/c?q#f"},
      {"HTTPS:example.com", "https://example.com/"},
      {"https:\\\\example.com\\x", "https://example.com/x"},
      {"https://exa\tmple.com", "https://example.com/"},
      {"https://user:pa ss@example.com:8443", "https://user:pa%20ss@example.com:8443/"},
      {"https://a@b@example.com", "https://a%40b@example.com/"},
      {"https://example.com/%2e%2E/x", "https://example.com/x"},
      {"https://example.com/a b?c d'#e`f", "https://example.com/a%20b?c%20d%27#e%60f"},
      {"http://example.com:80/", "http://example.com/"},
      {"https://127.1", "https://127.0.0.1/"},
      {"https://0x7f000001/", "https://127.0.0.1/"},
      {"https://0177.0.0.1", "https://127.0.0.1/"},
      {"https://2130706433", "https://127.0.0.1/"},
      {"https://127.0.0.1.", "https://127.0.0.1/"},
      {"https://%31%32%37.1", "https://127.0.0.1/"},
      {"https://0x", "https://0.0.0.0/"},
      {"https://[0:0::1]", "https://[::1]/"},
      {"https://[::ffff:127.0.0.1]", "https://[::ffff:7f00:1]/"},
      {"https://[1:0:0:2:0:0:0:3]", "https://[1:0:0:2::3]/"},
      {"https://[1:0:0:2:0:0:3:4]", "https://[1::2:0:0:3:4]/"},
      {"https://münchen.de", "https://xn--mnchen-3ya.de/"},
      {"https://M\xC3\x9C" "NCHEN.de", "https://xn--mnchen-3ya.de/"},
      {"https://xn--mnchen-3ya.de", "https://xn--mnchen-3ya.de/"},
      {"https://faß.de", "https://xn--fa-hia.de/"},
      {"foo://Host:99/p", "foo://Host:99/p"},
      {"foo://[::1]", "foo://[::1]"},
      {"data:text/plain,x", "data:text/plain,x"},
      {"about:blank", "about:blank"},
      {"file:///etc/passwd", "file:///etc/passwd"},
      {"file://localhost/x", "file:///x"},
      {"https://", nullptr},
      {"https://user@", nullptr},
      {"https://example.com:65536", nullptr},
      {"https://example.com:4x", nullptr},
      {"https://1.2.3.4.5", nullptr},
      {"https://256.0.0.0", nullptr},
      {"https://1.0x1000000", nullptr},
      {"https://09.1", nullptr},
      {"https://foo.09", nullptr},
      {"https://[::1", nullptr},
      {"https://[1::2::3]", nullptr},
      {"https://[::1.2.3.256]", nullptr},
      {"https://exa%mple.com", nullptr},
      {"https://exa mple.com", nullptr},
      {"https://xn--a.com", nullptr},
      {"foo://a b", nullptr},
      {"example.com", nullptr},
      {"", nullptr},
      {"https", nullptr},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(url.has_value()) << c.input << " -> " << serialize_url(*url);
    } else {
      ASSERT_TRUE(url.has_value()) << c.input;
      EXPECT_EQ(serialize_url(*url), c.href) << c.input;
    }
  }
}

TEST(WhatwgUrl, OriginsOfSchemes) {
  const struct {
    const char* input;
    const char* origin;
  } cases[] = {
      {"https://Example.com:443/x?y#z", "https://example.com"},
      {"https://example.com:8443/", "https://example.com:8443"},
      {"http://example.com", "http://example.com"},
      {"https://[::1]/", "https://[::1]"},
      {"blob:https://example.com/uuid", "https://example.com"},
      {"blob:data:x", "null"},
      {"about:blank", "null"},
      {"data:text/plain,x", "null"},
      {"file:///x", "null"},
      {"foo://example.com", "null"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(serialize_origin(*url), c.origin) << c.input;
  }
}

TEST(WhatwgUrl, HostKinds) {
  EXPECT_EQ(parse_host("127.1", false), UrlHost{Ipv4Host{0x7f000001}});
  EXPECT_EQ(parse_host("Example.com", false), UrlHost{DomainHost{"example.com"}});
  EXPECT_EQ(parse_host("Example.com", true), UrlHost{OpaqueHost{"Example.com"}});
  EXPECT_EQ(parse_host("127.1", true), UrlHost{OpaqueHost{"127.1"}});
  EXPECT_EQ(parse_host("", true), UrlHost{EmptyHost{}});
  EXPECT_FALSE(parse_host("", false).has_value());
  EXPECT_EQ(parse_host("[::]", false), UrlHost{Ipv6Host{}});
  EXPECT_EQ(parse_ipv4("1.2.3"), 0x01020003u);
  EXPECT_EQ(parse_ipv4("0xffffffff"), 0xffffffffu);
  EXPECT_FALSE(parse_ipv4("0x100000000").has_value());
  EXPECT_FALSE(parse_ipv4("4294967296").has_value());
}

}  // namespace
}  // namespace tarno::runtime::whatwg
