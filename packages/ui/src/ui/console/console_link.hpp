#pragma once

// Small shared widgets: the in-app link, the country flag and the loading
// skeletons.

#include <optional>
#include <string>
#include <string_view>

#include "reactive/node.hpp"
#include "reactive/safe_html.hpp"

namespace tarno::ui::console {

// An <a> with a real href whose plain primary click navigates through the
// router in context; any other click keeps the link's default.
struct ConsoleLinkProps {
  std::string href;
  std::string cls;
  reactive::Node children;
  bool operator==(const ConsoleLinkProps&) const = default;
};
reactive::Node console_link(reactive::Scope& cx, const ConsoleLinkProps& p);
inline reactive::Node ConsoleLink(std::string href, std::string cls, reactive::Node children) {
  return reactive::component(
      console_link, ConsoleLinkProps{std::move(href), std::move(cls), std::move(children)});
}

// The click handler of in-app links: push `path` on a plain primary click.
reactive::EventHandler navigate_on_plain_click(reactive::Scope& cx, std::string path);

// An <a> to an in-app path that the router follows on a plain primary click. The window never
// loads another of the app's paths itself, so a bare href there would go nowhere.
reactive::El app_link(reactive::Scope& cx, std::string href);

// "DE" for " de ", "GB" for "uk", "EU"; none for anything not an assigned
// ISO 3166-1 alpha-2 code.
std::optional<std::string> flag_key(std::string_view country);
reactive::SafeHtml flag_svg(std::string_view country);

struct FlagProps {
  std::string country;
  std::string cls;
  bool operator==(const FlagProps&) const = default;
};
reactive::Node flag(reactive::Scope& cx, const FlagProps& p);
inline reactive::Node Flag(std::string country, std::string cls = {}) {
  return reactive::component(flag, FlagProps{std::move(country), std::move(cls)});
}

struct ViewSkeletonProps {
  std::size_t rows = 5;
  bool show_cards = false;
  bool operator==(const ViewSkeletonProps&) const = default;
};
reactive::Node view_skeleton(reactive::Scope& cx, const ViewSkeletonProps& p);
reactive::Node shell_skeleton(reactive::Scope& cx);
inline reactive::Node ViewSkeleton(std::size_t rows, bool show_cards) {
  return reactive::component(view_skeleton, ViewSkeletonProps{rows, show_cards});
}
inline reactive::Node ShellSkeleton() {
  return reactive::component(shell_skeleton);
}

}  // namespace tarno::ui::console
