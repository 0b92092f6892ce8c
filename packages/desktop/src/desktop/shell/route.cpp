/*
 * Translates between path text and typed routes. Parsing cuts the path down to its bare part,
 * splits it at slashes, decodes each piece and tries the route table, with NotFound keeping the
 * pieces when no row fits. Writing goes the other way, from the route's type to fixed text plus
 * encoded parameters. The table in match and the branches in route_path mirror each other, so a
 * change to one path has to be made in both.
 */
#include "desktop/shell/route.hpp"

#include <array>
#include <optional>

#include "json/format.hpp"

namespace tarno::desktop::shell {
namespace {

// Returns -1 for a character that is not a hex digit, which decode_piece relies on to leave a
// stray "%" alone.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A piece whose decoded bytes are not UTF-8 stays as written.
std::string decode_piece(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size(); ++i) {
    // Both digits must lie inside the piece, so "%41" becomes "A" while a cut-off "%4" is copied
    // as it stands.
    if (piece[i] == '%' && i + 2 < piece.size() && hex_value(piece[i + 1]) >= 0 &&
        hex_value(piece[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(piece[i + 1]) * 16 + hex_value(piece[i + 2])));
      i += 2;
    } else {
      out.push_back(piece[i]);
    }
  }
  // The whole piece falls back, not just the bad byte: "a%20%FF" stays exactly that, with its
  // space still encoded.
  if (!json::is_valid_utf8(out)) return std::string(piece);
  return out;
}

// Needs a path that starts with "/", which parse_route ensures. Splitting happens before decoding,
// so "%2F" ends up as a slash inside one piece and doesn't create another. Doubled slashes give an
// empty piece: "/chat//app" yields "chat", "" and "app".
std::vector<std::string> pieces_of(std::string_view path) {
  std::vector<std::string> out;
  path.remove_prefix(1);  // the leading "/"
  for (;;) {
    const auto slash = path.find('/');
    out.push_back(decode_piece(path.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

using Pieces = std::vector<std::string>;

// "*" accepts any one piece, even an empty one. The size check comes first, so p[i] stays in range
// and a longer path never matches on its prefix.
bool is(const Pieces& p, std::initializer_list<std::string_view> statics) {
  if (p.size() != statics.size()) return false;
  std::size_t i = 0;
  for (auto s : statics) {
    if (s != "*" && p[i] != s) return false;
    ++i;
  }
  return true;
}

std::optional<Route> match(const Pieces& p) {
  using namespace routes;
  if (is(p, {"chat", "app"})) return ChatApp{};
  if (is(p, {"chat", "app", "conversations", "*"})) return ChatConversation{p[3]};
  if (is(p, {"chat", "app", "stations"})) return Stations{};
  if (is(p, {"chat", "app", "stations", "*"})) return StationDetail{p[3]};
  if (is(p, {"chat", "app", "skills"})) return Skills{};
  if (is(p, {"chat", "app", "skills", "*"})) return SkillDetail{p[3]};
  if (is(p, {"chat", "app", "activity"})) return Activity{};
  if (is(p, {"chat", "app", "passages", "*"})) return PassageDetail{p[3]};
  if (is(p, {"chat", "app", "gates", "*"})) return GateDetail{p[3]};
  // Has to stay below the fixed three-piece rows, or "/chat/app/stations" would be read as a
  // conversation with the id "stations".
  if (is(p, {"chat", "app", "*"})) return LegacyChatConversation{p[2]};
  return std::nullopt;
}

// The bytes the URL path percent-encode set leaves as they are.
bool kept_in_path(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"':
    case '#':
    case '<':
    case '>':
    case '?':
    case '^':
    case '`':
    case '{':
    case '}':
      return false;
    default:
      return true;
  }
}

}  // namespace

std::expected<Route, RouteParseError> parse_route(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::unexpected(RouteParseError{});
  // The fragment goes first, so a "?" behind the "#" is not taken for the start of a query.
  if (const auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  if (const auto q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
  if (path.ends_with('/')) path.remove_suffix(1);
  // Both "/" and "/?x=1" are empty by now. Any other path still has its leading "/", as pieces_of
  // requires.
  if (path.empty()) return routes::Home{};
  auto pieces = pieces_of(path);
  if (auto route = match(pieces)) return *std::move(route);
  // The pieces can be moved because match only copies ids out of them.
  return routes::NotFound{std::move(pieces)};
}

std::string encode_path_piece(std::string_view piece) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(piece.size());
  for (const char ch : piece) {
    // Where char is signed, a byte from 0x80 up would be negative and give a wrong table index
    // below. As unsigned, 0xC3 splits into 12 and 3 and is written "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (kept_in_path(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0x0F]);
    }
  }
  return out;
}

std::string route_path(const Route& route) {
  using namespace routes;
  const auto with = [](std::string_view statics, const std::string& id) {
    return std::string(statics) + "/" + encode_path_piece(id);
  };
  return std::visit(
      [&](const auto& r) -> std::string {
        using R = std::decay_t<decltype(r)>;
        // The branches are chosen at compile time because r.id exists only in some route types. A
        // new type without its own branch lands in the last one and fails to compile unless it has
        // segments.
        if constexpr (std::is_same_v<R, Home>)
          return "/";
        else if constexpr (std::is_same_v<R, ChatApp>)
          return "/chat/app";
        else if constexpr (std::is_same_v<R, ChatConversation>)
          return with("/chat/app/conversations", r.id);
        else if constexpr (std::is_same_v<R, Stations>)
          return "/chat/app/stations";
        else if constexpr (std::is_same_v<R, StationDetail>)
          return with("/chat/app/stations", r.id);
        else if constexpr (std::is_same_v<R, Skills>)
          return "/chat/app/skills";
        else if constexpr (std::is_same_v<R, SkillDetail>)
          return with("/chat/app/skills", r.id);
        else if constexpr (std::is_same_v<R, Activity>)
          return "/chat/app/activity";
        else if constexpr (std::is_same_v<R, PassageDetail>)
          return with("/chat/app/passages", r.id);
        else if constexpr (std::is_same_v<R, GateDetail>)
          return with("/chat/app/gates", r.id);
        else if constexpr (std::is_same_v<R, LegacyChatConversation>)
          return with("/chat/app", r.id);
        else {
          std::string out;
          for (const auto& segment : r.segments) out += "/" + encode_path_piece(segment);
          return out.empty() ? "/" : out;
        }
      },
      route);
}

// The result points into the caller's text and is not decoded. "/a?x=1#y" gives "x=1", and
// "/a#b?c" gives nothing.
std::string_view raw_query(std::string_view path) {
  if (const auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  const auto q = path.find('?');
  return q == std::string_view::npos ? std::string_view{} : path.substr(q + 1);
}

}  // namespace tarno::desktop::shell
