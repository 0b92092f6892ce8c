#pragma once

// The in-app paths of the desktop window. Reading a path picks the first route of the table that
// matches it; every path that begins with "/" is at worst NotFound, which hands it to the web
// console in the system browser.

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarno::desktop::shell {

namespace routes {
struct Home {
  bool operator==(const Home&) const = default;
};
struct ChatApp {
  bool operator==(const ChatApp&) const = default;
};
struct ChatConversation {
  std::string id;
  bool operator==(const ChatConversation&) const = default;
};
struct Stations {
  bool operator==(const Stations&) const = default;
};
struct StationDetail {
  std::string id;
  bool operator==(const StationDetail&) const = default;
};
struct Skills {
  bool operator==(const Skills&) const = default;
};
struct SkillDetail {
  std::string id;
  bool operator==(const SkillDetail&) const = default;
};
struct Activity {
  bool operator==(const Activity&) const = default;
};
struct PassageDetail {
  std::string id;
  bool operator==(const PassageDetail&) const = default;
};
struct GateDetail {
  std::string id;
  bool operator==(const GateDetail&) const = default;
};
struct LegacyChatConversation {
  std::string id;
  bool operator==(const LegacyChatConversation&) const = default;
};
struct NotFound {
  std::vector<std::string> segments;
  bool operator==(const NotFound&) const = default;
};
}  // namespace routes

// In the order the table is tried.
using Route = std::variant<routes::Home, routes::ChatApp, routes::ChatConversation,
                           routes::Stations, routes::StationDetail, routes::Skills,
                           routes::SkillDetail, routes::Activity, routes::PassageDetail,
                           routes::GateDetail, routes::LegacyChatConversation, routes::NotFound>;

// The text is empty or does not begin with "/".
struct RouteParseError {
  bool operator==(const RouteParseError&) const = default;
};

// Query and fragment are dropped, then one trailing "/"; each piece is percent-decoded (a piece
// that does not decode to UTF-8 stays as written); static segments compare case-sensitively.
std::expected<Route, RouteParseError> parse_route(std::string_view path);

// "/" for Home; otherwise the static segments and each parameter percent-encoded with the URL
// path set ("/" and "%" as they are).
std::string route_path(const Route& route);

// The URL path percent-encode set applied to one parameter.
std::string encode_path_piece(std::string_view piece);

// The query of a raw path: after the first "?" and before any "#"; empty when there is none.
std::string_view raw_query(std::string_view path);

}  // namespace tarno::desktop::shell
