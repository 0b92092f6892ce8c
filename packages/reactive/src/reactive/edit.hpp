#pragma once

// The edit protocol between the component core and a renderer. A frame's
// edits are applied in order as one batch. Node ids are chosen by the core
// and never reused; two ids are reserved for the document's body and head.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "reactive/event.hpp"

namespace tarno::reactive {

using NodeId = std::uint32_t;
using ScriptId = std::uint32_t;

inline constexpr NodeId no_node = 0;
inline constexpr NodeId body_node = 1;
inline constexpr NodeId head_node = 2;

// JSON text (a complete JSON value such as `null`, `"a"` or `[1,2]`).
using JsonText = std::string;

enum class Namespace : std::uint8_t { html, svg };

using PropValue = std::variant<std::string, bool, double>;

namespace edit {

struct CreateElement {
  NodeId id;
  std::string tag;
  Namespace ns;
};
struct CreateText {
  NodeId id;
  std::string text;
};
// A node of a subtree created at once: a text, or an element (an HTML one) with its attributes
// in order and its children.
struct TreeNode {
  bool is_text = false;
  std::string value;  // the text, or the element's tag
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<TreeNode> children;
};
// Creates a subtree of elements and text in one edit (markup placed as nodes, see
// markup_nodes.hpp): its nodes take the ids from `first` on in document order, an element
// before its children. The root is not inserted.
struct CreateTree {
  NodeId first;
  TreeNode root;
};
struct SetAttribute {
  NodeId id;
  std::string name;
  std::string value;
};
struct RemoveAttribute {
  NodeId id;
  std::string name;
};
// A DOM property such as `value` or `checked`, as opposed to an attribute.
struct SetProperty {
  NodeId id;
  std::string name;
  PropValue value;
};
struct SetText {
  NodeId id;
  std::string text;
};
// Appends to a text node: a streamed reply grows by its new text only.
struct AppendText {
  NodeId id;
  std::string text;
};
struct SetInnerHtml {
  NodeId id;
  std::string html;
};
// Inserts `child` into `parent` before `before`, or at the end when `before`
// is no_node. A child that is already attached somewhere is moved.
struct Insert {
  NodeId parent;
  NodeId child;
  NodeId before;
};
// Detaches the node; it and its descendants are forgotten.
struct Remove {
  NodeId id;
};
// Removes every child of the element, as one Remove for each would.
struct ClearChildren {
  NodeId id;
};
struct Listen {
  NodeId id;
  EventType event;
  DefaultPolicy policy;
};
struct Unlisten {
  NodeId id;
  EventType event;
};
struct SetTitle {
  std::string title;
};
// Runs `script` as the body of an async function of (arg, channel) where
// `arg` is the parsed `arg` JSON: script text and values never mix. The page
// answers with the returned value (or an error) and may send messages to the
// host with channel.send(value) and receive them with await channel.recv().
struct EvalScript {
  ScriptId id;
  std::string script;
  JsonText arg;
};
struct SendToScript {
  ScriptId id;
  JsonText value;
};
// The host stops listening to a running script (its owner unmounted): the
// page forgets it, its channel.send() posts nothing more and channel.recv()
// never settles, so a script that waits on it is left to be collected.
struct EndScript {
  ScriptId id;
};

}  // namespace edit

using Edit =
    std::variant<edit::CreateElement, edit::CreateText, edit::SetAttribute, edit::RemoveAttribute,
                 edit::SetProperty, edit::SetText, edit::SetInnerHtml, edit::Insert, edit::Remove,
                 edit::Listen, edit::Unlisten, edit::SetTitle, edit::EvalScript, edit::SendToScript,
                 edit::AppendText, edit::ClearChildren, edit::EndScript, edit::CreateTree>;

// One short line per edit, for logs and test expectations:
// `set_text 7 "3"`, `insert 1 5 before 0`, `listen 5 click prevent=always`.
std::string describe(const Edit& e);

}  // namespace tarno::reactive
