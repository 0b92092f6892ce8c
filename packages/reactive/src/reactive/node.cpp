/*
 * Builds the nodes of a rendered tree and frees them by kind. Each node is one heap block whose
 * real type follows its kind; texts and fragments keep their contents in that same block, directly
 * after the object. An element builder writes into a block it holds through a Node: turning a
 * temporary builder into a Node hands that block on, while a named builder is copied. The
 * builder's setters check names and URLs before storing a value, and an existing node gets a key
 * by being built anew.
 */
#include "reactive/node.hpp"

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "reactive/url_check.hpp"

namespace tarno::reactive {
namespace detail {
namespace {

// One block holds the node and, after it, `extra` bytes: a text's characters or a fragment's
// children.
template <class T, class... Args>
T* allocate(std::size_t extra, Args&&... args) {
  void* block = ::operator new(sizeof(T) + extra);
  // If T's constructor throws, no destructor will run for the block, so its memory is given back
  // here before the exception goes on.
  try {
    return new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    ::operator delete(block);
    throw;
  }
}

// T must be the type the block was allocated as: the destructor is called on T itself, and the
// memory goes back through the same raw operator delete that pairs with allocate().
template <class T>
void free_node(const NodeData* node) {
  const T* typed = static_cast<const T*>(node);
  typed->~T();
  ::operator delete(const_cast<T*>(typed));
}

TextNode* new_text(std::string_view value) {
  // The length is stored in 32 bits, so a longer text is refused rather than cut short by the cast
  // below.
  if (value.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("a text node holds at most 4 GiB");
  TextNode* t = allocate<TextNode>(value.size());
  t->length = static_cast<std::uint32_t>(value.size());
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes. No
  // terminator is written: the block has room for exactly `length` characters.
  if (!value.empty()) std::memcpy(reinterpret_cast<char*>(t + 1), value.data(), value.size());
  return t;
}

template <class Nodes>
FragmentNode* new_fragment(std::size_t count, Nodes&& fill) {
  // There is room for `count` children and no more, so `fill` may call its argument at most that
  // many times. The storage is raw, which is why children are constructed in place instead of
  // assigned.
  FragmentNode* f = allocate<FragmentNode>(count * sizeof(Node));
  Node* out = reinterpret_cast<Node*>(f + 1);
  // The count grows as each child is placed, so the destructor destroys exactly those placed.
  fill([&](Node n) { new (out + f->count++) Node(std::move(n)); });
  return f;
}

}  // namespace

FragmentNode::~FragmentNode() {
  std::destroy_n(reinterpret_cast<Node*>(this + 1), count);
}

// `kind` alone picks the type to destroy, so a new kind needs its case here as well as in
// with_key().
void destroy(const NodeData* node) noexcept {
  switch (node->kind) {
    case NodeData::Kind::text:
      return free_node<TextNode>(node);
    case NodeData::Kind::element:
      return free_node<ElementNode>(node);
    case NodeData::Kind::fragment:
      return free_node<FragmentNode>(node);
    case NodeData::Kind::component:
      return free_node<ComponentNode>(node);
    case NodeData::Kind::suspense:
      return free_node<SuspenseNode>(node);
    case NodeData::Kind::head:
      return free_node<HeadNode>(node);
  }
}

}  // namespace detail

namespace {

using detail::allocate;
using detail::NodeData;

Node keyed(NodeData* data, std::string key) {
  // The Node takes over the block before the key is set, so the block has an owner if setting the
  // key throws.
  Node node = Node::adopt(data);
  data->set_key(std::move(key));
  return node;
}

// Copies just the Data object, with no extra bytes. Texts and fragments keep contents behind the
// object, which this would lose, so with_key() rebuilds those instead.
template <class Data>
Node copy_as(const NodeData& node, std::string key) {
  return keyed(allocate<Data>(0, static_cast<const Data&>(node)), std::move(key));
}

template <class T>
void set_pair(std::vector<std::pair<std::string, T>>& list, std::string name, T value) {
  // A name already in the list keeps its place and takes the new value, so setting "id" to "a" and
  // then to "b" leaves one pair, "b".
  for (auto& [n, v] : list) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  list.emplace_back(std::move(name), std::move(value));
}

// Properties that parse markup, bypassing SafeHtml.
bool is_markup_property(std::string_view name) {
  return name == "innerHTML" || name == "outerHTML";
}

void erase_pair(std::vector<std::pair<std::string, std::string>>& list, const std::string& name) {
  std::erase_if(list, [&](const auto& p) { return p.first == name; });
}

Node head(detail::HeadKind kind, std::string first, std::string second = {}) {
  auto* data = allocate<detail::HeadNode>(0);
  data->part = detail::HeadData{kind, std::move(first), std::move(second)};
  return Node::adopt(data);
}

}  // namespace

Node::Node(std::string value) : Node(std::string_view(value)) {}
Node::Node(std::string_view value) : data_(detail::new_text(value)) {}
Node::Node(const char* value) : Node(std::string_view(value)) {}
// A named builder may still be changed afterwards, so its element is copied into a block of its
// own and later calls on the builder do not reach this node.
Node::Node(const El& element)
    : data_(allocate<detail::ElementNode>(
          0, static_cast<const detail::ElementNode&>(*element.node_.data()))) {}
Node::Node(El&& element) : Node(std::move(element.node_)) {}

El::El(std::string tag) : node_(Node::adopt(allocate<detail::ElementNode>(0))) {
  part().tag = std::move(tag);
}
El::El(std::string tag, Namespace ns) : El(std::move(tag)) {
  part().ns = ns;
}

detail::NodeData& El::node() {
  // A Node gives out its data as const. Writing through the cast is allowed because the block was
  // created as a non-const object, but whatever shares the block sees the change.
  return const_cast<NodeData&>(*node_.data());
}
detail::ElementData& El::part() {
  return static_cast<detail::ElementNode&>(node()).part;
}

El& El::key(std::string k) & {
  node().set_key(std::move(k));
  return *this;
}
El& El::id(std::string v) & {
  return attr("id", std::move(v));
}
El& El::cls(std::string classes) & {
  return attr("class", std::move(classes));
}
El& El::style(std::string css) & {
  return attr("style", std::move(css));
}
El& El::attr(std::string name, std::string value) & {
  // A refused name is dropped silently and the chain goes on. The check comes before anything is
  // stored, so an attribute set earlier is left as it was.
  if (is_script_attribute(name)) return *this;
  if (is_url_attribute(name)) value = safe_url(value);
  set_pair(part().attributes, std::move(name), std::move(value));
  return *this;
}
El& El::attr(std::string name, std::optional<std::string> value) & {
  if (value) return attr(std::move(name), std::move(*value));
  erase_pair(part().attributes, name);
  return *this;
}
// A string literal converts equally well to std::string and to std::optional<std::string>; this
// overload keeps such a call from being ambiguous. `value` must not be null.
El& El::attr(std::string name, const char* value) & {
  return attr(std::move(name), std::string(value));
}
El& El::flag(std::string name, bool on) & {
  // On stores the attribute with an empty value; off removes it, since an attribute that is
  // present counts as set whatever its value.
  return attr(std::move(name), on ? std::optional<std::string>("") : std::nullopt);
}
El& El::prop(std::string name, PropValue value) & {
  if (is_script_attribute(name) || is_markup_property(name)) return *this;
  // Just the string alternative can hold a URL; it is replaced in place inside the variant.
  if (auto* url = std::get_if<std::string>(&value); url && is_url_attribute(name))
    *url = safe_url(*url);
  set_pair(part().properties, std::move(name), std::move(value));
  return *this;
}
El& El::value(std::string v) & {
  return prop("value", std::move(v));
}
El& El::checked(bool on) & {
  return prop("checked", on);
}
El& El::inner_html(SafeHtml html) & {
  part().inner_html = html.markup();
  return *this;
}
El& El::on(EventType type, EventHandler handler, DefaultPolicy policy) & {
  auto& listeners = part().listeners;
  // There is one listener per event type: a second one replaces both the handler and the policy of
  // the first. on_keys() also listens to keydown, so it and on_keydown() replace each other.
  for (auto& l : listeners) {
    if (l.type == type) {
      l = {type, std::move(policy), std::move(handler)};
      return *this;
    }
  }
  listeners.push_back({type, std::move(policy), std::move(handler)});
  return *this;
}
El& El::on_click(EventHandler handler, DefaultPolicy policy) & {
  return on(EventType::click, std::move(handler), std::move(policy));
}
El& El::on_mousedown(EventHandler handler, DefaultPolicy policy) & {
  return on(EventType::mousedown, std::move(handler), std::move(policy));
}
El& El::on_keydown(EventHandler handler, DefaultPolicy policy) & {
  return on(EventType::keydown, std::move(handler), std::move(policy));
}
El& El::on_submit(EventHandler handler, DefaultPolicy policy) & {
  return on(EventType::submit, std::move(handler), std::move(policy));
}
El& El::on_input(EventHandler handler) & {
  return on(EventType::input, std::move(handler));
}
El& El::on_change(EventHandler handler) & {
  return on(EventType::change, std::move(handler));
}
El& El::on_focus(EventHandler handler) & {
  return on(EventType::focus, std::move(handler));
}
El& El::on_blur(EventHandler handler) & {
  return on(EventType::blur, std::move(handler));
}
El& El::on_keys(std::vector<KeyBinding> bindings, bool stop) & {
  std::vector<std::string> chords;
  chords.reserve(bindings.size());
  // The chords are copied out first because `bindings` is moved into the handler below.
  for (const auto& b : bindings) chords.push_back(b.chord);
  DefaultPolicy policy = prevent::chords(std::move(chords));
  policy.stop_propagation = stop;
  return on(
      EventType::keydown,
      [bindings = std::move(bindings)](const Event& e) {
        for (const auto& b : bindings) {
          // The first matching binding ends the search, even one without a handler, so of two
          // bindings for the same chord the later never runs.
          if (key_matches(e, b.chord)) {
            if (b.handler) b.handler(e);
            return;
          }
        }
      },
      std::move(policy));
}
El& El::ref(std::shared_ptr<detail::RefState> target) & {
  part().ref = std::move(target);
  return *this;
}
El& El::child(Node node) & {
  part().children.push_back(std::move(node));
  return *this;
}
El& El::children(std::initializer_list<Node> nodes) & {
  part().children.insert(part().children.end(), nodes.begin(), nodes.end());
  return *this;
}
El& El::children(std::vector<Node> nodes) & {
  auto& list = part().children;
  // An empty list takes over the whole vector without moving nodes one by one; otherwise they are
  // moved onto the end, after the children already there.
  if (list.empty()) {
    list = std::move(nodes);
  } else {
    list.insert(list.end(), std::make_move_iterator(nodes.begin()),
                std::make_move_iterator(nodes.end()));
  }
  return *this;
}

El h(std::string tag) {
  return El(std::move(tag));
}
El svg(std::string tag) {
  return El(std::move(tag), Namespace::svg);
}
Node text(std::string value) {
  return Node(std::move(value));
}

Node fragment(std::vector<Node> nodes) {
  return Node::adopt(detail::new_fragment(nodes.size(), [&](auto add) {
    for (auto& n : nodes) add(std::move(n));
  }));
}

// `node` is an argument, so the caller has built it even when the condition is false and it is
// discarded.
Node when(bool condition, Node node) {
  return condition ? std::move(node) : Node();
}

Node with_key(Node node, std::string key) {
  // An empty node stays empty, and the key is dropped. In the cases below the given node is left
  // untouched, so others holding it keep seeing its old key.
  if (!node) return node;
  const NodeData& data = *node.data();
  switch (data.kind) {
    case NodeData::Kind::text:
      return keyed(detail::new_text(data.text()), std::move(key));
    case NodeData::Kind::element:
      return copy_as<detail::ElementNode>(data, std::move(key));
    case NodeData::Kind::fragment: {
      const auto children = data.fragment();
      return keyed(detail::new_fragment(children.size(),
                                        [&](auto add) {
                                          // The children are copied as Node handles, since the
                                          // source fragment is const and may be held elsewhere.
                                          for (const Node& n : children) add(n);
                                        }),
                   std::move(key));
    }
    case NodeData::Kind::component:
      return copy_as<detail::ComponentNode>(data, std::move(key));
    case NodeData::Kind::suspense:
      return copy_as<detail::SuspenseNode>(data, std::move(key));
    case NodeData::Kind::head:
      return copy_as<detail::HeadNode>(data, std::move(key));
  }
  return node;
}

Node suspense(Node fallback, Node content) {
  auto* data = allocate<detail::SuspenseNode>(0);
  data->part = detail::SuspenseData{std::move(fallback), std::move(content)};
  return Node::adopt(data);
}

Node head_title(std::string title) {
  return head(detail::HeadKind::title, std::move(title));
}
Node head_meta(std::string name, std::string content) {
  return head(detail::HeadKind::meta, std::move(name), std::move(content));
}
Node head_stylesheet(std::string href) {
  return head(detail::HeadKind::stylesheet, std::move(href));
}
Node head_script(std::string code) {
  return head(detail::HeadKind::script, std::move(code));
}

namespace detail {
Node make_component(ComponentData component, std::string key) {
  auto* data = allocate<detail::ComponentNode>(0);
  data->part = std::move(component);
  return keyed(data, std::move(key));
}

Node render_no_props(ComponentFnPtr fn, Scope& scope, const void*) {
  // `fn` was cast from this very signature in component(); it has to be cast back before the call,
  // as calling a function through another type is undefined.
  return reinterpret_cast<Node (*)(Scope&)>(fn)(scope);
}
}  // namespace detail

Node component(Node (*fn)(Scope&), std::string key) {
  // Made once and shared by the components without props, so creating one allocates no props
  // object.
  static const auto no_props = std::make_shared<const detail::NoProps>();
  return detail::make_component({reinterpret_cast<detail::ComponentFnPtr>(fn), no_props,
                                 &detail::props_equal<detail::NoProps>, &detail::render_no_props},
                                std::move(key));
}

}  // namespace tarno::reactive
