/*
 * Calls page scripts for one mounted element, passing its node number in a small JSON argument.
 * The one-shot helpers do nothing while the ref is unmounted, and the bottom pin waits in an
 * effect until a node exists.
 */
#include "reactive/ref.hpp"

#include <string>

#include "reactive/detail/dom_scripts.hpp"
#include "reactive/hooks.hpp"
#include "reactive/script.hpp"

namespace tarno::reactive {
namespace {

// `more` is pasted in unescaped and must start with its own comma: node 7 with prevent_scroll
// gives {"node":7,"prevent_scroll":true}.
std::string node_arg(NodeId node, const std::string& more = {}) {
  return "{\"node\":" + std::to_string(node) + more + "}";
}

const char* block_name(ScrollBlock block) {
  switch (block) {
    case ScrollBlock::start:
      return "start";
    case ScrollBlock::center:
      return "center";
    case ScrollBlock::end:
      return "end";
    case ScrollBlock::nearest:
      return "nearest";
  }
  return "nearest";
}

}  // namespace

Ref use_ref(Scope& cx) {
  return cx.hook<Ref>([] { return Ref(); });
}

void focus(Scope& cx, const Ref& ref, bool prevent_scroll) {
  if (!ref.mounted()) return;
  run_script(cx, std::string(detail::focus_script),
             node_arg(ref.node(), prevent_scroll ? ",\"prevent_scroll\":true" : ""));
}

void scroll_into_view(Scope& cx, const Ref& ref, ScrollBlock block) {
  if (!ref.mounted()) return;
  run_script(cx, std::string(detail::scroll_into_view_script),
             node_arg(ref.node(), std::string(",\"block\":\"") + block_name(block) + "\""));
}

void use_bottom_pin(Scope& cx, const Ref& ref, int slack_px) {
  // Once per element: a render after the mount sees the node the ref got.
  auto pinned = use_signal(cx, no_node);
  // Only the node is a dependency, so a changed slack_px alone does not start the script again.
  // The check uses peek() so that the effect does not subscribe to the signal it writes.
  use_effect(cx, deps(ref.node()), [&cx, ref, slack_px, pinned] {
    if (!ref.mounted() || pinned.peek() == ref.node()) return;
    pinned.update([&](NodeId& n) { n = ref.node(); });
    run_script(cx, std::string(detail::bottom_pin_script),
               node_arg(ref.node(), ",\"slack\":" + std::to_string(slack_px)));
  });
}

}  // namespace tarno::reactive
