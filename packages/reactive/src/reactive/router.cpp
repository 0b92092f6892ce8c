/*
 * Matches paths against a pattern table and keeps the current path and its history in state shared
 * by all copies of a router. Navigation first checks that the target matches a route, then writes
 * the path signal, which is what readers of the path subscribe to. Matching works on segments,
 * with the query and fragment cut off beforehand.
 */
#include "reactive/router.hpp"

namespace tarno::reactive {
namespace {

// Skips every slash, so no segment is empty and callers may call front() on each. "/a//b/" gives
// "a" and "b". The views point into `path`, which must outlive them.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    if (path.front() == '/') {
      path.remove_prefix(1);
      continue;
    }
    const auto end = path.find('/');
    out.push_back(path.substr(0, end));
    if (end == std::string_view::npos) break;
    path.remove_prefix(end);
  }
  return out;
}

std::optional<RouteMatch> match_one(std::string_view pattern,
                                    const std::vector<std::string_view>& parts) {
  const auto want = segments(pattern);
  RouteMatch m;
  m.pattern = std::string(pattern);
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::string_view w = want[i];
    if (w.front() == '*' && i + 1 == want.size()) {
      std::string rest;
      for (std::size_t j = i; j < parts.size(); ++j) {
        if (j > i) rest.push_back('/');
        rest.append(parts[j]);
      }
      if (w.size() > 1) m.params.emplace(std::string(w.substr(1)), std::move(rest));
      return m;
    }
    if (i >= parts.size()) return std::nullopt;
    if (w.front() == ':') {
      // Captured text is stored as it stands in the path, without percent-decoding. emplace keeps
      // the first value if a pattern repeats a name.
      m.params.emplace(std::string(w.substr(1)), std::string(parts[i]));
    } else if (w != parts[i]) {
      return std::nullopt;
    }
  }
  // Path segments left over after the pattern ends mean no match.
  if (want.size() != parts.size()) return std::nullopt;
  return m;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_component(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      // Two hex digits make one byte: "%20" is 2 * 16 + 0 = 32, a space. A cut-off or invalid
      // escape falls through to the last branch and keeps its "%".
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  if (query.starts_with('?')) query.remove_prefix(1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (!piece.empty()) {
      // Splits at the first "=" before decoding, so an encoded "%3D" stays inside its name or
      // value, and "a=b=c" gives "a" with "b=c".
      const auto eq = piece.find('=');
      out.emplace_back(
          decode_component(piece.substr(0, eq)),
          eq == std::string_view::npos ? std::string() : decode_component(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::optional<std::string> RouteMatch::query_param(std::string_view name) const {
  // Parses the whole query on each call. A parameter without "=" gives an empty string, which
  // differs from nullopt for an absent one.
  for (auto& [n, v] : parse_query(query)) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::optional<std::string> RouteMatch::param(std::string_view name) const {
  auto it = params.find(name);
  if (it == params.end()) return std::nullopt;
  return it->second;
}

std::optional<RouteMatch> match_route(std::span<const std::string> patterns,
                                      std::string_view path) {
  std::string_view query;
  // The fragment goes first, so a "?" inside it is not taken for a query: "/a?x=1#b?c" leaves path
  // "/a" and query "x=1".
  if (auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  if (auto q = path.find('?'); q != std::string_view::npos) {
    query = path.substr(q + 1);
    path = path.substr(0, q);
  }
  const auto parts = segments(path);
  // Table order decides: with "/p/:id" ahead of "/p/new", the path "/p/new" matches the first with
  // id "new".
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (auto m = match_one(patterns[i], parts)) {
      m->index = i;
      m->query = std::string(query);
      return m;
    }
  }
  return std::nullopt;
}

struct Router::State {
  std::vector<std::string> patterns;
  Signal<std::string> path;
  std::vector<std::string> history;  // earlier entries; the current one is `path`
};

Router::Router(std::vector<std::string> patterns, std::string initial_path)
    : state_(std::make_shared<State>(
          State{std::move(patterns), Signal<std::string>(std::move(initial_path)), {}})) {}

const Signal<std::string>& Router::path() const {
  return state_->path;
}

std::optional<RouteMatch> Router::current() const {
  return match_route(state_->patterns, state_->path.read());
}

std::expected<void, NavigationError> Router::push(std::string path) const {
  if (!match_route(state_->patterns, path))
    return std::unexpected(NavigationError::no_matching_route);
  // Pushing the current path again adds no entry that back() would only repeat.
  if (path == state_->path.peek()) return {};
  // peek() reads the path without subscribing whoever navigates. The entry is stored before set()
  // replaces the value it copies.
  state_->history.push_back(state_->path.peek());
  state_->path.set(std::move(path));
  return {};
}

std::expected<void, NavigationError> Router::replace(std::string path) const {
  if (!match_route(state_->patterns, path))
    return std::unexpected(NavigationError::no_matching_route);
  // The history is untouched, so back() skips the replaced path.
  state_->path.set(std::move(path));
  return {};
}

bool Router::back() const {
  if (state_->history.empty()) return false;
  // Takes the entry out before set(), so the history is already shorter when the path changes. The
  // path left behind is not kept, so there is no way forward again.
  std::string previous = std::move(state_->history.back());
  state_->history.pop_back();
  state_->path.set(std::move(previous));
  return true;
}

bool Router::can_go_back() const {
  // Reads a plain vector, so this call subscribes to nothing; a component that shows a back button
  // should also read the path.
  return !state_->history.empty();
}

const std::vector<std::string>& Router::patterns() const {
  return state_->patterns;
}

El link(const Router& router, std::string to) {
  El a = h("a");
  a.attr("href", to);
  // The handler holds its own router copy, which shares the state. A target that matches no route
  // is refused by push() and the path stays as it is.
  a.on_click(
      [router, to = std::move(to)](const Event& e) {
        if (e.button == primary_button && !e.modifiers.any()) (void)router.push(to);
      },
      prevent::unmodified_primary_click());
  return a;
}

}  // namespace tarno::reactive
