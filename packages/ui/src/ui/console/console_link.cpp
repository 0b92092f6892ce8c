#include "ui/console/console_link.hpp"

#include "reactive/hooks.hpp"
#include "reactive/router.hpp"

namespace tarno::ui::console {

using namespace tarno::reactive;

EventHandler navigate_on_plain_click(Scope& cx, std::string path) {
  const Router* router = use_context<Router>(cx);
  std::optional<Router> r = router ? std::optional(*router) : std::nullopt;
  return [r, path = std::move(path)](const Event& e) {
    if (e.button != primary_button || e.modifiers.any() || !r) return;
    (void)r->push(path);  // a failure to navigate is ignored
  };
}

El app_link(Scope& cx, std::string href) {
  El a = h("a");
  a.attr("href", href)
      .on_click(navigate_on_plain_click(cx, href), prevent::unmodified_primary_click());
  return a;
}

Node console_link(Scope& cx, const ConsoleLinkProps& p) {
  return h("a")
      .cls(p.cls)
      .attr("href", p.href)
      .on_click(navigate_on_plain_click(cx, p.href), prevent::unmodified_primary_click())
      .child(p.children);
}

Node view_skeleton(Scope&, const ViewSkeletonProps& p) {
  std::vector<Node> children;
  if (p.show_cards) {
    std::vector<Node> cards;
    for (int i = 0; i < 4; ++i) cards.push_back(h("div").cls("skel-block skel-card"));
    children.push_back(h("div").cls("skel-grid").children(std::move(cards)));
  }
  for (std::size_t i = 0; i < p.rows; ++i)
    children.push_back(h("div").key(std::to_string(i)).cls("skel-block skel-bar"));
  return h("div").cls("skel").attr("aria-hidden", "true").children(std::move(children));
}

Node shell_skeleton(Scope&) {
  std::vector<Node> side{h("div").cls("skel-block skel-logo"), h("div").cls("skel-block skel-org")};
  for (int i = 0; i < 8; ++i) side.push_back(h("div").cls("skel-block skel-nav"));
  return h("div")
      .cls("skel-shell")
      .attr("aria-hidden", "true")
      .children({
          h("div").cls("skel-side").children(std::move(side)),
          h("div")
              .cls("skel-main")
              .children({
                  h("div").cls("skel-top").child(h("div").cls("skel-block skel-title")),
                  h("div").cls("skel-view").child(ViewSkeleton(5, true)),
              }),
      });
}

}  // namespace tarno::ui::console
