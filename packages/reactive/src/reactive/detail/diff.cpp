// Mounting, patching and unmounting the view tree, and placing DOM nodes.

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "reactive/detail/engine.hpp"
#include "reactive/detail/text_change.hpp"

namespace tarno::reactive::detail {
namespace {

MNode::Kind kind_of(const Node& view) {
  if (!view) return MNode::Kind::empty;
  switch (view.data()->kind) {
    case NodeData::Kind::text:
      return MNode::Kind::text;
    case NodeData::Kind::element:
      return MNode::Kind::element;
    case NodeData::Kind::fragment:
      return MNode::Kind::fragment;
    case NodeData::Kind::component:
      return MNode::Kind::component;
    case NodeData::Kind::suspense:
      return MNode::Kind::suspense;
    case NodeData::Kind::head:
      return MNode::Kind::head;
  }
  return MNode::Kind::empty;
}

const std::string& key_of(const Node& view) {
  static const std::string none;
  return view ? view.data()->key() : none;
}

// Whether `view` can be patched into `m` rather than replacing it.
bool same_type(const MNode& m, const Node& view) {
  // A changed key alone forces a replacement, even for the same tag or component type, and with it
  // the loss of the state below.
  if (m.kind != kind_of(view) || m.key() != key_of(view)) return false;
  if (!view) return true;
  const NodeData& a = *m.view.data();
  const NodeData& b = *view.data();
  switch (m.kind) {
    case MNode::Kind::element:
      return a.element().tag == b.element().tag && a.element().ns == b.element().ns;
    case MNode::Kind::component:
      return a.component().type == b.component().type;
    case MNode::Kind::head:
      return a.head().kind == b.head().kind;
    default:
      return true;
  }
}

// Starts at `m` itself, so mount can pass the parent of a new component and get the instance that
// becomes its parent scope, or null at the top.
Instance* nearest_instance(MNode* m) {
  for (; m != nullptr; m = m->parent) {
    if (m->kind == MNode::Kind::component) return m->instance.get();
  }
  return nullptr;
}

// Positions (in `seq`) that lie on a longest increasing run of values.
std::vector<bool> longest_increasing(const std::vector<std::size_t>& seq) {
  // Slot k holds where the smallest value ending a run of length k + 1 was found. For {2, 0, 1,
  // 3}, position 1 replaces position 0 in the first slot, then positions 2 and 3 are appended;
  // walking `prev` back from 3 marks 3, 2 and 1, so only the value 2 is left off.
  std::vector<std::size_t> tails;  // index into seq of the smallest tail per length
  std::vector<std::size_t> prev(seq.size(), SIZE_MAX);
  for (std::size_t i = 0; i < seq.size(); ++i) {
    auto it = std::lower_bound(tails.begin(), tails.end(), seq[i],
                               [&](std::size_t t, std::size_t value) { return seq[t] < value; });
    if (it != tails.begin()) prev[i] = *std::prev(it);
    if (it == tails.end()) {
      tails.push_back(i);
    } else {
      *it = i;
    }
  }
  std::vector<bool> on(seq.size(), false);
  for (std::size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = prev[i])
    on[i] = true;
  return on;
}

}  // namespace

// ---- Placement ----

NodeId first_dom(const MNode& m) {
  switch (m.kind) {
    case MNode::Kind::text:
    case MNode::Kind::element:
      return m.dom;
    case MNode::Kind::suspense:
      // While the fallback shows, the children are in the parking element, so none of them marks
      // the boundary's place in the page.
      if (m.suspense->showing_fallback)
        return m.suspense->fallback ? first_dom(*m.suspense->fallback) : no_node;
      [[fallthrough]];
    case MNode::Kind::fragment:
    case MNode::Kind::component:
    case MNode::Kind::root:
      for (const auto& c : m.children) {
        if (NodeId id = first_dom(*c)) return id;
      }
      return no_node;
    case MNode::Kind::empty:
    case MNode::Kind::head:
      return no_node;
  }
  return no_node;
}

// Stops at the outermost text and element nodes, in document order: inserting or removing those
// carries everything beneath them.
void collect_top_dom(const MNode& m, std::vector<NodeId>& out) {
  switch (m.kind) {
    case MNode::Kind::text:
    case MNode::Kind::element:
      out.push_back(m.dom);
      return;
    case MNode::Kind::suspense:
      if (m.suspense->showing_fallback) {
        if (m.suspense->fallback) collect_top_dom(*m.suspense->fallback, out);
        return;
      }
      [[fallthrough]];
    case MNode::Kind::fragment:
    case MNode::Kind::component:
    case MNode::Kind::root:
      for (const auto& c : m.children) collect_top_dom(*c, out);
      return;
    case MNode::Kind::empty:
    case MNode::Kind::head:
      return;
  }
}

// Fragments and components own no DOM node, so the search climbs past them. Content whose boundary
// shows its fallback answers with the parking element, while the fallback itself goes on up to the
// real parent.
NodeId dom_parent(const MNode& m) {
  const MNode* child = &m;
  for (const MNode* p = m.parent; p != nullptr; child = p, p = p->parent) {
    if (p->kind == MNode::Kind::element) return p->dom;
    if (p->kind == MNode::Kind::root) return body_node;
    if (p->kind == MNode::Kind::suspense && !child->is_fallback && p->suspense->showing_fallback)
      return p->suspense->parking;
  }
  return body_node;
}

// Looks through the later siblings at each level and climbs until an element or root closes the
// search; no_node then means append. For `a` in element[fragment[a], b], the fragment has nothing
// after `a`, so the next level finds `b`. Relies on `index` matching each child's position.
NodeId next_dom_sibling(const MNode& m) {
  const MNode* child = &m;
  for (const MNode* p = m.parent; p != nullptr; child = p, p = p->parent) {
    // A fallback is held beside `children`, so its index cannot be used to find what follows it in
    // the boundary.
    if (!child->is_fallback) {
      for (std::size_t i = child->index + 1; i < p->children.size(); ++i) {
        if (NodeId id = first_dom(*p->children[i])) return id;
      }
    }
    if (p->kind == MNode::Kind::element || p->kind == MNode::Kind::root) return no_node;
    if (p->kind == MNode::Kind::suspense && !child->is_fallback && p->suspense->showing_fallback)
      return no_node;
  }
  return no_node;
}

MNode* boundary_of(MNode* m) {
  MNode* child = m;
  for (MNode* p = m->parent; p != nullptr; child = p, p = p->parent) {
    // A fallback belongs to the boundaries above its own.
    if (p->kind == MNode::Kind::suspense && !child->is_fallback) return p;
  }
  return nullptr;
}

void Engine::insert_top(MNode* m, NodeId parent_dom, NodeId before) {
  // All go before the same node, which keeps their order: a then b before x gives a, b, x. Nodes
  // that are already placed are moved by this, which patch_children and resolve_boundaries use.
  std::vector<NodeId> top;
  collect_top_dom(*m, top);
  for (NodeId id : top) emit(edit::Insert{parent_dom, id, before});
}

// ---- Mount ----

std::unique_ptr<MNode> Engine::mount(const Node& view, MNode* parent, Namespace ns) {
  // Emits the edits that create the subtree but leaves its top nodes unattached; the caller places
  // them with insert_top. The parent link and view are set before a component renders, since it
  // reads its props through `view` and finds its suspense boundary through `parent`.
  auto m = std::make_unique<MNode>();
  m->parent = parent;
  m->view = view;
  m->kind = kind_of(view);
  m->child_ns = ns;
  switch (m->kind) {
    case MNode::Kind::empty:
    case MNode::Kind::root:
      break;
    case MNode::Kind::text:
      m->dom = new_id();
      emit(edit::CreateText{m->dom, std::string(view.data()->text())});
      break;
    case MNode::Kind::element: {
      const ElementData& el = view.data()->element();
      // Markup goes out as one CreateTree edit, and the node mount_markup built is returned in
      // place of `m`. Outside the html namespace the ordinary path is taken, as mount_markup fills
      // in no namespace.
      if (el.from_markup && ns == Namespace::html) {
        std::vector<edit::TreeNode> tree;
        auto placed = mount_markup(view, parent, tree);
        emit(edit::CreateTree{placed->dom, std::move(tree.front())});
        return placed;
      }
      const Namespace own = el.ns ? *el.ns : (el.tag == "svg" ? Namespace::svg : ns);
      // An svg element passes svg on, but foreignObject, itself svg, passes html: a div inside it
      // is created as html, a circle beside it as svg.
      m->child_ns =
          (own == Namespace::svg && el.tag != "foreignObject") ? Namespace::svg : Namespace::html;
      m->dom = new_id();
      emit(edit::CreateElement{m->dom, el.tag, own});
      for (const auto& [name, value] : el.attributes) emit(edit::SetAttribute{m->dom, name, value});
      for (const auto& l : el.listeners) emit(edit::Listen{m->dom, l.type, l.policy});
      register_listeners(m.get(), el);
      if (el.ref) el.ref->node = m->dom;
      if (el.inner_html) {
        emit(edit::SetInnerHtml{m->dom, *el.inner_html});
      } else {
        m->children.reserve(el.children.size());
        for (const auto& c : el.children) {
          auto child = mount(c, m.get(), m->child_ns);
          child->index = m->children.size();
          insert_top(child.get(), m->dom, no_node);
          m->children.push_back(std::move(child));
        }
      }
      // After the children: a <select>'s value picks among its options, so
      // written before they exist it would select nothing.
      for (const auto& [name, value] : el.properties) emit(edit::SetProperty{m->dom, name, value});
      break;
    }
    case MNode::Kind::fragment:
      m->children.reserve(view.data()->fragment().size());
      for (const auto& c : view.data()->fragment()) {
        auto child = mount(c, m.get(), ns);
        child->index = m->children.size();
        m->children.push_back(std::move(child));
      }
      break;
    case MNode::Kind::component: {
      m->instance = std::make_unique<Instance>(*this, m.get(), nearest_instance(parent));
      Node out = m->instance->render();
      // A component has exactly one child, an `empty` one if it rendered nothing; rerender relies
      // on children[0].
      m->children.push_back(mount(out, m.get(), ns));
      break;
    }
    case MNode::Kind::suspense:
      m->suspense = std::make_unique<MNode::Boundary>();
      m->children.push_back(mount(view.data()->suspense().content, m.get(), ns));
      break;
    case MNode::Kind::head:
      mount_head(m.get());
      break;
  }
  return m;
}

// Ids in document order, as CreateTree gives them. A fragment has no node of its own: its
// children are its parent's in the tree.
std::unique_ptr<MNode> Engine::mount_markup(const Node& view, MNode* parent,
                                            std::vector<edit::TreeNode>& siblings) {
  auto m = std::make_unique<MNode>();
  m->parent = parent;
  m->view = view;
  m->kind = kind_of(view);
  if (m->kind == MNode::Kind::fragment) {
    const auto children = view.data()->fragment();
    m->children.reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
      auto child = mount_markup(children[i], m.get(), siblings);
      child->index = i;
      m->children.push_back(std::move(child));
    }
    return m;
  }
  m->dom = new_id();
  // This reference stays valid through the recursion, which grows `tree.children` and leaves
  // `siblings` alone.
  edit::TreeNode& tree = siblings.emplace_back();
  if (m->kind == MNode::Kind::text) {
    tree.is_text = true;
    tree.value = std::string(view.data()->text());
    return m;
  }
  const ElementData& el = view.data()->element();
  tree.value = el.tag;
  tree.attributes = el.attributes;
  m->children.reserve(el.children.size());
  tree.children.reserve(el.children.size());
  for (std::size_t i = 0; i < el.children.size(); ++i) {
    auto child = mount_markup(el.children[i], m.get(), tree.children);
    child->index = i;
    m->children.push_back(std::move(child));
  }
  return m;
}

// Maps an id to its MNode, not to handlers: dispatch_event reads those from the node's current
// view, so a new handler needs no edit.
void Engine::register_listeners(MNode* m, const ElementData& element) {
  if (element.listeners.empty()) {
    listening_.erase(m->dom);
  } else {
    listening_[m->dom] = m;
  }
}

// ---- Unmount ----

void Engine::unmount(std::unique_ptr<MNode> m) {
  // Removing the top nodes takes their descendants out of the page, so dispose mostly clears
  // bookkeeping and emits no removal for each element.
  std::vector<NodeId> top;
  collect_top_dom(*m, top);
  for (NodeId id : top) emit(edit::Remove{id});
  dispose(m.get());
}

// Children before parents, so a cleanup can still use what its ancestors provide.
void Engine::dispose(MNode* m) {
  for (auto& c : m->children) dispose(c.get());
  if (m->suspense && m->suspense->fallback) dispose(m->suspense->fallback.get());
  switch (m->kind) {
    case MNode::Kind::element: {
      listening_.erase(m->dom);
      const auto& ref = m->view.data()->element().ref;
      // A replacement is mounted before the old node is disposed, so a shared ref may already
      // point to the new element and must then be left alone.
      if (ref && ref->node == m->dom) ref->node = no_node;
      break;
    }
    case MNode::Kind::component:
      m->instance->unmount();
      break;
    case MNode::Kind::suspense:
      // Done after the children, since a suspended one reports to this boundary as it unmounts. A
      // pointer left in the set would outlive the node.
      boundaries_.erase(m);
      // Parked content is not among the top nodes unmount removed; it leaves with its parking
      // element.
      if (m->suspense->parking != no_node) emit(edit::Remove{m->suspense->parking});
      break;
    case MNode::Kind::head:
      unmount_head(m);
      break;
    default:
      break;
  }
}

// ---- Patch ----

void Engine::patch_slot(MNode* parent, std::unique_ptr<MNode>& slot, const Node& view,
                        NodeId parent_dom, NodeId anchor) {
  if (same_type(*slot, view)) {
    update(slot.get(), view, parent_dom, anchor);
    return;
  }
  auto fresh = mount(view, parent, parent->child_ns);
  fresh->index = slot->index;
  fresh->is_fallback = slot->is_fallback;
  // Read before unmounting: the new nodes go in front of the old ones and take over their place.
  // An old child without DOM nodes marks none, so the anchor is used.
  NodeId before = first_dom(*slot);
  insert_top(fresh.get(), parent_dom, before != no_node ? before : anchor);
  unmount(std::move(slot));
  slot = std::move(fresh);
}

void Engine::rerender(MNode* m, NodeId parent_dom, NodeId anchor) {
  Node out = m->instance->render();
  patch_slot(m, m->children[0], out, parent_dom, anchor);
}

void Engine::update(MNode* m, const Node& view, NodeId parent_dom, NodeId anchor) {
  if (m->view == view && !(m->kind == MNode::Kind::component && m->instance->dirty)) {
    // The very same view: nothing below can differ, except dirty components,
    // which the frame loop renders on their own.
    return;
  }
  Node before = std::move(m->view);
  m->view = view;
  switch (m->kind) {
    case MNode::Kind::empty:
    case MNode::Kind::root:
      return;
    case MNode::Kind::text:
      if (auto e = text_change(m->dom, before.data()->text(), view.data()->text()))
        emit(std::move(*e));
      return;
    case MNode::Kind::element:
      diff_element(m, before.data()->element(), view.data()->element());
      return;
    case MNode::Kind::fragment:
      patch_children(m, view.data()->fragment(), parent_dom, anchor);
      return;
    case MNode::Kind::component: {
      const ComponentData& old_c = before.data()->component();
      const ComponentData& new_c = view.data()->component();
      const bool equal =
          old_c.props == new_c.props || old_c.props_equal(old_c.props.get(), new_c.props.get());
      if (equal && !m->instance->dirty) {
        m->view = std::move(before);  // keep the props the instance rendered with
        return;
      }
      rerender(m, parent_dom, anchor);
      return;
    }
    case MNode::Kind::suspense: {
      const SuspenseData& s = view.data()->suspense();
      MNode::Boundary& b = *m->suspense;
      // Two places are patched while the fallback shows: the content inside the parking element,
      // where it has no following sibling, and the fallback at the boundary's place in the page.
      if (b.showing_fallback) {
        patch_slot(m, m->children[0], s.content, b.parking, no_node);
        patch_slot(m, b.fallback, s.fallback, parent_dom, anchor);
        b.fallback->is_fallback = true;
      } else {
        patch_slot(m, m->children[0], s.content, parent_dom, anchor);
      }
      return;
    }
    case MNode::Kind::head: {
      const HeadData& a = before.data()->head();
      const HeadData& b = view.data()->head();
      if (a.first == b.first && a.second == b.second) return;
      // unmount_head reads `view` to learn what to release. With the new one in place, a changed
      // stylesheet address would lower the count of the new link instead of the old.
      m->view = std::move(before);
      unmount_head(m);
      m->view = view;
      mount_head(m);
      return;
    }
  }
}

void Engine::diff_element(MNode* m, const ElementData& before, const ElementData& after) {
  const NodeId id = m->dom;
  for (const auto& [name, value] : after.attributes) {
    auto it = std::find_if(before.attributes.begin(), before.attributes.end(),
                           [&](const auto& a) { return a.first == name; });
    if (it == before.attributes.end() || it->second != value)
      emit(edit::SetAttribute{id, name, value});
  }
  for (const auto& [name, value] : before.attributes) {
    auto it = std::find_if(after.attributes.begin(), after.attributes.end(),
                           [&](const auto& a) { return a.first == name; });
    if (it == after.attributes.end()) emit(edit::RemoveAttribute{id, name});
  }

  for (const auto& l : after.listeners) {
    auto it = std::find_if(before.listeners.begin(), before.listeners.end(),
                           [&](const Listener& x) { return x.type == l.type; });
    // Only type and policy reach the page, so a listener that differs in its handler alone emits
    // nothing.
    if (it == before.listeners.end() || !(it->policy == l.policy))
      emit(edit::Listen{id, l.type, l.policy});
  }
  for (const auto& l : before.listeners) {
    auto it = std::find_if(after.listeners.begin(), after.listeners.end(),
                           [&](const Listener& x) { return x.type == l.type; });
    if (it == after.listeners.end()) emit(edit::Unlisten{id, l.type});
  }
  register_listeners(m, after);
  if (before.ref != after.ref) {
    if (before.ref && before.ref->node == id) before.ref->node = no_node;
    if (after.ref) after.ref->node = id;
  }

  if (after.inner_html) {
    // The new markup replaces the children in the page.
    for (auto& c : m->children) dispose(c.get());
    m->children.clear();
    if (before.inner_html != after.inner_html) emit(edit::SetInnerHtml{id, *after.inner_html});
  } else {
    // patch_children knows nothing of nodes that came from markup, so they are cleared first.
    if (before.inner_html) emit(edit::SetInnerHtml{id, ""});
    patch_children(m, after.children, id, no_node);
  }
  // Properties are written every time: the user may have changed them in the
  // page (typing into a controlled input) without the core knowing. After the
  // children, as on mount, so a <select> finds its new options.
  for (const auto& [name, value] : after.properties) emit(edit::SetProperty{id, name, value});
}

// Keyed reconciliation: children with equal keys (or, without keys, equal
// positions among the unkeyed) and the same type are patched in place; the
// rest are mounted or unmounted. Nodes on a longest increasing run of old
// positions stay put, the others move. Walking backwards lets each child be
// placed before the already placed one after it.
void Engine::patch_children(MNode* m, std::span<const Node> views, NodeId parent_dom,
                            NodeId anchor) {
  auto& old = m->children;
  const std::size_t n = views.size();
  // Only for an element, whose DOM children are all its own. A fragment shares its DOM parent with
  // its siblings, which ClearChildren would take along.
  if (n == 0 && !old.empty() && m->kind == MNode::Kind::element) {
    // One edit instead of one removal per child.
    emit(edit::ClearChildren{m->dom});
    for (auto& c : old) dispose(c.get());
    old.clear();
    return;
  }
  constexpr std::size_t none = SIZE_MAX;
  // source[j] is the old position that new child j reuses. Old keys a, b, c, d against new a, d,
  // b, e give 0, 3, 1, none: c is unmounted, e is mounted, and since 0, 1 is the longest run, only
  // d moves.
  std::vector<std::size_t> source(n, none);
  std::vector<bool> used(old.size(), false);

  std::size_t start = 0;
  // Matching ends are taken first, so a plain append or a single insertion skips the key map.
  while (start < n && start < old.size() && same_type(*old[start], views[start])) {
    source[start] = start;
    used[start] = true;
    ++start;
  }
  std::size_t old_end = old.size();
  std::size_t new_end = n;
  // The bounds against `start` keep a child from being claimed from both ends: old x against new
  // x, x reuses the old one for the first and mounts the second.
  while (new_end > start && old_end > start && same_type(*old[old_end - 1], views[new_end - 1])) {
    --old_end;
    --new_end;
    source[new_end] = old_end;
    used[old_end] = true;
  }
  if (start < new_end && start < old_end) {
    // The string views point into keys owned by the old children, none of which is unmounted until
    // the map is gone.
    std::unordered_map<std::string_view, std::size_t> by_key;
    std::vector<std::size_t> unkeyed;
    for (std::size_t i = start; i < old_end; ++i) {
      const std::string& k = old[i]->key();
      if (k.empty()) {
        unkeyed.push_back(i);
      } else {
        // emplace keeps the first of duplicate keys; a later one stays unused and is unmounted.
        by_key.emplace(k, i);
      }
    }
    std::size_t next_unkeyed = 0;
    for (std::size_t j = start; j < new_end; ++j) {
      const std::string& k = key_of(views[j]);
      std::size_t i = none;
      if (k.empty()) {
        // An old child is used up even when its type turns out not to fit, so the next unkeyed
        // view tries the one after it.
        if (next_unkeyed < unkeyed.size()) i = unkeyed[next_unkeyed++];
      } else if (auto it = by_key.find(k); it != by_key.end()) {
        i = it->second;
      }
      if (i != none && !used[i] && same_type(*old[i], views[j])) {
        source[j] = i;
        used[i] = true;
      }
    }
  }

  for (std::size_t i = 0; i < old.size(); ++i) {
    // From here until the last line `old` has emptied slots, so the updates below are handed their
    // DOM parent and anchor rather than climbing for them.
    if (!used[i]) unmount(std::move(old[i]));
  }

  // Which kept children can stay where they are.
  std::vector<bool> stays(n, true);
  {
    std::vector<std::size_t> kept_pos;
    std::vector<std::size_t> kept_src;
    bool ordered = true;
    for (std::size_t j = 0; j < n; ++j) {
      if (source[j] == none) continue;
      if (!kept_src.empty() && source[j] < kept_src.back()) ordered = false;
      kept_pos.push_back(j);
      kept_src.push_back(source[j]);
    }
    // Removals and insertions alone leave the kept children ascending, so the longest run is
    // computed only after a reorder.
    if (!ordered) {
      const auto on = longest_increasing(kept_src);
      for (std::size_t k = 0; k < kept_pos.size(); ++k) stays[kept_pos[k]] = on[k];
    }
  }

  std::vector<std::unique_ptr<MNode>> next(n);
  NodeId cursor = anchor;
  for (std::size_t j = n; j-- > 0;) {
    std::unique_ptr<MNode> child;
    if (source[j] != none) {
      child = std::move(old[source[j]]);
      child->index = j;
      // Updated before it is moved, because the update may replace its top nodes and insert_top
      // must move the current ones.
      update(child.get(), views[j], parent_dom, cursor);
      if (!stays[j]) insert_top(child.get(), parent_dom, cursor);
    } else {
      child = mount(views[j], m, m->child_ns);
      child->index = j;
      insert_top(child.get(), parent_dom, cursor);
    }
    if (NodeId f = first_dom(*child)) cursor = f;
    next[j] = std::move(child);
  }
  old = std::move(next);
}

// ---- Suspense ----

void Engine::resolve_boundaries() {
  while (!boundaries_.empty()) {
    MNode* b = *boundaries_.begin();
    // Taken out before it is handled, so a change reported while a fallback mounts can queue a
    // boundary again for this loop to pick up.
    boundaries_.erase(boundaries_.begin());
    MNode::Boundary& state = *b->suspense;
    const bool want_fallback = state.suspended > 0;
    if (want_fallback == state.showing_fallback) continue;
    const NodeId parent = dom_parent(*b);
    const NodeId anchor = next_dom_sibling(*b);
    if (want_fallback) {
      if (state.parking == no_node) {
        state.parking = new_id();
        // It is not inserted into the page, so what moves into it is out of sight. It is made once
        // and kept for later suspensions.
        emit(edit::CreateElement{state.parking, "div", Namespace::html});
      }
      state.showing_fallback = true;
      // The content is moved, not unmounted, so its components keep their state while suspended.
      insert_top(b->children[0].get(), state.parking, no_node);
      auto fallback = mount(b->view.data()->suspense().fallback, b, b->child_ns);
      fallback->is_fallback = true;
      insert_top(fallback.get(), parent, anchor);
      state.fallback = std::move(fallback);
    } else {
      unmount(std::move(state.fallback));
      state.fallback.reset();
      state.showing_fallback = false;
      insert_top(b->children[0].get(), parent, anchor);
    }
  }
}

}  // namespace tarno::reactive::detail
