/*
 * Turns an edit into a short line of text by visiting the variant with Describe, which picks the
 * wording by the edit's type. Free text goes through quoted(), while ids, names and JSON text are
 * written bare. A new alternative in Edit needs an overload in Describe, or the visit does not
 * compile. Tests may compare these lines, so a change of spacing or word order can break them.
 */
#include "reactive/edit.hpp"

#include <sstream>

namespace tarno::reactive {
namespace {

// Quotes and backslashes inside get a backslash, so the end of the value stays recognisable: a"b
// is written as "a\"b".
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string prop_text(const PropValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return quoted(*s);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  std::ostringstream out;
  // String and bool are ruled out above, so this get cannot throw. The stream's default format
  // keeps six significant digits: 3.0 prints as 3 and 0.1234567 as 0.123457.
  out << std::get<double>(v);
  return out.str();
}

std::string policy_text(const DefaultPolicy& p) {
  if (p.stop_propagation) {
    // The flag is cleared on a copy before the recursive call, so the recursion goes one level
    // deep. A policy of never with propagation stopped reads "never stop".
    DefaultPolicy rest = p;
    rest.stop_propagation = false;
    return policy_text(rest) + " stop";
  }
  switch (p.kind) {
    case DefaultPolicy::Kind::chords: {
      std::string out = "chords:";
      // The comma goes before each key but the first, so Enter and Tab give "chords:Enter,Tab".
      for (std::size_t i = 0; i < p.keys.size(); ++i) out += (i ? "," : "") + p.keys[i];
      return out;
    }
    case DefaultPolicy::Kind::never:
      return "never";
    case DefaultPolicy::Kind::always:
      return "always";
    case DefaultPolicy::Kind::unmodified_primary_click:
      return "unmodified_primary_click";
    case DefaultPolicy::Kind::listed_keys: {
      std::string out = "keys:";
      for (std::size_t i = 0; i < p.keys.size(); ++i) out += (i ? "," : "") + p.keys[i];
      return out;
    }
  }
  // Reached only if `kind` holds none of the listed values. Having no default case lets compilers
  // warn when a new kind is not handled.
  return "";
}

std::string n(NodeId id) {
  return std::to_string(id);
}

struct Describe {
  std::string operator()(const edit::CreateElement& e) const {
    // HTML is the usual case and goes unmarked; only SVG is spelled out.
    return "create_element " + n(e.id) + " " + e.tag + (e.ns == Namespace::svg ? " svg" : "");
  }
  std::string operator()(const edit::CreateText& e) const {
    return "create_text " + n(e.id) + " " + quoted(e.text);
  }
  std::string operator()(const edit::CreateTree& e) const {
    return "create_tree " + n(e.first) + " " + tree(e.root);
  }
  // The subtree in a short form: text quoted, an element as tag[attribute=value ...](children).
  static std::string tree(const edit::TreeNode& t) {
    if (t.is_text) return quoted(t.value);
    // A link with one text child reads a[href="/x"]("go"). The brackets vanish without attributes,
    // but the parentheses stay, so an empty element reads br().
    std::string out = t.value;
    if (!t.attributes.empty()) {
      out += "[";
      for (std::size_t i = 0; i < t.attributes.size(); ++i)
        out += (i ? " " : "") + t.attributes[i].first + "=" + quoted(t.attributes[i].second);
      out += "]";
    }
    out += "(";
    for (std::size_t i = 0; i < t.children.size(); ++i) out += (i ? " " : "") + tree(t.children[i]);
    return out + ")";
  }
  std::string operator()(const edit::SetAttribute& e) const {
    return "set_attribute " + n(e.id) + " " + e.name + " " + quoted(e.value);
  }
  std::string operator()(const edit::RemoveAttribute& e) const {
    return "remove_attribute " + n(e.id) + " " + e.name;
  }
  std::string operator()(const edit::SetProperty& e) const {
    return "set_property " + n(e.id) + " " + e.name + " " + prop_text(e.value);
  }
  std::string operator()(const edit::SetText& e) const {
    return "set_text " + n(e.id) + " " + quoted(e.text);
  }
  std::string operator()(const edit::AppendText& e) const {
    return "append_text " + n(e.id) + " " + quoted(e.text);
  }
  std::string operator()(const edit::ClearChildren& e) const { return "clear_children " + n(e.id); }
  std::string operator()(const edit::SetInnerHtml& e) const {
    return "set_inner_html " + n(e.id) + " " + quoted(e.html);
  }
  std::string operator()(const edit::Insert& e) const {
    return "insert " + n(e.parent) + " " + n(e.child) + " before " + n(e.before);
  }
  std::string operator()(const edit::Remove& e) const { return "remove " + n(e.id); }
  std::string operator()(const edit::Listen& e) const {
    return "listen " + n(e.id) + " " + std::string(event_name(e.event)) +
           " prevent=" + policy_text(e.policy);
  }
  std::string operator()(const edit::Unlisten& e) const {
    return "unlisten " + n(e.id) + " " + std::string(event_name(e.event));
  }
  std::string operator()(const edit::SetTitle& e) const { return "set_title " + quoted(e.title); }
  std::string operator()(const edit::EvalScript& e) const {
    // The script is free text and gets quoted, but `arg` is JSON and already carries its own
    // quotes where it needs them.
    return "eval_script " + std::to_string(e.id) + " " + quoted(e.script) + " arg=" + e.arg;
  }
  std::string operator()(const edit::SendToScript& e) const {
    return "send_to_script " + std::to_string(e.id) + " " + e.value;
  }
  std::string operator()(const edit::EndScript& e) const {
    return "end_script " + std::to_string(e.id);
  }
};

}  // namespace

std::string describe(const Edit& e) {
  // Describe has no state, so a temporary is enough for each call.
  return std::visit(Describe{}, e);
}

}  // namespace tarno::reactive
