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

// Cases of the URL standard's own test data (absolute URLs only, as this parser has no base
// URL), with the current standard's answers: "^" is escaped in paths, and a space in an opaque
// path just before "?" or "#" is escaped.
TEST(WhatwgUrl, AgreesWithTheStandardsOwnCases) {
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      // Authority: user names, passwords and several "@".
      {"https://test:@test", "https://test@test/"},
      {"non-special://:@test/x", "non-special://test/x"},
      {"http://::@c@d:2", "http://:%3A%40c@d:2/"},
      {"http://&a:foo(b]c@d:2/", "http://&a:foo(b%5Dc@d:2/"},
      {"https://@test@test@example:800/", "https://%40test%40test@example:800/"},
      {"https://@@@example", "https://%40%40@example/"},
      {"http://user:pass@/", nullptr},
      {"http://@/www.example.com", nullptr},
      {"sc://@/", nullptr},
      {"sc://te@s:t@/", nullptr},
      // Ports.
      {"http://f:00000000000000000000080/c", "http://f/c"},
      {"http://f:\n/c", "http://f/c"},
      {"http://f:b/c", nullptr},
      {"http://f: /c", nullptr},
      {"http://f:999999/c", nullptr},
      {"non-special://f:999999/c", nullptr},
      {"http://f:18446744073709551697/c", nullptr},
      {"sc://:12/", nullptr},
      // Special schemes without slashes, and backslashes.
      {"http:@www.example.com", "http://www.example.com/"},
      {"ws:example.com/", "ws://example.com/"},
      {"http:\\\\a\\b:c\\d@foo.com\\", "http://a/b:c/d@foo.com/"},
      {"sc:\\../", "sc:\\../"},
      {"foo:////://///", "foo:////://///"},
      {"http://?", nullptr},
      {"http://#", nullptr},
      // Forbidden host and domain code points.
      {"sc://a<b", nullptr},
      {"sc://a^b", nullptr},
      {"sc://a|b/", nullptr},
      {"sc://a]b/", nullptr},
      {"sc://a\\b/", nullptr},
      {"http://a\x01" "b/", nullptr},
      {"http://a%b/", nullptr},
      {"http://ho%3Cst/", nullptr},
      {"http://ho%7Fst/", nullptr},
      {"http://ho\tst/", "http://host/"},
      {"http://!\"$&'()*+,-.;=_`{}~/", "http://!\"$&'()*+,-.;=_`{}~/"},
      {"sc://%/", "sc://%/"},
      {"asdf://%43%7C/", "asdf://%43%7C/"},
      {"asdf://%43|/", nullptr},
      {"https://%e2%98%83", "https://xn--n3h/"},
      {"https://\xe2\x98\x83.example/", "https://xn--n3h.example/"},
      {"http://\xef\xbc\xa7\xef\xbd\x8f.com", "http://go.com/"},
      {"http://www.foo\xe3\x80\x82" "bar.com", "http://www.foo.bar.com/"},
      {"http://a.b.c.XN--pokxncvks", nullptr},
      {"http://\xef\xb7\x90zyx.com", nullptr},
      {"http://./", "http://./"},
      {"http://../", "http://../"},
      // IPv4 and IPv6.
      {"http://192.168.257", "http://192.168.1.1/"},
      {"http://999999999.", "http://59.154.201.255/"},
      {"http://10000000000", nullptr},
      {"http://0x7f.0.0.0x7g", "http://0x7f.0.0.0x7g/"},
      {"http://foo.0x4", nullptr},
      {"http://foo.09..", "http://foo.09../"},
      {"http://0..0x300/", nullptr},
      {"http://[::127.0.0.1]", "http://[::7f00:1]/"},
      {"http://[0:0:0:0:0:0:13.1.68.3]", "http://[::d01:4403]/"},
      {"http://[0:1:0:1:0:1:0:1]", "http://[0:1:0:1:0:1:0:1]/"},
      {"https://[0:1.23.23]", nullptr},
      {"http://[::1.2.]", nullptr},
      {"non-special://[1:2:0:0:5:0:0:0]/", "non-special://[1:2:0:0:5::]/"},
      {"non-special://[:80/", nullptr},
      // Paths, queries and fragments.
      {"http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar", "http://example.com/%2e.bar"},
      {"http://example.com////../..", "http://example.com//"},
      {"non-spec:/..//path", "non-spec:/.//path"},
      {"http://h/a^b", "http://h/a%5Eb"},
      {"foo://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~",
       "foo://host/%20!%22$%&'()*+,-./:;%3C=%3E@[\\]%5E_%60%7B|%7D~"},
      {"wss://host/dir/? !\"$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
       "wss://host/dir/?%20!%22$%&%27()*+,-./:;%3C=%3E?@[\\]^_`{|}~"},
      {"foo://host/dir/# !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
       "foo://host/dir/#%20!%22#$%&'()*+,-./:;%3C=%3E?@[\\]^_%60{|}~"},
      {"http://foo/path;a??e#f#g", "http://foo/path;a??e#f#g"},
      {"http://example.org/test?a#b\x7f" "c", "http://example.org/test?a#b%7Fc"},
      {"lolscheme:x x#x x", "lolscheme:x x#x%20x"},
      {"non-special:opaque  ?hi", "non-special:opaque %20?hi"},
      {"non-special:opaque  #hi", "non-special:opaque %20#hi"},
      {"sc::a@example.net", "sc::a@example.net"},
      {"a", nullptr},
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
