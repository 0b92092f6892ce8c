/*
 * Turns the text of a link into a typed intent or the code of the check that refused it. Cheap
 * checks on the raw bytes run first, then the URL parser, then checks on the parsed parts, and the
 * host finally selects which form's path and query rules apply. Small helpers return an empty
 * optional on a mismatch, and parse_deep_link() decides which code that becomes. The pairing form
 * also wipes its working copies of the one-time code as it goes.
 */
#include "desktop/desktop_intent/deep_link.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/whatwg_url.hpp"

namespace tarno::desktop::desktop_intent {

namespace {

using runtime::whatwg::WhatwgUrl;

constexpr std::string_view pairing_alphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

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
  // An escape needs two hex digits after it, so "%41" gives 4*16+1=65, "A", while a trailing "%4"
  // is kept as written. Links with a raw "%" are refused before this runs, but the URL parser
  // itself escapes some query characters, such as a double quote to "%22".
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
    // "a=1&&b" gives two pairs, ("a","1") and ("b",""); the empty piece between the ampersands
    // adds none.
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
std::optional<std::pair<std::string, std::string>> exact_query(const WhatwgUrl& url,
                                                               std::string_view first,
                                                               std::string_view second) {
  if (!url.query) return std::nullopt;
  auto pairs = form_pairs(*url.query);
  // Order counts, and a repeated or additional member makes a third pair, so either is refused.
  if (pairs.size() != 2 || pairs[0].first != first || pairs[1].first != second ||
      pairs[0].second.empty() || pairs[1].second.empty()) {
    return std::nullopt;
  }
  return std::pair{std::move(pairs[0].second), std::move(pairs[1].second)};
}

// "/" and one non-empty segment with no further "/". Segments stay as the parser wrote them
// (with its escapes), so a UUID in braces is "%7B...%7D" here and is refused.
std::optional<std::string_view> single_segment(const WhatwgUrl& url) {
  // A trailing slash adds a second, empty segment and is refused here. The returned view points
  // into the URL, which must outlive it.
  if (url.opaque_path || url.path.size() != 1 || url.path.front().empty()) return std::nullopt;
  return url.path.front();
}

template <class Id>
std::optional<Id> non_nil_id(std::string_view text) {
  auto id = Id::from_str(text);
  if (!id || id->is_nil()) return std::nullopt;
  return *id;
}

// Upper-case digits are refused before decoding, so a hash has just one accepted spelling.
std::optional<core::ContentHash> lowercase_hash(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  if (!std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return std::nullopt;
  }
  auto hash = core::ContentHash::from_hex(text);
  if (!hash) return std::nullopt;
  return *hash;
}

}  // namespace

// "ABCDE-23456" passes; "ABCDE-23450" fails on the 0, and lower-case letters fail too.
bool is_pairing_code(std::string_view code) {
  if (code.size() != 11 || code[5] != '-') return false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i == 5) continue;
    if (pairing_alphabet.find(code[i]) == std::string_view::npos) return false;
  }
  return true;
}

std::expected<DesktopIntent, std::uint8_t> parse_deep_link(std::string_view text) {
  if (text.size() > max_link_bytes) return std::unexpected(link_check::too_long);
  // Where char is signed, a byte such as 0xC3 is negative and would slip past the comparison
  // without the cast.
  if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return std::unexpected(link_check::not_ascii);
  }
  // Comes before parsing, so a text that has a "%" and is no URL either reports wrong_value, not
  // not_a_url.
  if (text.find('%') != std::string_view::npos) return std::unexpected(link_check::wrong_value);

  auto url = runtime::whatwg::parse_url(text);
  if (!url) return std::unexpected(link_check::not_a_url);

  if (url->scheme != "tarno") return std::unexpected(link_check::wrong_scheme);
  // An empty user name or password is none, as is an empty port ("tarno://h:/").
  if (!url->username.empty() || !url->password.empty() || url->port || url->fragment) {
    return std::unexpected(link_check::extra_parts);
  }
  // Hosts of this scheme are opaque: compared as written, never lower-cased.
  const auto* opaque =
      url->host ? std::get_if<runtime::whatwg::OpaqueHost>(&*url->host) : nullptr;
  if (opaque == nullptr) return std::unexpected(link_check::wrong_place);
  const std::string_view host = opaque->text;
  if (host != "gates" && host != "stations" && host != "passages") {
    return std::unexpected(link_check::wrong_place);
  }

  if (host == "gates") {
    const auto segment = single_segment(*url);
    if (!segment) return std::unexpected(link_check::wrong_place);
    const auto gate = non_nil_id<core::GateId>(*segment);
    if (!gate) return std::unexpected(link_check::wrong_value);
    const auto query = exact_query(*url, "passage_id", "action_hash");
    if (!query) return std::unexpected(link_check::wrong_value);
    const auto passage = non_nil_id<core::PassageId>(query->first);
    const auto hash = lowercase_hash(query->second);
    if (!passage || !hash) return std::unexpected(link_check::wrong_value);
    return DesktopIntent(GateApprovalIntent{*gate, *passage, *hash});
  }

  // Must come before the general Station branch, which would try to read "pair" as an id.
  // exact_query() returns decoded copies, so the URL's query can be wiped before the result is
  // examined.
  if (host == "stations" && url->path.size() == 1 && url->path.front() == "pair") {
    auto query = exact_query(*url, "pairing_id", "code");
    // The parsed link holds the one-time code too.
    if (url->query) wipe(*url->query);
    if (!query) return std::unexpected(link_check::wrong_value);
    const auto pairing = non_nil_id<core::Uuid>(query->first);
    const bool code_ok = is_pairing_code(query->second);
    if (!pairing || !code_ok) {
      wipe(query->second);
      return std::unexpected(link_check::wrong_value);
    }
    // The code is passed as a copy, so the local string still holds it and is wiped separately.
    DesktopIntent intent(std::in_place_type<PairingIntent>, *pairing, query->second);
    wipe(query->second);
    return intent;
  }

  // Only the two id-only forms remain, and neither carries a query.
  if (url->query) return std::unexpected(link_check::wrong_value);
  const auto segment = single_segment(*url);
  if (!segment) return std::unexpected(link_check::wrong_place);
  if (host == "stations") {
    const auto station = non_nil_id<core::StationId>(*segment);
    if (!station) return std::unexpected(link_check::wrong_value);
    return DesktopIntent(*station);
  }
  // The host list above leaves "passages" as the one possibility here.
  const auto passage = non_nil_id<core::PassageId>(*segment);
  if (!passage) return std::unexpected(link_check::wrong_value);
  return DesktopIntent(*passage);
}

}  // namespace tarno::desktop::desktop_intent
