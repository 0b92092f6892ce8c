#include "reactive/node.hpp"

#include "reactive/url_check.hpp"

namespace tarno::reactive {
namespace {

using detail::NodeData;

template <class Data>
Node copy_as(const NodeData& node, std::string key) {
  auto data = std::make_shared<Data>(static_cast<const Data&>(node));
  data->key = std::move(key);
  return Node(std::move(data));
}

template <class T>
void set_pair(std::vector<std::pair<std::string, T>>& list, std::string name, T value) {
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
  auto data = std::make_shared<detail::HeadNode>();
  data->part = detail::HeadData{kind, std::move(first), std::move(second)};
  return Node(std::move(data));
}

}  // namespace

Node::Node(std::string value) {
  auto data = std::make_shared<detail::TextNode>();
  data->part = std::move(value);
  data_ = std::move(data);
}
Node::Node(std::string_view value) : Node(std::string(value)) {}
Node::Node(const char* value) : Node(std::string(value)) {}
Node::Node(const El& element) : data_(std::make_shared<detail::ElementNode>(*element.data_)) {}
Node::Node(El&& element) : data_(std::move(element.data_)) {}

El::El(std::string tag) : data_(std::make_shared<detail::ElementNode>()) {
  data_->part.tag = std::move(tag);
}
El::El(std::string tag, Namespace ns) : El(std::move(tag)) {
  data_->part.ns = ns;
}

El& El::key(std::string k) & {
  data_->key = std::move(k);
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
  if (is_script_attribute(name)) return *this;
  if (is_url_attribute(name)) value = safe_url(value);
  set_pair(data_->part.attributes, std::move(name), std::move(value));
  return *this;
}
El& El::attr(std::string name, std::optional<std::string> value) & {
  if (value) return attr(std::move(name), std::move(*value));
  erase_pair(data_->part.attributes, name);
  return *this;
}
El& El::attr(std::string name, const char* value) & {
  return attr(std::move(name), std::string(value));
}
El& El::flag(std::string name, bool on) & {
  return attr(std::move(name), on ? std::optional<std::string>("") : std::nullopt);
}
El& El::prop(std::string name, PropValue value) & {
  if (is_script_attribute(name) || is_markup_property(name)) return *this;
  if (auto* url = std::get_if<std::string>(&value); url && is_url_attribute(name))
    *url = safe_url(*url);
  set_pair(data_->part.properties, std::move(name), std::move(value));
  return *this;
}
El& El::value(std::string v) & {
  return prop("value", std::move(v));
}
El& El::checked(bool on) & {
  return prop("checked", on);
}
El& El::inner_html(SafeHtml html) & {
  data_->part.inner_html = html.markup();
  return *this;
}
El& El::on(EventType type, EventHandler handler, DefaultPolicy policy) & {
  auto& listeners = data_->part.listeners;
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
  for (const auto& b : bindings) chords.push_back(b.chord);
  DefaultPolicy policy = prevent::chords(std::move(chords));
  policy.stop_propagation = stop;
  return on(
      EventType::keydown,
      [bindings = std::move(bindings)](const Event& e) {
        for (const auto& b : bindings) {
          if (key_matches(e, b.chord)) {
            if (b.handler) b.handler(e);
            return;
          }
        }
      },
      std::move(policy));
}
El& El::ref(std::shared_ptr<detail::RefState> target) & {
  data_->part.ref = std::move(target);
  return *this;
}
El& El::child(Node node) & {
  data_->part.children.push_back(std::move(node));
  return *this;
}
El& El::children(std::initializer_list<Node> nodes) & {
  data_->part.children.insert(data_->part.children.end(), nodes.begin(), nodes.end());
  return *this;
}
El& El::children(std::vector<Node> nodes) & {
  auto& list = data_->part.children;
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
  auto data = std::make_shared<detail::FragmentNode>();
  data->part = std::move(nodes);
  return Node(std::move(data));
}

Node when(bool condition, Node node) {
  return condition ? std::move(node) : Node();
}

Node with_key(Node node, std::string key) {
  if (!node) return node;
  const NodeData& data = *node.data();
  switch (data.kind) {
    case NodeData::Kind::text:
      return copy_as<detail::TextNode>(data, std::move(key));
    case NodeData::Kind::element:
      return copy_as<detail::ElementNode>(data, std::move(key));
    case NodeData::Kind::fragment:
      return copy_as<detail::FragmentNode>(data, std::move(key));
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
  auto data = std::make_shared<detail::SuspenseNode>();
  data->part = detail::SuspenseData{std::move(fallback), std::move(content)};
  return Node(std::move(data));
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
  auto data = std::make_shared<detail::ComponentNode>();
  data->part = std::move(component);
  data->key = std::move(key);
  return Node(std::move(data));
}

Node render_no_props(ComponentFnPtr fn, Scope& scope, const void*) {
  return reinterpret_cast<Node (*)(Scope&)>(fn)(scope);
}
}  // namespace detail

Node component(Node (*fn)(Scope&), std::string key) {
  static const auto no_props = std::make_shared<const detail::NoProps>();
  return detail::make_component({reinterpret_cast<detail::ComponentFnPtr>(fn), no_props,
                                 &detail::props_equal<detail::NoProps>, &detail::render_no_props},
                                std::move(key));
}

}  // namespace tarno::reactive
