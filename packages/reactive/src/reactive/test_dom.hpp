#pragma once

// An in-memory document that applies edit batches like the web view would,
// for page tests: query it, fire events at it, serialise it to HTML, and
// answer the scripts it is asked to evaluate.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reactive/edit.hpp"
#include "reactive/event.hpp"
#include "reactive/renderer.hpp"

namespace tarno::reactive {

struct DomNode {
  NodeId id = no_node;
  bool is_text = false;
  std::string tag;  // elements
  Namespace ns = Namespace::html;
  std::string text;  // text nodes
  std::vector<std::pair<std::string, std::string>> attributes;
  std::map<std::string, PropValue> properties;
  std::optional<std::string> raw_html;  // set through inner HTML
  std::map<EventType, DefaultPolicy> listeners;
  DomNode* parent = nullptr;
  std::vector<DomNode*> children;

  std::optional<std::string> attr(std::string_view name) const;
  bool has_attr(std::string_view name) const { return attr(name).has_value(); }
  bool has_class(std::string_view name) const;
  // All descendant text (raw inner HTML with its tags dropped).
  std::string text_content() const;
  // The value property, else the value attribute, else empty.
  std::string value() const;
  bool checked() const;
  bool listens(EventType type) const { return listeners.contains(type); }
  // The role attribute, else the element's implicit ARIA role, else empty.
  std::string role() const;
  // As assistive technology computes it, in this order: the text of the
  // elements aria-labelledby names, aria-label, for a form control its
  // <label for> or the <label> around it, an image's alt, the trimmed text
  // content (not for text fields and selects), title.
  std::string accessible_name() const;
  // Left out of what a user perceives: hidden, aria-hidden="true",
  // display:none, an <input type="hidden">, or inside such an element.
  bool hidden() const;
  std::string outer_html() const;
  std::string inner_html() const;
};

// Subtree queries, in document order. Text matches compare the trimmed text
// content exactly and return the innermost matching elements. Text, role and
// label queries leave hidden elements out (see DomNode::hidden).
const DomNode* find_by_id(const DomNode& root, std::string_view id);
const DomNode* find_by_test_id(const DomNode& root, std::string_view test_id);
const DomNode* find_by_text(const DomNode& root, std::string_view text);
// With a non-empty `name`, the accessible name must equal it too.
const DomNode* find_by_role(const DomNode& root, std::string_view role, std::string_view name = {});
std::vector<const DomNode*> find_all(const DomNode& root,
                                     const std::function<bool(const DomNode&)>& match);
std::vector<const DomNode*> find_all_by_text(const DomNode& root, std::string_view text);
std::vector<const DomNode*> find_all_by_role(const DomNode& root, std::string_view role);
std::vector<const DomNode*> find_all_by_class(const DomNode& root, std::string_view class_name);
std::vector<const DomNode*> find_all_by_tag(const DomNode& root, std::string_view tag);
// The form control (or other element) whose accessible name is `label`.
const DomNode* find_by_label(const DomNode& root, std::string_view label);

// The elements Tab reaches, in the order it reaches them: positive tabindex first, then
// document order; disabled controls, tabindex -1 and elements with no box are passed by.
std::vector<const DomNode*> tab_order(const DomNode& root);

// Queries scoped to one subtree: `within(dialog).by_role("button", "Close")`.
class Within {
 public:
  explicit Within(const DomNode* root) : root_(root) {}
  const DomNode* by_id(std::string_view id) const {
    return root_ ? find_by_id(*root_, id) : nullptr;
  }
  const DomNode* by_test_id(std::string_view id) const {
    return root_ ? find_by_test_id(*root_, id) : nullptr;
  }
  const DomNode* by_text(std::string_view text) const {
    return root_ ? find_by_text(*root_, text) : nullptr;
  }
  const DomNode* by_role(std::string_view role, std::string_view name = {}) const {
    return root_ ? find_by_role(*root_, role, name) : nullptr;
  }
  const DomNode* by_label(std::string_view label) const {
    return root_ ? find_by_label(*root_, label) : nullptr;
  }
  std::vector<const DomNode*> all_by_role(std::string_view role) const {
    return root_ ? find_all_by_role(*root_, role) : std::vector<const DomNode*>{};
  }
  std::vector<const DomNode*> all_by_text(std::string_view text) const {
    return root_ ? find_all_by_text(*root_, text) : std::vector<const DomNode*>{};
  }

 private:
  const DomNode* root_;
};
inline Within within(const DomNode* root) {
  return Within(root);
}

// A file a test offers to the page: its bytes stay in the document until a
// component reads them (read_file).
struct TestFile {
  std::string name;
  std::string type;
  std::string bytes;
  // The size the page reports when the file is chosen, when it differs from
  // the bytes read later (the file changed on disk in between).
  std::optional<std::uint64_t> reported_size = std::nullopt;
};

struct ScriptCall {
  ScriptId id = 0;
  std::string script;
  JsonText arg;
  std::vector<JsonText> received;  // values the host sent to it
  bool finished = false;
  bool ended = false;  // the host stopped listening to it (end_script)
};

struct FireResult {
  bool found = false;              // the target existed
  bool handled = false;            // some handler ran
  bool default_prevented = false;  // the page cancelled the default action
  explicit operator bool() const { return found; }
};

class TestDom final : public Renderer {
 public:
  // Answers a script call, or leaves it running with nullopt.
  using ScriptStub = std::function<std::optional<ScriptResult>(const ScriptCall&)>;

  TestDom();
  ~TestDom() override;

  void connect(PageSink* sink) override { sink_ = sink; }
  void apply(std::span<const Edit> batch) override;

  const DomNode& body() const { return *body_; }
  const DomNode& head() const { return *head_; }
  const std::string& title() const { return title_; }
  const DomNode* node(NodeId id) const;
  std::string html() const { return body_->inner_html(); }
  std::string head_html() const { return head_->inner_html(); }

  const DomNode* by_id(std::string_view id) const { return find_by_id(*body_, id); }
  const DomNode* by_test_id(std::string_view id) const { return find_by_test_id(*body_, id); }
  const DomNode* by_text(std::string_view text) const { return find_by_text(*body_, text); }
  const DomNode* by_role(std::string_view role, std::string_view name = {}) const {
    return find_by_role(*body_, role, name);
  }
  const DomNode* by_label(std::string_view label) const { return find_by_label(*body_, label); }

  // Dispatches `event` at `target` (setting Event::target) and, for bubbling
  // types, its ancestors up to a listener that stops propagation; each
  // listener's policy decides whether the default action is cancelled.
  FireResult fire(const DomNode* target, Event event);
  // A click; an uncancelled click on a submit button also submits its form.
  FireResult click(const DomNode* target, Modifiers modifiers = {}, int button = primary_button);
  FireResult mousedown(const DomNode* target, Modifiers modifiers = {},
                       int button = primary_button);
  // Sets the control's value as typing would, then fires input.
  FireResult type(const DomNode* target, std::string value);
  FireResult change(const DomNode* target, std::string value, bool checked = false);
  FireResult keydown(const DomNode* target, std::string key, Modifiers modifiers = {});
  FireResult keyup(const DomNode* target, std::string key, Modifiers modifiers = {});
  FireResult paste(const DomNode* target, std::string text);
  // Chooses files in a file input: its change event carries their names and sizes.
  FireResult choose_files(const DomNode* input, std::vector<TestFile> files);
  // Drops files (and text) on `target`.
  FireResult drop_files(const DomNode* target, std::vector<TestFile> files, std::string text = {});
  // Scrolls `target` to `scroll_top` of `scroll_height`, showing `client_height`.
  FireResult scroll(const DomNode* target, double scroll_top, double scroll_height,
                    double client_height);
  FireResult submit(const DomNode* form);
  // Moves the focus: blur on the focused element, then focus on `target`.
  FireResult focus(const DomNode* target);
  FireResult blur(const DomNode* target);
  // Presses Tab (with Shift, `backwards`) where the focus is: unless a listener cancels it, the
  // focus moves to the next element in the tab order, or leaves the page past its end.
  FireResult tab(bool backwards = false);
  const DomNode* focused() const { return focused_; }

  void on_script(ScriptStub stub) { stub_ = std::move(stub); }
  const std::vector<ScriptCall>& scripts() const { return scripts_; }
  // The latest script whose text contains `fragment`.
  const ScriptCall* find_script(std::string_view fragment) const;
  // The page side of a running script: channel.send(value) and its end.
  void send_from_script(ScriptId id, JsonText value);
  void finish_script(ScriptId id, ScriptResult result);

  const std::vector<std::vector<Edit>>& batches() const { return batches_; }
  // Every edit applied so far, counted.
  std::size_t edit_count() const { return edit_count_; }
  std::vector<std::string> last_batch() const;
  // Edits that made no sense (unknown ids, inserting a node into itself...).
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  std::vector<FileInfo> offer(std::vector<TestFile> files);
  // Answers the scripts refs and files use, as the page would.
  bool run_builtin(const edit::EvalScript& e);
  DomNode* lookup(NodeId id, const Edit& e);
  void apply_one(const Edit& e);
  void detach(DomNode* n);
  void forget(DomNode* n);
  DomNode* make(NodeId id, const Edit& e);

  std::unordered_map<NodeId, std::unique_ptr<DomNode>> nodes_;
  DomNode* body_;
  DomNode* head_;
  std::string title_;
  PageSink* sink_ = nullptr;
  ScriptStub stub_;
  std::vector<ScriptCall> scripts_;
  std::vector<std::vector<Edit>> batches_;
  std::size_t edit_count_ = 0;
  std::vector<std::string> errors_;
  const DomNode* focused_ = nullptr;
  std::map<std::uint32_t, std::string> files_;  // handle -> bytes
  std::uint32_t next_file_ = 1;
};

}  // namespace tarno::reactive
