#pragma once

// Refs: a handle on one rendered element, for what only the page can do with
// it (focus, scrolling). Attach with `h("input").ref(ref)`.

#include <memory>

#include "reactive/edit.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"

namespace tarno::reactive {

class Ref {
 public:
  Ref() : state_(std::make_shared<detail::RefState>()) {}

  // The element's node while it is mounted, else no_node.
  NodeId node() const { return state_->node; }
  bool mounted() const { return state_->node != no_node; }

  operator std::shared_ptr<detail::RefState>() const { return state_; }  // NOLINT: for El::ref
  bool operator==(const Ref& other) const { return state_ == other.state_; }

 private:
  std::shared_ptr<detail::RefState> state_;
};

// A ref owned by the instance, the same on every render.
Ref use_ref(Scope& cx);

// Moves the keyboard focus to the element (when it is mounted). Call from a
// handler or an effect: during a render the element may not exist yet.
void focus(Scope& cx, const Ref& ref, bool prevent_scroll = false);

enum class ScrollBlock { start, center, end, nearest };
// Scrolls the element's ancestors so that it is visible.
void scroll_into_view(Scope& cx, const Ref& ref, ScrollBlock block = ScrollBlock::nearest);

// Keeps the element (a scrolling transcript, a log) scrolled to its end as
// its content grows, until the user scrolls away from the end; scrolling back
// to within `slack_px` of the end pins it again. Starts after the mount.
void use_bottom_pin(Scope& cx, const Ref& ref, int slack_px = 24);

}  // namespace tarno::reactive
