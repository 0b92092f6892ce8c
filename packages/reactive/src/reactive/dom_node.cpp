// Inspection of the in-memory document: attributes, text, roles, HTML, queries.

#include <algorithm>
#include <array>
#include <climits>
#include <exception>
#include <optional>
#include <sstream>
#include <string>

#include "reactive/test_dom.hpp"

namespace tarno::reactive {
namespace {

// The result is a view into the argument, so the string behind it must stay alive while the view
// is used.
std::string_view trim(std::string_view s) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Entities stay undecoded, and a removed tag leaves no space, so two words parted only by a line
// break tag come out joined.
std::string strip_tags(std::string_view html) {
  std::string out;
  bool in_tag = false;
  for (char c : html) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      out += c;
    }
  }
  return out;
}

// Attribute values are written between double quotes, so there only the ampersand and the quote
// need escaping. In text it is the ampersand and the angle brackets, and quotes stay as they are.
void escape(std::string& out, std::string_view s, bool attribute) {
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += attribute ? "<" : "&lt;";
        break;
      case '>':
        out += attribute ? ">" : "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
}

// The namespace test matters: an SVG element whose tag is in the list still gets its children and
// closing tag written.
bool is_void(const DomNode& n) {
  static constexpr std::array<std::string_view, 13> tags{
      "area",  "base", "br",   "col",    "embed", "hr", "img",
      "input", "link", "meta", "source", "track", "wbr"};
  return n.ns == Namespace::html && std::find(tags.begin(), tags.end(), n.tag) != tags.end();
}

// Declared ahead because write_html and write_children call each other.
void write_html(const DomNode& n, std::string& out);

void write_children(const DomNode& n, std::string& out) {
  // Raw HTML takes the place of the children and goes out unescaped, since it is markup already.
  if (n.raw_html) {
    out += *n.raw_html;
    return;
  }
  // HTML does not decode entities inside script and style, so escaping a comparison such as a < b
  // there would change the code.
  const bool raw_text = n.tag == "script" || n.tag == "style";
  for (const DomNode* c : n.children) {
    if (c->is_text && raw_text) {
      out += c->text;
    } else {
      write_html(*c, out);
    }
  }
}

void write_html(const DomNode& n, std::string& out) {
  if (n.is_text) {
    escape(out, n.text, false);
    return;
  }
  out += '<';
  out += n.tag;
  for (const auto& [name, value] : n.attributes) {
    out += ' ';
    out += name;
    out += "=\"";
    escape(out, value, true);
    out += '"';
  }
  out += '>';
  if (is_void(n)) return;
  write_children(n, out);
  out += "</";
  out += n.tag;
  out += '>';
}

// Visits a node before its children, which is what puts the results of every find function in
// document order. Text nodes are never offered to `match`, so predicates can assume an element.
void collect(const DomNode& n, const std::function<bool(const DomNode&)>& match,
             std::vector<const DomNode*>& out) {
  if (!n.is_text && match(n)) out.push_back(&n);
  for (const DomNode* c : n.children) collect(*c, match, out);
}

// Gathers all matches before taking the front one, so even a lookup by id walks the whole subtree.
const DomNode* first(const DomNode& root, const std::function<bool(const DomNode&)>& match) {
  auto all = find_all(root, match);
  return all.empty() ? nullptr : all.front();
}

// Tells whether some element below `n` already has exactly this text. find_all_by_text uses it to
// keep the innermost match: for a button holding only a span that reads Save, the span is returned
// and the button is not.
bool contains_text_match(const DomNode& n, std::string_view text) {
  for (const DomNode* c : n.children) {
    if (!c->is_text && (trim(c->text_content()) == text || contains_text_match(*c, text)))
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> DomNode::attr(std::string_view name) const {
  for (const auto& [n, v] : attributes) {
    if (n == name) return v;
  }
  return std::nullopt;
}

bool DomNode::has_class(std::string_view name) const {
  // Splitting at whitespace makes this a whole-word test: a class attribute of "btn-primary big"
  // has the class big but not btn.
  std::istringstream classes(attr("class").value_or(""));
  std::string c;
  while (classes >> c) {
    if (c == name) return true;
  }
  return false;
}

std::string DomNode::text_content() const {
  if (is_text) return text;
  // Raw HTML has no child nodes to walk here, so its text comes from the markup itself.
  if (raw_html) return strip_tags(*raw_html);
  std::string out;
  for (const DomNode* c : children) out += c->text_content();
  return out;
}

std::string DomNode::value() const {
  if (auto it = properties.find("value"); it != properties.end()) {
    // The property holds the current value and wins over the attribute, even when it is an empty
    // string. A property of another type is passed over, and the attribute decides.
    if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
  }
  return attr("value").value_or("");
}

bool DomNode::checked() const {
  if (auto it = properties.find("checked"); it != properties.end()) {
    // A property of false wins over a checked attribute that is still present, so an unticked box
    // reads as unticked.
    if (const auto* b = std::get_if<bool>(&it->second)) return *b;
  }
  return has_attr("checked");
}

std::string DomNode::role() const {
  if (is_text) return "";
  // An explicit role wins over the tag and is returned as written, even when empty.
  if (auto r = attr("role")) return *r;
  if (tag == "button") return "button";
  if (tag == "a") return has_attr("href") ? "link" : "";
  if (tag == "input") {
    // A missing type counts as text, and types not singled out below, such as email or password,
    // also end up as textbox.
    const std::string type = attr("type").value_or("text");
    if (type == "checkbox" || type == "radio") return type;
    if (type == "search") return "searchbox";
    if (type == "submit" || type == "button" || type == "reset") return "button";
    if (type == "hidden") return "";
    return "textbox";
  }
  if (tag == "textarea") return "textbox";
  if (tag == "select") return "combobox";
  if (tag == "form") return "form";
  // The digit range keeps out hr, which also has two letters and starts with h.
  if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') return "heading";
  if (tag == "ul" || tag == "ol") return "list";
  if (tag == "li") return "listitem";
  if (tag == "nav") return "navigation";
  if (tag == "main") return "main";
  if (tag == "dialog") return "dialog";
  if (tag == "img") return "img";
  return "";
}

namespace {

// Climbs to the root so that ids and labels are looked up in the whole tree, not just below the
// element being named.
const DomNode& document_of(const DomNode& n) {
  const DomNode* top = &n;
  while (top->parent) top = top->parent;
  return *top;
}

bool is_labelable(const DomNode& n) {
  // An input without a type attribute passes, because an empty optional differs from "hidden".
  return (n.tag == "input" && n.attr("type") != "hidden") || n.tag == "select" ||
         n.tag == "textarea" || n.tag == "button" || n.tag == "meter" || n.tag == "output" ||
         n.tag == "progress";
}

// Blank parts are skipped before the separator is added, so "First", " " and "name" give "First
// name" with a single space.
std::string joined_text(const std::vector<const DomNode*>& nodes) {
  std::string out;
  for (const DomNode* n : nodes) {
    const std::string part(trim(n->text_content()));
    if (part.empty()) continue;
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

}  // namespace

namespace {
// `labels_only`: the name that labelling gives, without content, alt or title.
std::string name_of(const DomNode& self, bool labels_only) {
  if (self.is_text) return "";
  const DomNode& doc = document_of(self);
  // Sources are tried from strongest to weakest, and the first that applies ends the search, so
  // the order of these blocks decides the name.
  if (auto ids = self.attr("aria-labelledby")) {
    std::istringstream list(*ids);
    std::vector<const DomNode*> parts;
    std::string one;
    while (list >> one) {
      if (const DomNode* n = find_by_id(doc, one)) parts.push_back(n);
    }
    // Ids that match nothing are ignored, and if none matches, the next source gets its turn. Once
    // an element is found its text is final, even if blank.
    if (!parts.empty()) return joined_text(parts);
  }
  if (auto label = self.attr("aria-label"); label && !trim(*label).empty())
    return std::string(trim(*label));
  if (is_labelable(self)) {
    std::vector<const DomNode*> labels;
    if (auto id = self.attr("id"); id && !id->empty()) {
      // Here `id` is known to hold a non-empty value, so a label without a `for` attribute cannot
      // compare equal to it.
      labels =
          find_all(doc, [&](const DomNode& n) { return n.tag == "label" && n.attr("for") == id; });
    }
    // Only the nearest enclosing label counts, and its text follows that of the labels that point
    // here by id.
    for (const DomNode* p = self.parent; p; p = p->parent) {
      if (p->tag == "label") {
        labels.push_back(p);
        break;
      }
    }
    if (!labels.empty()) return joined_text(labels);
  }
  if (labels_only) return "";
  const std::string& tag = self.tag;
  if (tag == "img") {
    // An alt attribute settles the name even when empty, so an image marked as decorative does not
    // fall back to its title.
    if (auto alt = self.attr("alt")) return std::string(trim(*alt));
  }
  // The text inside these controls is their value or their options, which must not be taken for a
  // name.
  const bool named_by_value = tag == "input" || tag == "textarea" || tag == "select";
  if (!named_by_value) {
    std::string content(trim(self.text_content()));
    if (!content.empty()) return content;
  }
  if (auto title = self.attr("title")) return std::string(trim(*title));
  return "";
}
}  // namespace

std::string DomNode::accessible_name() const {
  return name_of(*this, false);
}

bool DomNode::hidden() const {
  // An element is hidden when it or an ancestor is, so the walk starts at the node itself and goes
  // up to the root.
  for (const DomNode* n = this; n; n = n->parent) {
    if (n->is_text) continue;
    if (n->has_attr("hidden") || n->attr("aria-hidden") == "true") return true;
    if (n->tag == "input" && n->attr("type") == "hidden") return true;
    if (auto style = n->attr("style")) {
      std::string compact;
      for (char c : *style) {
        // Dropping the spaces lets "display: none" and "display:none" match the same search.
        if (c != ' ') compact += c;
      }
      if (compact.find("display:none") != std::string::npos) return true;
    }
  }
  return false;
}

std::string DomNode::outer_html() const {
  std::string out;
  write_html(*this, out);
  return out;
}

std::string DomNode::inner_html() const {
  std::string out;
  write_children(*this, out);
  return out;
}

// The root is tested too, so a search that starts at a matching element returns that element
// first.
std::vector<const DomNode*> find_all(const DomNode& root,
                                     const std::function<bool(const DomNode&)>& match) {
  std::vector<const DomNode*> out;
  collect(root, match, out);
  return out;
}

namespace {

// Left out of the layout: no box, so no focus either (aria-hidden alone still takes it).
bool not_rendered(const DomNode& n) {
  for (const DomNode* e = &n; e; e = e->parent) {
    if (e->is_text) continue;
    if (e->has_attr("hidden") || (e->tag == "input" && e->attr("type") == "hidden")) return true;
    if (auto style = e->attr("style")) {
      std::string compact;
      for (char c : *style)
        if (c != ' ') compact += c;
      if (compact.find("display:none") != std::string::npos) return true;
    }
    // A closed details shows only its summary.
    const DomNode* holder = e->parent;
    // Testing each step of the climb also covers deeper nodes: for a button in a div in a closed
    // details, the check succeeds when `e` is the div. The details element itself is not affected
    // by its own state.
    if (holder && holder->tag == "details" && !holder->has_attr("open") && e->tag != "summary")
      return true;
  }
  return false;
}

// The element's place in the tab sequence: none when Tab passes it by, 0 for document order,
// a positive number for an explicit earlier place.
std::optional<long> tab_index(const DomNode& n) {
  if (n.is_text || not_rendered(n)) return std::nullopt;
  if (auto index = n.attr("tabindex")) {
    try {
      // std::stol throws both when there is no number and when it does not fit a long; either way
      // the tag decides below.
      const long value = std::stol(*index);
      if (value < 0) return std::nullopt;
      return value;
    } catch (const std::exception&) {
      // Not a number: as if there were none.
    }
  }
  const std::string& tag = n.tag;
  const bool control = tag == "button" || tag == "input" || tag == "select" || tag == "textarea";
  if (control) return n.has_attr("disabled") ? std::nullopt : std::optional<long>(0);
  if (tag == "a" && n.has_attr("href")) return 0;
  if (tag == "summary" && n.parent && n.parent->tag == "details") return 0;
  return std::nullopt;
}

}  // namespace

std::vector<const DomNode*> tab_order(const DomNode& root) {
  std::vector<std::pair<long, const DomNode*>> places;
  // The filter keeps just the elements that have a place, so dereferencing the second tab_index
  // result is valid.
  for (const DomNode* n : find_all(root, [](const DomNode& e) { return tab_index(e).has_value(); }))
    places.emplace_back(*tab_index(*n), n);
  // Explicit places first, in their order; the rest in document order.
  std::stable_sort(places.begin(), places.end(), [](const auto& a, const auto& b) {
    // Zero is moved to the far end for the comparison only. Places 0, 2, 1, 0 come out as 1, 2, 0,
    // 0, and the stable sort keeps equal places in document order.
    const long x = a.first == 0 ? LONG_MAX : a.first;
    const long y = b.first == 0 ? LONG_MAX : b.first;
    return x < y;
  });
  std::vector<const DomNode*> out;
  for (const auto& [place, n] : places) out.push_back(n);
  return out;
}

const DomNode* find_by_id(const DomNode& root, std::string_view id) {
  // An element without an id gives an empty optional, which equals no string, not even an empty
  // one.
  return first(root, [&](const DomNode& n) { return n.attr("id") == id; });
}

const DomNode* find_by_test_id(const DomNode& root, std::string_view test_id) {
  return first(root, [&](const DomNode& n) { return n.attr("data-testid") == test_id; });
}

std::vector<const DomNode*> find_all_by_text(const DomNode& root, std::string_view text) {
  return find_all(root, [&](const DomNode& n) {
    // Both sides of the element's text are trimmed but `text` is not, so a caller must pass it
    // without outer whitespace.
    return trim(n.text_content()) == text && !contains_text_match(n, text) && !n.hidden();
  });
}

const DomNode* find_by_text(const DomNode& root, std::string_view text) {
  auto all = find_all_by_text(root, text);
  return all.empty() ? nullptr : all.front();
}

std::vector<const DomNode*> find_all_by_role(const DomNode& root, std::string_view role) {
  return find_all(root, [&](const DomNode& n) { return n.role() == role && !n.hidden(); });
}

const DomNode* find_by_role(const DomNode& root, std::string_view role, std::string_view name) {
  return first(root, [&](const DomNode& n) {
    // An empty `name` accepts any element of the role. The name is worked out last, as it may
    // search the whole document for labels.
    return n.role() == role && !n.hidden() && (name.empty() || n.accessible_name() == name);
  });
}

// Content, alt and title do not count here, so a button that merely reads Save is not found by
// that label.
const DomNode* find_by_label(const DomNode& root, std::string_view label) {
  return first(root, [&](const DomNode& n) { return !n.hidden() && name_of(n, true) == label; });
}

std::vector<const DomNode*> find_all_by_class(const DomNode& root, std::string_view class_name) {
  return find_all(root, [&](const DomNode& n) { return n.has_class(class_name); });
}

std::vector<const DomNode*> find_all_by_tag(const DomNode& root, std::string_view tag) {
  // The comparison is exact, including letter case.
  return find_all(root, [&](const DomNode& n) { return n.tag == tag; });
}

}  // namespace tarno::reactive
