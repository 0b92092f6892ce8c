#pragma once

// URLs as browsers read them (the WHATWG URL Standard), not as RFC 3986 does: a browser resolves
// "https://127.1" to a loopback address and drops "." and ".." segments, so origin rules,
// loopback checks and the desktop's own links must see hosts and paths exactly the way it does.
// Only absolute URLs are parsed; there is no base URL.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarno::runtime::whatwg {

struct DomainHost {
  std::string name;  // ASCII, lower-case; international names in their punycode form
  bool operator==(const DomainHost&) const = default;
};
struct Ipv4Host {
  std::uint32_t address = 0;
  bool operator==(const Ipv4Host&) const = default;
};
struct Ipv6Host {
  std::array<std::uint16_t, 8> pieces{};
  bool operator==(const Ipv6Host&) const = default;
};
// The host of a URL whose scheme is not special, percent-encoded but otherwise as written.
struct OpaqueHost {
  std::string text;
  bool operator==(const OpaqueHost&) const = default;
};
// The empty host ("file:///x", "foo://").
struct EmptyHost {
  bool operator==(const EmptyHost&) const = default;
};

using UrlHost = std::variant<DomainHost, Ipv4Host, Ipv6Host, OpaqueHost, EmptyHost>;

struct WhatwgUrl {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<UrlHost> host;
  std::optional<std::uint16_t> port;  // absent when none was given or it was the default
  std::vector<std::string> path;      // segments, unless the path is opaque
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool operator==(const WhatwgUrl&) const = default;
};

// The host parser, for a host text already cut out of a URL; `opaque` for schemes that are
// not special. Nothing on failure.
std::optional<UrlHost> parse_host(std::string_view input, bool opaque);
// The IPv4 parser alone: decimal, octal ("0177") and hexadecimal ("0x7f") parts, one to four of
// them ("127.1" is 127.0.0.1). Nothing on failure or when the text is not an IPv4 address.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);

std::optional<WhatwgUrl> parse_url(std::string_view input);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

std::string serialize_host(const UrlHost& host);
std::string serialize_path(const WhatwgUrl& url);
std::string serialize_url(const WhatwgUrl& url);
// The ASCII serialization of the URL's origin: "scheme://host[:port]" for http, https, ws, wss
// and ftp, "null" for every other scheme.
std::string serialize_origin(const WhatwgUrl& url);

}  // namespace tarno::runtime::whatwg
