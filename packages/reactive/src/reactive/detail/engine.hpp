#pragma once

// The core behind Root: the mounted tree, component instances, the diff that
// turns new views into edits, and the frame loop.

#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reactive/detail/effect.hpp"
#include "reactive/detail/runtime.hpp"
#include "reactive/detail/tracking.hpp"
#include "reactive/node.hpp"
#include "reactive/renderer.hpp"
#include "reactive/scope.hpp"

namespace tarno::reactive::detail {

class Engine;
class Instance;

// One mounted view node. A long reply mounts tens of thousands, so a node keeps only what every
// kind uses, its small fields share words, and a suspense boundary's state lives apart.
struct MNode {
  enum class Kind : std::uint8_t {
    empty,
    text,
    element,
    fragment,
    component,
    suspense,
    head,
    root
  };
  struct Boundary;

  Kind kind = Kind::empty;
  Namespace child_ns = Namespace::html;
  bool is_fallback = false;
  NodeId dom = no_node;  // text, element and head element nodes
  MNode* parent = nullptr;
  std::size_t index = 0;  // position in parent->children
  Node view;              // the view last rendered here
  // Element and fragment children; the rendered child of a component; the
  // content of a suspense boundary; the view under the root.
  std::vector<std::unique_ptr<MNode>> children;
  std::unique_ptr<Instance> instance;
  std::unique_ptr<Boundary> suspense;  // suspense boundaries only

  const std::string& key() const;
};
static_assert(sizeof(MNode) <= 72, "a mounted node outgrew its 80-byte heap block");

struct MNode::Boundary {
  std::unique_ptr<MNode> fallback;  // the fallback subtree while shown
  // A detached element that holds the content's nodes while the fallback shows.
  NodeId parking = no_node;
  bool showing_fallback = false;
  int suspended = 0;  // instances below that are suspended
};

class Instance final : public Scope, public Observer {
 public:
  Instance(Engine& engine, MNode* node, Instance* parent);
  ~Instance() override;

  Node render();
  void source_changed() override;
  void unmount();

  MNode* node;
  Engine* engine;
  int depth;
  bool dirty = false;
  bool suspended = false;
  MNode* boundary = nullptr;  // the boundary counting this instance while suspended
};

class Engine final : public Runtime, public std::enable_shared_from_this<Engine> {
 public:
  Engine(Renderer& renderer, Dispatcher& dispatcher, Timers& timers);
  ~Engine() override;

  // Runtime
  Dispatcher& dispatcher() override { return dispatcher_; }
  Timers& timers() override { return timers_; }
  void schedule_effect(std::shared_ptr<EffectState> effect) override;
  ScriptId start_script(std::string script, JsonText arg, ScriptHandlers handlers) override;
  void send_to_script(ScriptId script, JsonText value) override;
  void drop_script(ScriptId script) override;
  void report_error(Scope* from, std::exception_ptr error) override;
  std::uint64_t unique_number() override { return next_number_++; }

  void set_root(Node view);
  void flush();
  void shutdown();
  void request_frame();
  bool frame_requested() const { return frame_requested_; }

  // Sends the whole mounted document again, to a page that lost it
  // (rebuild.cpp).
  void rebuild_page();

  bool dispatch_event(NodeId node, const Event& event);
  void script_message(ScriptId script, JsonText value);
  void script_done(ScriptId script, ScriptResult result);

  std::size_t last_batch_size() const { return last_batch_size_; }
  std::size_t scripts_held() const;

  // Used by instances.
  void mark_dirty(Instance* instance);
  void forget_dirty(Instance* instance) { dirty_.erase(instance); }
  void suspension_changed(Instance* instance);
  void boundary_touched(MNode* boundary) { boundaries_.insert(boundary); }

  // The diff (diff.cpp).
  std::unique_ptr<MNode> mount(const Node& view, MNode* parent, Namespace ns);
  std::unique_ptr<MNode> mount_markup(const Node& view, MNode* parent,
                                      std::vector<edit::TreeNode>& siblings);
  void update(MNode* m, const Node& view, NodeId parent_dom, NodeId anchor);
  void patch_slot(MNode* parent, std::unique_ptr<MNode>& slot, const Node& view, NodeId parent_dom,
                  NodeId anchor);
  void patch_children(MNode* m, std::span<const Node> views, NodeId parent_dom, NodeId anchor);
  void rerender(MNode* m, NodeId parent_dom, NodeId anchor);
  void unmount(std::unique_ptr<MNode> m);
  void resolve_boundaries();

 private:
  void render_frame();
  void render_dirty();
  void commit();
  static Scope* owner_of(MNode* m);
  void run_effects();
  void dispose(MNode* m);
  void diff_element(MNode* m, const ElementData& before, const ElementData& after);
  void register_listeners(MNode* m, const ElementData& element);
  void insert_top(MNode* m, NodeId parent_dom, NodeId before);
  void mount_head(MNode* m);
  void unmount_head(MNode* m);
  void publish_title();
  void rebuild_node(const MNode& m, NodeId parent_dom, std::vector<NodeId>& head_items);
  void rerun_scripts(const std::vector<Edit>& unsent);
  // Forgets the script; tells the page when it may still run there.
  bool end_script(ScriptId script);
  void end_orphaned_scripts();
  NodeId new_id() { return next_id_++; }
  void emit(Edit e) { edits_.push_back(std::move(e)); }

  Renderer& renderer_;
  Dispatcher& dispatcher_;
  Timers& timers_;
  std::vector<Edit> edits_;
  NodeId next_id_ = head_node + 1;
  std::unique_ptr<MNode> root_;
  std::optional<Node> pending_root_;
  std::unordered_set<Instance*> dirty_;
  std::vector<std::shared_ptr<EffectState>> effects_;
  std::unordered_set<MNode*> boundaries_;
  std::unordered_map<NodeId, MNode*> listening_;
  std::vector<std::pair<MNode*, std::string>> titles_;  // in mount order; the last one shows
  std::unordered_map<std::string, std::pair<int, NodeId>> stylesheets_;  // href -> (users, link)
  std::unordered_map<ScriptId, ScriptHandlers> scripts_;
  struct Rerun {
    std::string script;
    JsonText arg;
    std::weak_ptr<void> owner;
  };
  std::unordered_map<ScriptId, Rerun> reruns_;  // scripts to start again on a rebuilt page
  ScriptId next_script_ = 1;
  bool frame_requested_ = false;
  bool rendering_ = false;  // inside a frame, before its effects run
  bool shut_down_ = false;
  std::size_t last_batch_size_ = 0;
  std::uint64_t next_number_ = 1;

  friend NodeId first_dom(const MNode& m);
};

// Placement helpers over the mounted tree (diff.cpp).
NodeId first_dom(const MNode& m);
void collect_top_dom(const MNode& m, std::vector<NodeId>& out);
NodeId dom_parent(const MNode& m);
NodeId next_dom_sibling(const MNode& m);
MNode* boundary_of(MNode* m);

}  // namespace tarno::reactive::detail
