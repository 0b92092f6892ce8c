/*
 * Keeps a tree of nodes that edit batches build and change, and turns simulated user actions into
 * events for the connected sink. nodes_ owns the nodes by id, while parent, children, body_, head_
 * and focused_ are plain pointers into it, so a node must leave the tree before it is erased.
 * Edits enter through apply(), and ones that cannot be carried out are noted in errors_ instead of
 * thrown. Actions go through fire(), which picks the listening nodes and passes their ids to the
 * sink. Scripts are recorded in scripts_ and answered by a built-in, by the test's stub or later
 * through finish_script().
 */
#include "reactive/test_dom.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "json/base64.hpp"
#include "reactive/detail/dom_scripts.hpp"
#include "reactive/files.hpp"

namespace tarno::reactive {
namespace {

// What a <select> shows for `value`: an option's value when one has it, else
// nothing, as in a browser.
std::string select_value(const DomNode& select, const std::string& value) {
  bool found = false;
  std::function<void(const DomNode&)> walk = [&](const DomNode& n) {
    for (const DomNode* c : n.children) {
      // An option without a value attribute counts by its text, so <option>Red</option> matches
      // "Red".
      if (c->tag == "option" && (c->attr("value") ? *c->attr("value") : c->text_content()) == value)
        found = true;
      // Going down the whole subtree also finds options inside an optgroup.
      walk(*c);
    }
  };
  walk(select);
  return found ? value : std::string();
}

}  // namespace

// Body and head exist from the start under fixed ids, so edits can insert into them without
// creating them. The raw pointers stay valid because the map holds unique_ptrs, and rehashing does
// not move the nodes themselves.
TestDom::TestDom() {
  auto body = std::make_unique<DomNode>();
  body->id = body_node;
  body->tag = "body";
  auto head = std::make_unique<DomNode>();
  head->id = head_node;
  head->tag = "head";
  body_ = body.get();
  head_ = head.get();
  nodes_.emplace(body_node, std::move(body));
  nodes_.emplace(head_node, std::move(head));
}

TestDom::~TestDom() = default;

const DomNode* TestDom::node(NodeId id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second.get();
}

// Unlike node(), this records an error when the id is unknown, naming the edit that asked. Callers
// then skip the edit on null.
DomNode* TestDom::lookup(NodeId id, const Edit& e) {
  auto it = nodes_.find(id);
  if (it != nodes_.end()) return it->second.get();
  errors_.push_back("unknown node " + std::to_string(id) + " in: " + describe(e));
  return nullptr;
}

DomNode* TestDom::make(NodeId id, const Edit& e) {
  // Ids up to head_node are reserved for the document's own nodes. An id becomes free again once
  // forget() has erased its node.
  if (id <= head_node || nodes_.contains(id)) {
    errors_.push_back("id in use: " + describe(e));
    return nullptr;
  }
  auto n = std::make_unique<DomNode>();
  n->id = id;
  DomNode* raw = n.get();
  nodes_.emplace(id, std::move(n));
  return raw;
}

// Takes the node out of its parent's list but leaves it alive in nodes_, so an Insert can move it.
// A node without a parent is left as it is.
void TestDom::detach(DomNode* n) {
  if (n->parent == nullptr) return;
  auto& siblings = n->parent->children;
  siblings.erase(std::find(siblings.begin(), siblings.end(), n));
  n->parent = nullptr;
}

// Erases the node and its whole subtree from nodes_, which destroys them. Call detach() first, or
// the parent's list keeps a pointer to a dead node.
void TestDom::forget(DomNode* n) {
  for (DomNode* c : n->children) {
    // The child's link is cleared directly because detach() would erase from the list this loop is
    // walking.
    c->parent = nullptr;
    forget(c);
  }
  // Focus is dropped without a blur event when the focused node goes away.
  if (focused_ == n) focused_ = nullptr;
  nodes_.erase(n->id);
}

void TestDom::apply(std::span<const Edit> batch) {
  // The batch is stored and counted before it is applied, so edits that end up in errors_ are
  // included too.
  batches_.emplace_back(batch.begin(), batch.end());
  edit_count_ += batch.size();
  // Walks the caller's span and not the stored copy: a focus script can run handlers in the middle
  // of a batch, and a nested apply() could then reallocate batches_.
  for (const Edit& e : batch) apply_one(e);
}

void TestDom::apply_one(const Edit& e) {
  if (const auto* c = std::get_if<edit::CreateElement>(&e)) {
    if (DomNode* n = make(c->id, e)) {
      n->tag = c->tag;
      n->ns = c->ns;
    }
  } else if (const auto* t = std::get_if<edit::CreateText>(&e)) {
    if (DomNode* n = make(t->id, e)) {
      n->is_text = true;
      n->text = t->text;
    }
  } else if (const auto* tree = std::get_if<edit::CreateTree>(&e)) {
    // Ids are given out in pre-order, a parent before its children. With first = 10, the root gets
    // 10, its first child 11, that child's own child 12 and the root's second child 13.
    NodeId next = tree->first;
    const auto build = [&](const auto& self, const edit::TreeNode& node) -> DomNode* {
      DomNode* n = make(next++, e);
      if (!n) return nullptr;
      n->is_text = node.is_text;
      (node.is_text ? n->text : n->tag) = node.value;
      n->attributes = node.attributes;
      for (const auto& c : node.children)
        if (DomNode* child = self(self, c)) {
          child->parent = n;
          n->children.push_back(child);
        }
      return n;
    };
    // The lambda takes itself as an argument in order to recurse. The finished root has no parent
    // until an Insert places it.
    build(build, tree->root);
  } else if (const auto* a = std::get_if<edit::SetAttribute>(&e)) {
    if (DomNode* n = lookup(a->id, e)) {
      auto it = std::find_if(n->attributes.begin(), n->attributes.end(),
                             [&](auto& p) { return p.first == a->name; });
      if (it == n->attributes.end()) {
        n->attributes.emplace_back(a->name, a->value);
      } else {
        it->second = a->value;
      }
    }
  } else if (const auto* r = std::get_if<edit::RemoveAttribute>(&e)) {
    if (DomNode* n = lookup(r->id, e))
      std::erase_if(n->attributes, [&](auto& p) { return p.first == r->name; });
  } else if (const auto* p = std::get_if<edit::SetProperty>(&e)) {
    if (DomNode* n = lookup(p->id, e)) {
      const auto* text = std::get_if<std::string>(&p->value);
      // A select's value is checked against the options present now, so they must be inserted
      // before it is set. With options "a" and "b", setting "c" stores an empty string.
      if (n->tag == "select" && p->name == "value" && text) {
        n->properties["value"] = select_value(*n, *text);
      } else {
        n->properties[p->name] = p->value;
      }
    }
  } else if (const auto* s = std::get_if<edit::SetText>(&e)) {
    if (DomNode* n = lookup(s->id, e)) {
      if (!n->is_text) errors_.push_back("set_text on an element: " + describe(e));
      n->text = s->text;
    }
  } else if (const auto* at = std::get_if<edit::AppendText>(&e)) {
    if (DomNode* n = lookup(at->id, e)) {
      if (!n->is_text) errors_.push_back("append_text on an element: " + describe(e));
      n->text += at->text;
    }
  } else if (const auto* cc = std::get_if<edit::ClearChildren>(&e)) {
    if (DomNode* n = lookup(cc->id, e)) {
      // Loops over a copy, since detach() erases from the live list.
      for (DomNode* c : std::vector<DomNode*>(n->children)) {
        detach(c);
        forget(c);
      }
      n->raw_html.reset();
    }
  } else if (const auto* h = std::get_if<edit::SetInnerHtml>(&e)) {
    if (DomNode* n = lookup(h->id, e)) {
      for (DomNode* c : std::vector<DomNode*>(n->children)) {
        detach(c);
        forget(c);
      }
      n->raw_html = h->html;
      // Empty markup is stored as no raw HTML at all, the same state ClearChildren leaves.
      if (h->html.empty()) n->raw_html.reset();
    }
  } else if (const auto* i = std::get_if<edit::Insert>(&e)) {
    DomNode* parent = lookup(i->parent, e);
    DomNode* child = lookup(i->child, e);
    if (!parent || !child) return;
    // Walks from the new parent to its top. Meeting the child there, or as the parent itself,
    // would close a loop and make later walks over the tree endless.
    for (DomNode* p = parent; p; p = p->parent) {
      if (p == child) {
        errors_.push_back("insert into own subtree: " + describe(e));
        return;
      }
    }
    if (child == body_ || child == head_ || parent->is_text) {
      errors_.push_back("bad insert: " + describe(e));
      return;
    }
    // Inserting a placed node moves it. It is detached before the position is looked up, because
    // erasing from the same list would invalidate the iterator. Moving c before a in [a, b, c]
    // first leaves [a, b], then gives [c, a, b].
    detach(child);
    auto& list = parent->children;
    auto at = list.end();
    if (i->before != no_node) {
      at = std::find_if(list.begin(), list.end(), [&](DomNode* x) { return x->id == i->before; });
      if (at == list.end())
        errors_.push_back("insert before a node that is not a child: " + describe(e));
    }
    list.insert(at, child);
    child->parent = parent;
  } else if (const auto* rm = std::get_if<edit::Remove>(&e)) {
    if (DomNode* n = lookup(rm->id, e)) {
      if (n == body_ || n == head_) {
        errors_.push_back("remove of the document: " + describe(e));
        return;
      }
      detach(n);
      forget(n);
    }
  } else if (const auto* l = std::get_if<edit::Listen>(&e)) {
    // A node holds one policy per event type, so listening again replaces the earlier one.
    if (DomNode* n = lookup(l->id, e)) n->listeners[l->event] = l->policy;
  } else if (const auto* u = std::get_if<edit::Unlisten>(&e)) {
    if (DomNode* n = lookup(u->id, e)) n->listeners.erase(u->event);
  } else if (const auto* title = std::get_if<edit::SetTitle>(&e)) {
    title_ = title->title;
  } else if (const auto* ev = std::get_if<edit::EvalScript>(&e)) {
    // Recorded before anything answers it, because finish_script() ignores an id it cannot find in
    // scripts_.
    scripts_.push_back({ev->id, ev->script, ev->arg, {}, false, false});
    // The built-in scripts are tried first, so a test's stub never receives them.
    if (run_builtin(*ev)) return;
    if (stub_) {
      // A nullopt answer leaves the script running until the test calls finish_script().
      if (auto answer = stub_(scripts_.back())) finish_script(ev->id, std::move(*answer));
    }
  } else if (const auto* send = std::get_if<edit::SendToScript>(&e)) {
    auto it =
        std::find_if(scripts_.begin(), scripts_.end(), [&](auto& s) { return s.id == send->id; });
    if (it == scripts_.end()) {
      errors_.push_back("send to unknown script: " + describe(e));
    } else {
      it->received.push_back(send->value);
    }
  } else if (const auto* end = std::get_if<edit::EndScript>(&e)) {
    auto it =
        std::find_if(scripts_.begin(), scripts_.end(), [&](auto& s) { return s.id == end->id; });
    if (it == scripts_.end()) {
      errors_.push_back("end of unknown script: " + describe(e));
    } else {
      // The entry stays in the list, so a test can still inspect it.
      it->ended = true;
    }
  }
}

// Works in two passes: the first climbs from the target and collects the listening nodes, the
// second dispatches to them. A null target or an unknown id returns a result with found false and
// reaches no handler.
FireResult TestDom::fire(const DomNode* target, Event event) {
  FireResult result;
  if (target == nullptr || !nodes_.contains(target->id)) return result;
  result.found = true;
  event.target = target->id;
  std::vector<NodeId> path;
  const bool bubbles = event_bubbles(event.type);
  // An event type that does not bubble stops after the target itself.
  for (const DomNode* n = target; n; n = bubbles ? n->parent : nullptr) {
    auto it = n->listeners.find(event.type);
    if (it == n->listeners.end()) continue;
    path.push_back(n->id);
    // The listener's registered policy decides this, before any handler has run.
    if (prevents_default(it->second, event)) result.default_prevented = true;
    // The stopping listener is already in the path, so it still receives the event, and its
    // ancestors do not.
    if (it->second.stop_propagation) break;
  }
  // Ids are used here because a handler may change the tree, so the climb must be over by now.
  for (NodeId id : path) {
    if (sink_ && sink_->dispatch_event(id, event)) result.handled = true;
  }
  return result;
}

FireResult TestDom::click(const DomNode* target, Modifiers modifiers, int button) {
  FireResult result = fire(target, click_event(modifiers, button));
  if (!result || result.default_prevented) return result;
  // A button in a form submits it, unless it is a plain or reset button.
  const DomNode* b = target;
  // The click may land on something inside the button, such as a span, so the nearest button
  // around it is looked for.
  while (b && b->tag != "button" && !(b->tag == "input" && b->attr("type") == "submit"))
    b = b->parent;
  if (!b || b->has_attr("disabled")) return result;
  // A button without a type attribute counts as a submit button.
  const std::string type = b->attr("type").value_or("submit");
  if (type != "submit") return result;
  const DomNode* form = b->parent;
  while (form && form->tag != "form") form = form->parent;
  if (form) {
    FireResult submitted = submit(form);
    // Only handled is merged from the submit. found and default_prevented remain those of the
    // click.
    result.handled = result.handled || submitted.handled;
  }
  return result;
}

FireResult TestDom::mousedown(const DomNode* target, Modifiers modifiers, int button) {
  return fire(target, mousedown_event(modifiers, button));
}

FireResult TestDom::type(const DomNode* target, std::string value) {
  if (target && nodes_.contains(target->id)) {
    // Stored before the event fires, so a handler that looks at the node already finds the new
    // value.
    nodes_.at(target->id)->properties["value"] = value;
  }
  return fire(target, input_event(std::move(value)));
}

FireResult TestDom::change(const DomNode* target, std::string value, bool checked) {
  if (target && nodes_.contains(target->id)) {
    DomNode* n = nodes_.at(target->id).get();
    n->properties["value"] = value;
    n->properties["checked"] = checked;
  }
  return fire(target, change_event(std::move(value), checked));
}

FireResult TestDom::keydown(const DomNode* target, std::string key, Modifiers modifiers) {
  return fire(target, keydown_event(std::move(key), modifiers));
}

FireResult TestDom::keyup(const DomNode* target, std::string key, Modifiers modifiers) {
  return fire(target, keyup_event(std::move(key), modifiers));
}

FireResult TestDom::paste(const DomNode* target, std::string text) {
  return fire(target, paste_event(std::move(text)));
}

std::vector<FileInfo> TestDom::offer(std::vector<TestFile> files) {
  std::vector<FileInfo> infos;
  for (auto& f : files) {
    const std::uint32_t handle = next_file_++;
    // The size is read before the bytes are moved out below. A file with 3 bytes and reported_size
    // 10 is announced as 10, while a later read gets the 3 real bytes.
    infos.push_back({f.name, f.reported_size.value_or(f.bytes.size()), f.type, handle});
    // Handles count up from 1, so the fallback handle 0 in run_builtin() matches no file.
    files_.emplace(handle, std::move(f.bytes));
  }
  return infos;
}

FireResult TestDom::choose_files(const DomNode* input, std::vector<TestFile> files) {
  return fire(input, files_event(offer(std::move(files))));
}

FireResult TestDom::drop_files(const DomNode* target, std::vector<TestFile> files,
                               std::string text) {
  return fire(target, drop_event(offer(std::move(files)), std::move(text)));
}

FireResult TestDom::scroll(const DomNode* target, double scroll_top, double scroll_height,
                           double client_height) {
  return fire(target, scroll_event(scroll_top, scroll_height, client_height));
}

// Returns false for a script it does not know, which leaves it to the stub. A script it knows is
// finished before this returns, with an error result if the file cannot be delivered.
bool TestDom::run_builtin(const edit::EvalScript& e) {
  const bool is_focus = e.script == detail::focus_script;
  const bool is_read = e.script == detail::read_file_script;
  if (!is_focus && !is_read) return false;
  const auto arg = nlohmann::json::parse(e.arg, nullptr, false);
  if (is_focus) {
    const DomNode* n = node(arg.value("node", no_node));
    // The blur and focus handlers run here, before the script gets its answer.
    if (n) focus(n);
    finish_script(e.id, n ? "true" : "false");
    return true;
  }
  auto f = files_.find(arg.value("handle", std::uint32_t{0}));
  const auto limit = arg.value("limit", std::uint64_t{0});
  if (f == files_.end()) {
    finish_script(e.id, std::unexpected(ScriptError{"the file is no longer available"}));
  } else if (f->second.size() > limit) {
    // As the page does: the file as it is now is measured before it is read.
    finish_script(e.id, std::unexpected(ScriptError{"the file is larger than " +
                                                    std::to_string(limit) + " bytes"}));
  } else {
    // The result is JSON text, hence the quotes. Base64 characters need no escaping inside them.
    finish_script(e.id, "\"" + json::encode_base64(f->second) + "\"");
  }
  return true;
}

FireResult TestDom::submit(const DomNode* form) {
  return fire(form, submit_event());
}

FireResult TestDom::focus(const DomNode* target) {
  if (!target || !nodes_.contains(target->id)) return {};
  // The old element gets its blur before the new one gets its focus event. Focusing the element
  // that already has the focus skips the blur but fires focus again.
  if (focused_ && focused_ != target) blur(focused_);
  focused_ = target;
  return fire(target, focus_event());
}

FireResult TestDom::blur(const DomNode* target) {
  // Cleared before the event, so a handler already sees the focus gone. Blurring another element
  // fires the event and leaves the focus where it is.
  if (target == focused_) focused_ = nullptr;
  return fire(target, blur_event());
}

// Sends the Tab key first, then picks the next element and moves the focus there. The result is
// that of the keydown, not of the blur and focus events that follow.
FireResult TestDom::tab(bool backwards) {
  const DomNode* from = focused_ ? focused_ : body_;
  FireResult result = keydown(from, "Tab", Modifiers{.shift = backwards});
  if (result.default_prevented) return result;
  // Computed after the keydown, so changes made by its handlers count.
  const auto order = tab_order(*body_);
  const DomNode* next = nullptr;
  // At either end of the order next stays null, and the code below blurs the element instead of
  // wrapping round.
  if (const auto at = std::find(order.begin(), order.end(), focused_); at != order.end()) {
    if (!backwards && at + 1 != order.end()) next = *(at + 1);
    if (backwards && at != order.begin()) next = *(at - 1);
  } else if (!focused_) {
    // With nothing focused, Tab enters at the first element and Shift+Tab at the last.
    if (!order.empty()) next = backwards ? order.back() : order.front();
  } else {
    // An element Tab passes by (a focused tabindex -1): on from its place in the document.
    const auto all = find_all(*body_, [](const DomNode&) { return true; });
    const auto place = [&](const DomNode* n) { return std::find(all.begin(), all.end(), n); };
    const auto from = place(focused_);
    // The tab order can differ from document order, so the whole list is scanned for the nearest
    // element on the wanted side. With a, b, c, d in the document, c focused and the order d, a,
    // b, Tab picks d, and Shift+Tab takes a, then replaces it with the closer b.
    for (const DomNode* n : order) {
      const auto p = place(n);
      if (!backwards && p > from && (!next || p < place(next))) next = n;
      if (backwards && p < from && (!next || p > place(next))) next = n;
    }
  }
  if (next) {
    focus(next);
  } else if (focused_) {
    blur(focused_);
  }
  return result;
}

const ScriptCall* TestDom::find_script(std::string_view fragment) const {
  // Searches from the newest call back. The pointer returned goes into scripts_, so a script
  // evaluated later may invalidate it.
  for (auto it = scripts_.rbegin(); it != scripts_.rend(); ++it) {
    if (it->script.find(fragment) != std::string::npos) return &*it;
  }
  return nullptr;
}

void TestDom::send_from_script(ScriptId id, JsonText value) {
  if (sink_) sink_->script_message(id, std::move(value));
}

void TestDom::finish_script(ScriptId id, ScriptResult result) {
  auto it = std::find_if(scripts_.begin(), scripts_.end(), [&](auto& s) { return s.id == id; });
  // An unknown or already finished script is ignored, so a second answer does not reach the sink.
  if (it == scripts_.end() || it->finished) return;
  // Set before the sink is told, so a nested call for the same id from there does nothing.
  it->finished = true;
  if (sink_) sink_->script_done(id, std::move(result));
}

std::vector<std::string> TestDom::last_batch() const {
  std::vector<std::string> out;
  if (batches_.empty()) return out;
  for (const Edit& e : batches_.back()) out.push_back(describe(e));
  return out;
}

}  // namespace tarno::reactive
