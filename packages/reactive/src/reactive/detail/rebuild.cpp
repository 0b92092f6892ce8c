// Rebuilding a page that lost its document (the web process died, the page
// reloaded): the mounted tree is sent again under the same node ids, and the
// scripts that set the page up run again.

#include <algorithm>
#include <unordered_set>

#include "reactive/detail/engine.hpp"

namespace tarno::reactive::detail {

void Engine::rebuild_page() {
  if (shut_down_) return;
  // Edits made since the last frame (scripts started, values sent) follow
  // the rebuilt document.
  std::vector<Edit> unsent;
  unsent.swap(edits_);

  publish_title();
  std::vector<NodeId> head_items;
  for (const auto& [href, entry] : stylesheets_) {
    const NodeId link = entry.second;
    emit(edit::CreateElement{link, "link", Namespace::html});
    emit(edit::SetAttribute{link, "rel", "stylesheet"});
    emit(edit::SetAttribute{link, "href", href});
    head_items.push_back(link);
  }
  if (root_) {
    for (const auto& c : root_->children) rebuild_node(*c, body_node, head_items);
  }
  // The head keeps its mount order, which is the order of the ids.
  std::sort(head_items.begin(), head_items.end());
  for (NodeId id : head_items) emit(edit::Insert{head_node, id, no_node});

  rerun_scripts(unsent);
  edits_.insert(edits_.end(), std::make_move_iterator(unsent.begin()),
                std::make_move_iterator(unsent.end()));
  commit();
}

void Engine::rebuild_node(const MNode& m, NodeId parent_dom, std::vector<NodeId>& head_items) {
  switch (m.kind) {
    case MNode::Kind::empty:
      return;
    case MNode::Kind::text:
      emit(edit::CreateText{m.dom, std::string(m.view.data()->text())});
      emit(edit::Insert{parent_dom, m.dom, no_node});
      return;
    case MNode::Kind::element: {
      const ElementData& el = m.view.data()->element();
      const Namespace own = m.child_ns == Namespace::svg || el.tag == "foreignObject" ||
                                    (el.ns && *el.ns == Namespace::svg)
                                ? Namespace::svg
                                : Namespace::html;
      emit(edit::CreateElement{m.dom, el.tag, own});
      for (const auto& [name, value] : el.attributes) emit(edit::SetAttribute{m.dom, name, value});
      for (const auto& l : el.listeners) emit(edit::Listen{m.dom, l.type, l.policy});
      if (el.inner_html) {
        emit(edit::SetInnerHtml{m.dom, *el.inner_html});
      } else {
        for (const auto& c : m.children) rebuild_node(*c, m.dom, head_items);
      }
      // After the children, so a <select> finds its options.
      for (const auto& [name, value] : el.properties) emit(edit::SetProperty{m.dom, name, value});
      emit(edit::Insert{parent_dom, m.dom, no_node});
      return;
    }
    case MNode::Kind::suspense:
      if (m.suspense->parking != no_node)
        emit(edit::CreateElement{m.suspense->parking, "div", Namespace::html});
      if (m.suspense->showing_fallback) {
        for (const auto& c : m.children) rebuild_node(*c, m.suspense->parking, head_items);
        if (m.suspense->fallback) rebuild_node(*m.suspense->fallback, parent_dom, head_items);
        return;
      }
      [[fallthrough]];
    case MNode::Kind::fragment:
    case MNode::Kind::component:
    case MNode::Kind::root:
      for (const auto& c : m.children) rebuild_node(*c, parent_dom, head_items);
      return;
    case MNode::Kind::head: {
      const HeadData& h = m.view.data()->head();
      if (h.kind == HeadKind::meta) {
        emit(edit::CreateElement{m.dom, "meta", Namespace::html});
        emit(edit::SetAttribute{m.dom, "name", h.first});
        emit(edit::SetAttribute{m.dom, "content", h.second});
        head_items.push_back(m.dom);
      } else if (h.kind == HeadKind::script) {
        // The script's text node took the next id when it was mounted.
        emit(edit::CreateElement{m.dom, "script", Namespace::html});
        emit(edit::CreateText{m.dom + 1, h.first});
        emit(edit::Insert{m.dom, m.dom + 1, no_node});
        head_items.push_back(m.dom);
      }
      return;
    }
  }
}

void Engine::rerun_scripts(const std::vector<Edit>& unsent) {
  std::unordered_set<ScriptId> not_started;
  for (const Edit& e : unsent) {
    if (const auto* eval = std::get_if<edit::EvalScript>(&e)) not_started.insert(eval->id);
  }
  std::vector<ScriptId> lost;
  for (const auto& [id, handlers] : scripts_) {
    if (!reruns_.contains(id) && !not_started.contains(id)) lost.push_back(id);
  }
  // A one-off script died with the page: its caller learns so.
  for (ScriptId id : lost)
    script_done(id, std::unexpected(ScriptError{"the page was reloaded before the script ended"}));

  std::vector<ScriptId> again;
  for (auto it = reruns_.begin(); it != reruns_.end();) {
    if (it->second.owner.expired()) {
      // Its owner is gone: the new page never runs it, so nothing is left to end.
      scripts_.erase(it->first);
      it = reruns_.erase(it);
      continue;
    }
    if (!not_started.contains(it->first)) again.push_back(it->first);
    ++it;
  }
  std::sort(again.begin(), again.end());  // in the order they first ran
  for (ScriptId id : again) emit(edit::EvalScript{id, reruns_[id].script, reruns_[id].arg});
}

}  // namespace tarno::reactive::detail
