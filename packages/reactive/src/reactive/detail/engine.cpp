/*
 * Turns signal changes into frames: dirty instances and scheduled effects request one through the
 * dispatcher, and flush renders, commits the edits as a single batch, then runs the effects.
 * Events travel the other way, from a DOM id to the handler in the node's current view. Page
 * scripts and entries in the document head are tracked here too, so that they end with the
 * components that use them. Posted tasks hold the engine weakly and do nothing once it is gone,
 * which requires a shared_ptr to own it.
 */
#include "reactive/detail/engine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "reactive/error_boundary.hpp"

namespace tarno::reactive::detail {

namespace {
const std::string no_key;
// A component that keeps dirtying itself while rendering would spin forever.
constexpr int max_render_passes = 10'000;
}  // namespace

const std::string& MNode::key() const {
  return view ? view.data()->key() : no_key;
}

// ---- Instance ----

Instance::Instance(Engine& e, MNode* n, Instance* parent)
    : Scope(e, parent), node(n), engine(&e), depth(parent ? parent->depth + 1 : 0) {}

Instance::~Instance() = default;

Node Instance::render() {
  engine->forget_dirty(this);
  // Cleared before the body runs: source_changed ignores an instance that is already dirty, so a
  // signal written during its own render would otherwise not queue another pass.
  dirty = false;
  clear_sources();
  const bool was_suspended = suspended;
  suspended = false;
  begin_render();
  Node out;
  std::exception_ptr error;
  {
    ObserverScope scope(this);
    const ComponentData& c = node->view.data()->component();
    try {
      out = c.render(c.type, *this, c.props.get());
    } catch (...) {
      error = std::current_exception();
    }
  }
  if (error) {
    // Nothing of the failed render's state is kept: it renders nothing, and
    // when it renders again (a signal it read before throwing changed, its
    // parent passed new props) it starts afresh.
    out = Node();
    suspended = false;
    {
      ObserverScope untracked(nullptr);
      reset_after_failure();
    }
    engine->report_error(this, error);
  } else {
    end_render();
  }
  // Reported only on a change, so an instance counts once on its boundary however often it renders
  // while suspended.
  if (suspended != was_suspended) engine->suspension_changed(this);
  return out;
}

void Instance::source_changed() {
  if (dirty) return;
  dirty = true;
  engine->mark_dirty(this);
}

void Instance::unmount() {
  // The dirty set holds raw pointers, and render_dirty checks membership before using one; an
  // entry left behind would lead to a freed instance.
  engine->forget_dirty(this);
  dirty = false;
  if (suspended && boundary) {
    --boundary->suspense->suspended;
    engine->boundary_touched(boundary);
  }
  suspended = false;
  boundary = nullptr;
  clear_sources();
  {
    ObserverScope untracked(nullptr);
    dispose();
  }
}

// ---- Engine: frames ----

Engine::Engine(Renderer& renderer, Dispatcher& dispatcher, Timers& timers)
    : renderer_(renderer), dispatcher_(dispatcher), timers_(timers) {
  set_ui_thread();
}

Engine::~Engine() {
  shutdown();
}

void Engine::shutdown() {
  if (shut_down_) return;
  // Set before unmounting, so cleanups that change signals request no frame. The edits this emits
  // are discarded, as nothing is committed any more.
  shut_down_ = true;
  if (root_) unmount(std::move(root_));
  effects_.clear();
  edits_.clear();
  scripts_.clear();
  reruns_.clear();
}

void Engine::set_root(Node view) {
  pending_root_ = std::move(view);
  flush();
}

void Engine::request_frame() {
  // Changes made while a frame renders are part of that frame.
  if (frame_requested_ || shut_down_ || rendering_) return;
  // Any number of changes share one posted frame until flush clears the flag.
  frame_requested_ = true;
  dispatcher_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->flush();
  });
}

void Engine::mark_dirty(Instance* instance) {
  dirty_.insert(instance);
  request_frame();
}

void Engine::schedule_effect(std::shared_ptr<EffectState> effect) {
  effects_.push_back(std::move(effect));
  request_frame();
}

void Engine::flush() {
  if (shut_down_) return;
  frame_requested_ = false;
  rendering_ = true;
  try {
    render_frame();
  } catch (...) {
    // Component code is caught where it runs; this is the engine's own last
    // line, so that one fault never leaves it refusing every later frame.
    report_error(nullptr, std::current_exception());
  }
  rendering_ = false;
  // Needs the owners that expired with the unmounts above, and comes before commit so the
  // EndScript edits go out in this frame's batch.
  end_orphaned_scripts();
  commit();
  // Effects run once the edits have been handed to the renderer, and with `rendering_` off, so
  // their changes request a new frame.
  run_effects();
}

void Engine::render_frame() {
  if (pending_root_) {
    Node view = std::move(*pending_root_);
    pending_root_.reset();
    if (!root_) {
      root_ = std::make_unique<MNode>();
      root_->kind = MNode::Kind::root;
      auto child = mount(view, root_.get(), Namespace::html);
      insert_top(child.get(), body_node, no_node);
      root_->children.push_back(std::move(child));
    } else {
      patch_slot(root_.get(), root_->children[0], view, body_node, no_node);
    }
  }
  render_dirty();
  resolve_boundaries();
}

void Engine::render_dirty() {
  for (int pass = 0; !dirty_.empty(); ++pass) {
    if (pass == max_render_passes) {
      std::fprintf(stderr,
                   "tarno::reactive: components keep changing their own state while rendering\n");
      std::abort();
    }
    // A copy, since rendering changes the set. Say a parent at depth 1 and its child at depth 2
    // are both dirty: if the parent's render also renders or unmounts the child, the child is no
    // longer in the set and its pointer is skipped.
    std::vector<Instance*> batch(dirty_.begin(), dirty_.end());
    // Parents first: re-rendering a parent may re-render or unmount children.
    std::sort(batch.begin(), batch.end(),
              [](const Instance* a, const Instance* b) { return a->depth < b->depth; });
    for (Instance* instance : batch) {
      if (!dirty_.contains(instance)) continue;
      MNode* m = instance->node;
      // Rendered apart from its parent, so its place in the page is looked up by climbing the
      // tree.
      rerender(m, dom_parent(*m), next_dom_sibling(*m));
    }
    resolve_boundaries();
  }
}

void Engine::report_error(Scope* from, std::exception_ptr error) {
  const std::string message = error_message(error);
  if (route_to_boundary(from, message)) return;
  std::fprintf(stderr, "tarno::reactive: uncaught error: %s\n", message.c_str());
}

void Engine::commit() {
  last_batch_size_ = edits_.size();
  if (edits_.empty()) return;
  // Swapped out first, so edits emitted while the renderer applies these form the next batch.
  std::vector<Edit> batch;
  batch.swap(edits_);
  renderer_.apply(batch);
}

void Engine::run_effects() {
  std::vector<std::shared_ptr<EffectState>> due;
  due.swap(effects_);
  for (auto& effect : due) effect->run();
  // What the effects changed is rendered in the next frame.
}

void Engine::suspension_changed(Instance* instance) {
  if (instance->suspended) {
    // Remembered, so that the later decrement, here or in Instance::unmount, reaches the boundary
    // that was incremented.
    instance->boundary = boundary_of(instance->node);
    if (instance->boundary) {
      ++instance->boundary->suspense->suspended;
      boundaries_.insert(instance->boundary);
    }
  } else if (instance->boundary) {
    --instance->boundary->suspense->suspended;
    boundaries_.insert(instance->boundary);
    instance->boundary = nullptr;
  }
}

// ---- Engine: events and scripts ----

Scope* Engine::owner_of(MNode* m) {
  for (; m != nullptr; m = m->parent) {
    if (m->kind == MNode::Kind::component) return m->instance.get();
  }
  return nullptr;
}

bool Engine::dispatch_event(NodeId node, const Event& event) {
  auto it = listening_.find(node);
  if (it == listening_.end()) return false;
  const auto& listeners = it->second->view.data()->element().listeners;
  auto l = std::find_if(listeners.begin(), listeners.end(),
                        [&](const Listener& x) { return x.type == event.type; });
  if (l == listeners.end() || !l->handler) return false;
  EventHandler handler = l->handler;  // the handler may cause its element to be replaced
  Scope* owner = owner_of(it->second);
  ObserverScope untracked(nullptr);
  try {
    handler(event);
  } catch (...) {
    report_error(owner, std::current_exception());
  }
  return true;
}

ScriptId Engine::start_script(std::string script, JsonText arg, ScriptHandlers handlers) {
  const ScriptId id = next_script_++;
  // Copies `script` and `arg` before they are moved below. For a script that is to be rerun, this
  // record stays after it has finished, until it is dropped or its owner expires.
  if (handlers.rerun_on_rebuild || handlers.on_message)
    reruns_.emplace(id, Rerun{script, arg, handlers.owner});
  scripts_.emplace(id, std::move(handlers));
  emit(edit::EvalScript{id, std::move(script), std::move(arg)});
  request_frame();
  return id;
}

void Engine::send_to_script(ScriptId script, JsonText value) {
  if (!scripts_.contains(script)) return;
  emit(edit::SendToScript{script, std::move(value)});
  request_frame();
}

std::size_t Engine::scripts_held() const {
  // Counts the ids held in either table: scripts 1 and 2 with rerun records 2 and 3 give 2 + 1 =
  // 3.
  std::size_t count = scripts_.size();
  for (const auto& [id, rerun] : reruns_) count += scripts_.contains(id) ? 0 : 1;
  return count;
}

void Engine::drop_script(ScriptId script) {
  if (end_script(script)) request_frame();
}

// Answers whether an edit was emitted. drop_script then requests a frame, while
// end_orphaned_scripts needs none because flush commits right after it.
bool Engine::end_script(ScriptId script) {
  reruns_.erase(script);
  // A script that ended by itself is gone from the page already.
  if (scripts_.erase(script) == 0 || shut_down_) return false;
  emit(edit::EndScript{script});
  return true;
}

// Channels and page scripts keep running in the page until told otherwise:
// those whose component unmounted in this frame end with it, on both sides.
void Engine::end_orphaned_scripts() {
  // Gathered first, because end_script erases from the table being walked. Sorting by id makes
  // them end in the order they were started.
  std::vector<ScriptId> orphans;
  for (const auto& [id, rerun] : reruns_) {
    if (rerun.owner.expired()) orphans.push_back(id);
  }
  std::sort(orphans.begin(), orphans.end());
  for (ScriptId id : orphans) end_script(id);
}

// Page answers are delivered through the dispatcher: they may arrive while
// edits are being applied.
void Engine::script_message(ScriptId script, JsonText value) {
  dispatcher_.post([weak = weak_from_this(), script, value = std::move(value)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    // Looked up when the task runs, as the script may have been dropped since it was posted.
    auto it = self->scripts_.find(script);
    if (it == self->scripts_.end()) return;
    if (it->second.owner.expired()) {
      self->drop_script(script);
      return;
    }
    if (it->second.on_message) {
      // Copied, because the handler may drop its own script and destroy the stored function while
      // it runs.
      auto on_message = it->second.on_message;
      ObserverScope untracked(nullptr);
      try {
        on_message(std::move(value));
      } catch (...) {
        self->report_error(nullptr, std::current_exception());
      }
    }
  });
}

void Engine::script_done(ScriptId script, ScriptResult result) {
  dispatcher_.post([weak = weak_from_this(), script, result = std::move(result)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    auto it = self->scripts_.find(script);
    if (it == self->scripts_.end()) return;
    // Taken out and erased before the call, so the handler meets a table where this script has
    // already ended.
    ScriptHandlers handlers = std::move(it->second);
    self->scripts_.erase(it);
    if (!handlers.rerun_on_rebuild) self->reruns_.erase(script);  // a channel that ended
    if (handlers.owner.expired() || !handlers.on_done) return;
    ObserverScope untracked(nullptr);
    try {
      handlers.on_done(std::move(result));
    } catch (...) {
      self->report_error(nullptr, std::current_exception());
    }
  });
}

// ---- Engine: document head ----

void Engine::publish_title() {
  // The title mounted last wins, and with none left it is set to the empty string.
  emit(edit::SetTitle{titles_.empty() ? std::string() : titles_.back().second});
}

void Engine::mount_head(MNode* m) {
  const HeadData& h = m->view.data()->head();
  switch (h.kind) {
    case HeadKind::title:
      titles_.emplace_back(m, h.first);
      publish_title();
      return;
    case HeadKind::stylesheet: {
      // A new entry starts at zero users, so only the first one creates the link. Two users of one
      // address share it: the count goes to 1, then 2, back to 1 at the first unmount, and the
      // link is removed at 0.
      auto& [users, link] = stylesheets_[h.first];
      if (users++ == 0) {
        link = new_id();
        emit(edit::CreateElement{link, "link", Namespace::html});
        emit(edit::SetAttribute{link, "rel", "stylesheet"});
        emit(edit::SetAttribute{link, "href", h.first});
        emit(edit::Insert{head_node, link, no_node});
      }
      return;
    }
    case HeadKind::meta:
      m->dom = new_id();
      emit(edit::CreateElement{m->dom, "meta", Namespace::html});
      emit(edit::SetAttribute{m->dom, "name", h.first});
      emit(edit::SetAttribute{m->dom, "content", h.second});
      emit(edit::Insert{head_node, m->dom, no_node});
      return;
    case HeadKind::script: {
      m->dom = new_id();
      // No MNode records this text node; it leaves the page with its script element.
      const NodeId code = new_id();
      emit(edit::CreateElement{m->dom, "script", Namespace::html});
      emit(edit::CreateText{code, h.first});
      emit(edit::Insert{m->dom, code, no_node});
      emit(edit::Insert{head_node, m->dom, no_node});
      return;
    }
  }
}

void Engine::unmount_head(MNode* m) {
  const HeadData& h = m->view.data()->head();
  switch (h.kind) {
    case HeadKind::title: {
      auto it =
          std::find_if(titles_.begin(), titles_.end(), [&](const auto& t) { return t.first == m; });
      if (it == titles_.end()) return;
      // With titles A then B, unmounting A changes nothing on the page, while unmounting B shows A
      // again.
      const bool shown = std::next(it) == titles_.end();
      titles_.erase(it);
      if (shown) publish_title();
      return;
    }
    case HeadKind::stylesheet: {
      auto it = stylesheets_.find(h.first);
      if (it != stylesheets_.end() && --it->second.first == 0) {
        emit(edit::Remove{it->second.second});
        stylesheets_.erase(it);
      }
      return;
    }
    case HeadKind::meta:
    case HeadKind::script:
      emit(edit::Remove{m->dom});
      m->dom = no_node;
      return;
  }
}

}  // namespace tarno::reactive::detail
