#pragma once

// One knowledge document in the Task panel's Source picker: a checkbox that
// adds or removes its id from the Task's Sources. Never disabled.

#include <string>
#include <vector>

#include "api/records/conversation.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"

namespace tarno::ui::chat {

struct SourceRowProps {
  api::ChatDocView document;
  reactive::Signal<std::vector<std::string>> selected_sources;
  bool operator==(const SourceRowProps&) const = default;
};

reactive::Node source_row(reactive::Scope& cx, const SourceRowProps& p);
// Keyed by the document id.
inline reactive::Node SourceRow(SourceRowProps props) {
  auto key = props.document.id;
  return reactive::component(source_row, std::move(props), std::move(key));
}

}  // namespace tarno::ui::chat
