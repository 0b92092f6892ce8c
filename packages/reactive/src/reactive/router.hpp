#pragma once

// In-app navigation: a table of path patterns, the current path as state,
// and a history for back. Patterns are split at "/": a segment ":name"
// captures one segment, a last segment "*name" (or "*") captures the rest.

#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reactive/node.hpp"
#include "reactive/signal.hpp"

namespace tarno::reactive {

struct RouteMatch {
  std::size_t index = 0;  // into the route table
  std::string pattern;
  std::map<std::string, std::string, std::less<>> params;
  std::string query;  // after "?", without it

  std::optional<std::string> param(std::string_view name) const;
  // The first value of a query parameter, decoded (see parse_query).
  std::optional<std::string> query_param(std::string_view name) const;
};

// The parameters of a query string ("a=1&b=x%20y&flag"), in order and
// decoded: "+" is a space, "%XX" a byte (a malformed escape stays as it is);
// a name without "=" has the empty value; empty pieces are skipped.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

// The first pattern that matches `path` (query and fragment ignored; a
// trailing "/" does not matter).
std::optional<RouteMatch> match_route(std::span<const std::string> patterns, std::string_view path);

enum class NavigationError { no_matching_route };

// A handle: copies share one history. Equal when they are the same router.
class Router {
 public:
  explicit Router(std::vector<std::string> patterns, std::string initial_path = "/");

  // The current path as state; reading it subscribes.
  const Signal<std::string>& path() const;
  // The match of the current path (subscribes to it).
  std::optional<RouteMatch> current() const;

  // Navigates to `path`, adding a history entry; a path that no route
  // matches is refused and changes nothing.
  std::expected<void, NavigationError> push(std::string path) const;
  // Navigates to `path` in place of the current entry.
  std::expected<void, NavigationError> replace(std::string path) const;
  // Returns to the previous entry; false when there is none.
  bool back() const;
  bool can_go_back() const;

  const std::vector<std::string>& patterns() const;
  bool operator==(const Router& other) const { return state_ == other.state_; }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// An in-app link: an <a> whose unmodified primary click navigates with
// push() instead of loading a page. Add classes and children as usual.
El link(const Router& router, std::string to);

}  // namespace tarno::reactive
