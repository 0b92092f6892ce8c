#include "desktop/desktop_intent/deep_link.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarno::desktop::desktop_intent {

namespace {

using namespace link_check;

constexpr std::string_view pairing_alphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::string_view hex_digits = "0123456789ABCDEF";

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The characters RFC 3986 allows anywhere in a reference (besides "%").
bool uri_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

// What the URL standard does before and while parsing, for the URI parser that checks the
// text: C0 controls and spaces around it go, tabs and line breaks inside it go, and the bytes
// the standard escapes or keeps (but RFC 3986 forbids) are escaped. The text holds no "%" of its
// own, so every escape in the result is one made here.
std::string standard_form(std::string_view text) {
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (uri_char(c)) {
      out.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(hex_digits[byte >> 4]);
      out.push_back(hex_digits[byte & 0x0f]);
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form-urlencoded decoding: "+" is a space, "%XX" a byte.
std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The query's pairs as the URL standard's form-urlencoded parser reads them: pieces between
// "&", empty pieces skipped, name and value split at the first "=".
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (true) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      pairs.emplace_back(form_decode(piece.substr(0, eq)),
                         eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

// Exactly two members, `first` then `second`, both with a value.
std::optional<std::pair<std::string, std::string>> exact_query(const boost::urls::url_view& url,
                                                               std::string_view first,
                                                               std::string_view second) {
  if (!url.has_query()) return std::nullopt;
  auto pairs = form_pairs(url.encoded_query());
  if (pairs.size() != 2 || pairs[0].first != first || pairs[1].first != second ||
      pairs[0].second.empty() || pairs[1].second.empty()) {
    return std::nullopt;
  }
  return std::pair{std::move(pairs[0].second), std::move(pairs[1].second)};
}

// "/" and one non-empty segment with no further "/".
std::optional<std::string_view> single_segment(std::string_view path) {
  if (path.size() < 2 || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  if (path.find('/') != std::string_view::npos) return std::nullopt;
  return path;
}

template <class Id>
std::optional<Id> non_nil_id(std::string_view text) {
  auto id = Id::from_str(text);
  if (!id || id->is_nil()) return std::nullopt;
  return *id;
}

std::optional<core::ContentHash> lowercase_hash(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  if (!std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return std::nullopt;
  }
  auto hash = core::ContentHash::from_hex(text);
  if (!hash) return std::nullopt;
  return *hash;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// A port the URL standard refuses (not digits, above 65535, or without a host) makes the text
// no URL.
bool port_parses(const boost::urls::url_view& url) {
  if (!url.has_port()) return true;
  const std::string_view port = url.port();
  if (!std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) return false;
  if (url.encoded_host().empty()) return false;
  if (port.empty()) return true;
  const auto first = std::ranges::find_if(port, [](char c) { return c != '0'; });
  const std::string_view digits(first, port.end());
  unsigned value = 0;
  if (digits.size() > 5) return false;
  if (!digits.empty()) std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value <= 65535;
}

}  // namespace

bool is_pairing_code(std::string_view code) {
  if (code.size() != 11 || code[5] != '-') return false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i == 5) continue;
    if (pairing_alphabet.find(code[i]) == std::string_view::npos) return false;
  }
  return true;
}

std::expected<DesktopIntent, std::uint8_t> parse_deep_link(std::string_view text) {
  if (text.size() > max_link_bytes) return std::unexpected(too_long);
  if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return std::unexpected(not_ascii);
  }
  if (text.find('%') != std::string_view::npos) return std::unexpected(wrong_value);

  const std::string prepared = standard_form(text);
  auto parsed = boost::urls::parse_uri(prepared);
  if (!parsed || !port_parses(*parsed)) return std::unexpected(not_a_url);
  // Boost.URL 1.81 ends a port at its first non-digit and reads the rest as a path without its
  // "/" ("tarno://host:abc/x"); after an authority a path must begin with "/".
  if (parsed->has_authority() && !parsed->encoded_path().empty() &&
      !parsed->encoded_path().starts_with('/')) {
    return std::unexpected(not_a_url);
  }
  // The standard removes "." and ".." segments while parsing.
  boost::urls::url normal(*parsed);
  normal.normalize_path();
  const boost::urls::url_view url = normal;

  if (!equals_ignoring_case(url.scheme(), "tarno")) return std::unexpected(wrong_scheme);
  // An empty user name or password is none, as is an empty port.
  if (!url.encoded_user().empty() || !url.encoded_password().empty() || !url.port().empty() ||
      url.has_fragment()) {
    return std::unexpected(extra_parts);
  }
  if (!url.has_authority()) return std::unexpected(wrong_place);
  const std::string_view host = url.encoded_host();
  if (host != "gates" && host != "stations" && host != "passages") {
    return std::unexpected(wrong_place);
  }
  const std::string_view path = url.encoded_path();

  if (host == "gates") {
    const auto segment = single_segment(path);
    if (!segment) return std::unexpected(wrong_place);
    const auto gate = non_nil_id<core::GateId>(*segment);
    if (!gate) return std::unexpected(wrong_value);
    const auto query = exact_query(url, "passage_id", "action_hash");
    if (!query) return std::unexpected(wrong_value);
    const auto passage = non_nil_id<core::PassageId>(query->first);
    const auto hash = lowercase_hash(query->second);
    if (!passage || !hash) return std::unexpected(wrong_value);
    return DesktopIntent(GateApprovalIntent{*gate, *passage, *hash});
  }

  if (host == "stations" && path == "/pair") {
    auto query = exact_query(url, "pairing_id", "code");
    if (!query) return std::unexpected(wrong_value);
    const auto pairing = non_nil_id<core::Uuid>(query->first);
    const bool code_ok = is_pairing_code(query->second);
    if (!pairing || !code_ok) {
      wipe(query->second);
      return std::unexpected(wrong_value);
    }
    DesktopIntent intent(std::in_place_type<PairingIntent>, *pairing, query->second);
    wipe(query->second);
    return intent;
  }

  if (url.has_query()) return std::unexpected(wrong_value);
  const auto segment = single_segment(path);
  if (!segment) return std::unexpected(wrong_place);
  if (host == "stations") {
    const auto station = non_nil_id<core::StationId>(*segment);
    if (!station) return std::unexpected(wrong_value);
    return DesktopIntent(*station);
  }
  const auto passage = non_nil_id<core::PassageId>(*segment);
  if (!passage) return std::unexpected(wrong_value);
  return DesktopIntent(*passage);
}

}  // namespace tarno::desktop::desktop_intent
