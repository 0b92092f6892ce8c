#include "reactive/router.hpp"

namespace tarno::reactive {
namespace {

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
      m.params.emplace(std::string(w.substr(1)), std::string(parts[i]));
    } else if (w != parts[i]) {
      return std::nullopt;
    }
  }
  if (want.size() != parts.size()) return std::nullopt;
  return m;
}

}  // namespace

std::optional<std::string> RouteMatch::param(std::string_view name) const {
  auto it = params.find(name);
  if (it == params.end()) return std::nullopt;
  return it->second;
}

std::optional<RouteMatch> match_route(std::span<const std::string> patterns,
                                      std::string_view path) {
  std::string_view query;
  if (auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  if (auto q = path.find('?'); q != std::string_view::npos) {
    query = path.substr(q + 1);
    path = path.substr(0, q);
  }
  const auto parts = segments(path);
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
  state_->history.push_back(state_->path.peek());
  state_->path.set(std::move(path));
  return {};
}

std::expected<void, NavigationError> Router::replace(std::string path) const {
  if (!match_route(state_->patterns, path))
    return std::unexpected(NavigationError::no_matching_route);
  state_->path.set(std::move(path));
  return {};
}

bool Router::back() const {
  if (state_->history.empty()) return false;
  std::string previous = std::move(state_->history.back());
  state_->history.pop_back();
  state_->path.set(std::move(previous));
  return true;
}

bool Router::can_go_back() const {
  return !state_->history.empty();
}

const std::vector<std::string>& Router::patterns() const {
  return state_->patterns;
}

}  // namespace tarno::reactive
