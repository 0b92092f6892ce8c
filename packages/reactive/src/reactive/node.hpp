#pragma once

// The view tree that components return. Nodes are immutable, cheap to copy
// and compare by identity (a `children` property is equal only to itself).

#include <atomic>
#include <cassert>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if __has_include(<ext/atomicity.h>)
#include <ext/atomicity.h>
static_assert(std::is_same_v<_Atomic_word, int>);
#endif

#include "reactive/edit.hpp"
#include "reactive/event.hpp"
#include "reactive/safe_html.hpp"

namespace tarno::reactive {

class Scope;
class El;
class Node;

namespace detail {
struct NodeData;
inline void retain(const NodeData* node) noexcept;
inline void release(const NodeData* node) noexcept;
// An element whose attributes are placed as given, for markup that is a SafeHtml already
// (markup_nodes.hpp): its URLs are not checked again.
Node markup_element(std::string tag, std::vector<std::pair<std::string, std::string>> attributes,
                    std::vector<Node> children);
}  // namespace detail

class Node {
 public:
  // Renders nothing; a placeholder that keeps its siblings' positions.
  Node() = default;
  Node(std::string text);       // NOLINT(google-explicit-constructor): a text node
  Node(std::string_view text);  // NOLINT(google-explicit-constructor)
  Node(const char* text);       // NOLINT(google-explicit-constructor)
  Node(const El& element);      // NOLINT(google-explicit-constructor)
  Node(El&& element);           // NOLINT(google-explicit-constructor)

  Node(const Node& other) noexcept : data_(other.data_) {
    if (data_) detail::retain(data_);
  }
  Node(Node&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  Node& operator=(const Node& other) noexcept {
    Node(other).swap(*this);
    return *this;
  }
  Node& operator=(Node&& other) noexcept {
    Node(std::move(other)).swap(*this);
    return *this;
  }
  ~Node() {
    if (data_) detail::release(data_);
  }
  void swap(Node& other) noexcept { std::swap(data_, other.data_); }

  explicit operator bool() const { return data_ != nullptr; }
  bool operator==(const Node& other) const { return data_ == other.data_; }

  const detail::NodeData* data() const { return data_; }
  // Takes over the one reference a new node's data starts with.
  static Node adopt(const detail::NodeData* data) {
    Node n;
    n.data_ = data;
    return n;
  }

 private:
  const detail::NodeData* data_ = nullptr;
};

using EventHandler = std::function<void(const Event&)>;

// One key chord (see key_matches) and what it does.
struct KeyBinding {
  std::string chord;
  EventHandler handler;
};

namespace detail {

// Where a ref points: the element's node while it is mounted.
struct RefState {
  NodeId node = no_node;
};

struct Listener {
  EventType type;
  DefaultPolicy policy;
  EventHandler handler;
};

struct ElementData {
  std::string tag;
  std::optional<Namespace> ns;  // unset: inherited (SVG inside <svg>)
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::pair<std::string, PropValue>> properties;
  std::optional<std::string> inner_html;
  std::vector<Listener> listeners;
  std::vector<Node> children;
  std::shared_ptr<RefState> ref;
  // Placed from markup (markup_nodes.hpp): only attributes, and children that are text, placed
  // from markup too, or fragments of those, so the subtree is created in one edit.
  bool from_markup = false;
};

using ComponentFnPtr = void (*)();

struct ComponentData {
  ComponentFnPtr type;  // the component function, as its identity
  std::shared_ptr<const void> props;
  bool (*props_equal)(const void*, const void*);
  Node (*render)(ComponentFnPtr fn, Scope& scope, const void* props);
};

struct SuspenseData {
  Node fallback;
  Node content;
};

enum class HeadKind { title, meta, stylesheet, script };
struct HeadData {
  HeadKind kind;
  std::string first;   // title text, meta name, stylesheet href, script code
  std::string second;  // meta content
};

// A node's data: a reference count, its kind and key, then that kind's own part only. A long
// streamed reply holds tens of thousands of text and fragment nodes, so these carry no empty
// element, component, suspense or head part, and keep their characters or children in the same
// block (see node.cpp).
struct NodeData {
  enum class Kind : std::uint8_t { text, element, fragment, component, suspense, head };

  mutable int refs = 1;  // see retain()
  const Kind kind;

  const std::string& key() const {
    static const std::string none;
    return key_ ? *key_ : none;
  }
  void set_key(std::string key) {
    key_ = key.empty() ? nullptr : std::make_unique<std::string>(std::move(key));
  }

  // The part of this node's kind; asking for another kind's part is a fault.
  std::string_view text() const;
  const ElementData& element() const;
  std::span<const Node> fragment() const;
  const ComponentData& component() const;
  const SuspenseData& suspense() const;
  const HeadData& head() const;

 protected:
  explicit NodeData(Kind k) : kind(k) {}
  NodeData(const NodeData& other)
      : kind(other.kind), key_(other.key_ ? std::make_unique<std::string>(*other.key_) : nullptr) {}
  NodeData& operator=(const NodeData&) = delete;
  ~NodeData() = default;  // destroyed as its own kind (destroy())

 private:
  std::unique_ptr<std::string> key_;  // none when unkeyed: most nodes are
};

// Text: its characters follow in the same block.
struct TextNode final : NodeData {
  TextNode() : NodeData(Kind::text) {}
  std::uint32_t length = 0;
};

// Fragment: its children follow in the same block.
struct FragmentNode final : NodeData {
  FragmentNode() : NodeData(Kind::fragment) {}
  ~FragmentNode();
  std::uint32_t count = 0;
};

template <class Part, NodeData::Kind K>
struct NodeOf final : NodeData {
  NodeOf() : NodeData(K) {}
  Part part{};
};

using ElementNode = NodeOf<ElementData, NodeData::Kind::element>;
using ComponentNode = NodeOf<ComponentData, NodeData::Kind::component>;
using SuspenseNode = NodeOf<SuspenseData, NodeData::Kind::suspense>;
using HeadNode = NodeOf<HeadData, NodeData::Kind::head>;

inline std::string_view NodeData::text() const {
  assert(kind == Kind::text);
  const auto& t = static_cast<const TextNode&>(*this);
  return {reinterpret_cast<const char*>(&t + 1), t.length};
}
inline const ElementData& NodeData::element() const {
  assert(kind == Kind::element);
  return static_cast<const ElementNode&>(*this).part;
}
inline std::span<const Node> NodeData::fragment() const {
  assert(kind == Kind::fragment);
  const auto& f = static_cast<const FragmentNode&>(*this);
  return {reinterpret_cast<const Node*>(&f + 1), f.count};
}
inline const ComponentData& NodeData::component() const {
  assert(kind == Kind::component);
  return static_cast<const ComponentNode&>(*this).part;
}
inline const SuspenseData& NodeData::suspense() const {
  assert(kind == Kind::suspense);
  return static_cast<const SuspenseNode&>(*this).part;
}
inline const HeadData& NodeData::head() const {
  assert(kind == Kind::head);
  return static_cast<const HeadNode&>(*this).part;
}

// Frees a node whose last reference went (node.cpp).
void destroy(const NodeData* node) noexcept;

// Counted as libstdc++ counts std::shared_ptr: plain arithmetic while the process has one
// thread, atomic once it has more (a streamed token copies thousands of nodes).
inline void retain(const NodeData* node) noexcept {
#if __has_include(<ext/atomicity.h>)
  __gnu_cxx::__atomic_add_dispatch(&node->refs, 1);
#else
  std::atomic_ref<int>(node->refs).fetch_add(1, std::memory_order_relaxed);
#endif
}
inline void release(const NodeData* node) noexcept {
#if __has_include(<ext/atomicity.h>)
  const int before = __gnu_cxx::__exchange_and_add_dispatch(&node->refs, -1);
#else
  const int before = std::atomic_ref<int>(node->refs).fetch_sub(1, std::memory_order_acq_rel);
#endif
  if (before == 1) destroy(node);
}

}  // namespace detail

// Builds an element. Every setter has an lvalue and an rvalue form so both
// `h("p").cls("x")` in an expression and step-by-step building work.
class El {
 public:
  explicit El(std::string tag);
  El(std::string tag, Namespace ns);

#define TARNO_EL_SETTER(name, params, args) \
  El& name params&;                         \
  El&& name params&& {                      \
    return std::move(name args);            \
  }

  TARNO_EL_SETTER(key, (std::string k), (std::move(k)))
  TARNO_EL_SETTER(id, (std::string v), (std::move(v)))
  TARNO_EL_SETTER(cls, (std::string classes), (std::move(classes)))
  TARNO_EL_SETTER(style, (std::string css), (std::move(css)))
  // Handler attributes ("on...") are refused: events go through on(). URL
  // attributes (href, src, ...) pass is_allowed_url or become "#".
  TARNO_EL_SETTER(attr, (std::string name, std::string value), (std::move(name), std::move(value)))
  // Present only when `value` holds a text.
  TARNO_EL_SETTER(attr, (std::string name, std::optional<std::string> value),
                  (std::move(name), std::move(value)))
  TARNO_EL_SETTER(attr, (std::string name, const char* value),
                  (std::move(name), std::string(value)))
  // A boolean attribute: present (empty value) when `on`, absent otherwise.
  TARNO_EL_SETTER(flag, (std::string name, bool on), (std::move(name), on))
  // A DOM property, written on every render so controlled inputs follow state.
  // Handler and markup properties are refused; URL ones are checked.
  TARNO_EL_SETTER(prop, (std::string name, PropValue value), (std::move(name), std::move(value)))
  TARNO_EL_SETTER(value, (std::string v), (std::move(v)))
  TARNO_EL_SETTER(checked, (bool on), (on))
  // Markup that replaces the children: sanitised, escaped or composed by
  // this program (see SafeHtml).
  TARNO_EL_SETTER(inner_html, (SafeHtml html), (std::move(html)))
  TARNO_EL_SETTER(on, (EventType type, EventHandler handler, DefaultPolicy policy = {}),
                  (type, std::move(handler), std::move(policy)))
  TARNO_EL_SETTER(on_click, (EventHandler handler, DefaultPolicy policy = {}),
                  (std::move(handler), std::move(policy)))
  TARNO_EL_SETTER(on_mousedown, (EventHandler handler, DefaultPolicy policy = {}),
                  (std::move(handler), std::move(policy)))
  TARNO_EL_SETTER(on_keydown, (EventHandler handler, DefaultPolicy policy = {}),
                  (std::move(handler), std::move(policy)))
  TARNO_EL_SETTER(on_submit, (EventHandler handler, DefaultPolicy policy = {}),
                  (std::move(handler), std::move(policy)))
  TARNO_EL_SETTER(on_input, (EventHandler handler), (std::move(handler)))
  TARNO_EL_SETTER(on_change, (EventHandler handler), (std::move(handler)))
  TARNO_EL_SETTER(on_focus, (EventHandler handler), (std::move(handler)))
  TARNO_EL_SETTER(on_blur, (EventHandler handler), (std::move(handler)))
  // The keydown listener: the first binding whose chord matches runs, and
  // only the bound chords lose their default action ({"Enter", send} leaves
  // Shift+Enter to insert a newline). Replaces any other keydown handler.
  TARNO_EL_SETTER(on_keys, (std::vector<KeyBinding> bindings, bool stop = false),
                  (std::move(bindings), stop))
  // Points `ref` (see use_ref) at this element while it is mounted.
  TARNO_EL_SETTER(ref, (std::shared_ptr<detail::RefState> target), (std::move(target)))
  TARNO_EL_SETTER(child, (Node node), (std::move(node)))
  TARNO_EL_SETTER(children, (std::initializer_list<Node> nodes), (nodes))
  TARNO_EL_SETTER(children, (std::vector<Node> nodes), (std::move(nodes)))
#undef TARNO_EL_SETTER

  const detail::NodeData& data() const {
    return *node_.data();
  }

 private:
  friend class Node;
  friend Node detail::markup_element(std::string tag,
                                     std::vector<std::pair<std::string, std::string>> attributes,
                                     std::vector<Node> children);
  // The element under construction: only this builder holds it until it becomes a Node.
  detail::ElementData& part();
  detail::NodeData& node();
  Node node_;
};

// An HTML element (or an SVG one for "svg" and inside an <svg>).
El h(std::string tag);
// An element in the SVG namespace wherever it is placed.
El svg(std::string tag);
Node text(std::string value);
// Several nodes with no wrapping element.
Node fragment(std::vector<Node> nodes);
// `node` when `condition` holds, else nothing.
Node when(bool condition, Node node);
// The same node under another key; a changed key remounts it.
Node with_key(Node node, std::string key);
// Shows `fallback` while any component below suspends (see suspend()).
Node suspense(Node fallback, Node content);

// Document head elements, present while the node is mounted. Equal
// stylesheet links are shared; the last mounted title wins.
Node head_title(std::string title);
Node head_meta(std::string name, std::string content);
Node head_stylesheet(std::string href);
Node head_script(std::string code);

template <class P>
using ComponentFn = Node (*)(Scope&, const P&);

namespace detail {
template <class P>
Node render_component(ComponentFnPtr fn, Scope& scope, const void* props) {
  return reinterpret_cast<ComponentFn<P>>(fn)(scope, *static_cast<const P*>(props));
}
template <class P>
bool props_equal(const void* a, const void* b) {
  return *static_cast<const P*>(a) == *static_cast<const P*>(b);
}
Node make_component(ComponentData data, std::string key);
struct NoProps {
  bool operator==(const NoProps&) const = default;
};
Node render_no_props(ComponentFnPtr fn, Scope& scope, const void* props);
}  // namespace detail

// A component instance: `fn` renders `props`, and re-renders only when its
// own state changes or its parent passes props that compare unequal.
template <class P>
requires std::equality_comparable<P> Node component(ComponentFn<P> fn, P props,
                                                    std::string key = {}) {
  return detail::make_component(
      {reinterpret_cast<detail::ComponentFnPtr>(fn), std::make_shared<const P>(std::move(props)),
       &detail::props_equal<P>, &detail::render_component<P>},
      std::move(key));
}

Node component(Node (*fn)(Scope&), std::string key = {});

}  // namespace tarno::reactive
