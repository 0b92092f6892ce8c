#pragma once

// Finding the Station page's controls in the in-memory DOM by what the owner reads.

#include <string>
#include <string_view>
#include <vector>

#include "api/records/organisation.hpp"
#include "reactive/test_app.hpp"
#include "reactive/test_dom.hpp"

namespace tarno::desktop::station_page::testing {

using reactive::DomNode;

// A member with the fields the Station page reads.
inline api::MemberView member(std::string user_id, std::string email = "", bool activated = true) {
  api::MemberView view;
  view.user_id = std::move(user_id);
  view.email = std::move(email);
  view.role = "member";
  view.activated = activated;
  return view;
}

// The option card (label or div) whose strong title is `title`.
inline const DomNode* option(const DomNode& root, std::string_view title) {
  for (const auto* strong : reactive::find_all_by_tag(root, "strong"))
    if (strong->text_content() == title && strong->parent && strong->parent->parent) {
      const auto* card = strong->parent->parent;
      if (card->tag == "label" || card->has_class("station-choice")) return card;
    }
  return nullptr;
}

// The option's input.
inline const DomNode* option_input(const DomNode& root, std::string_view title) {
  const auto* card = option(root, title);
  if (!card) return nullptr;
  const auto inputs = reactive::find_all_by_tag(*card, "input");
  return inputs.empty() ? nullptr : inputs.front();
}

// The control inside the field label whose span reads `label`.
inline const DomNode* field(const DomNode& root, std::string_view label) {
  for (const auto* span : reactive::find_all_by_tag(root, "span")) {
    if (span->text_content() != label || !span->parent || span->parent->tag != "label") continue;
    for (const auto* child : span->parent->children)
      if (child->tag == "input" || child->tag == "textarea") return child;
  }
  return nullptr;
}

inline std::vector<std::string> texts_of(const std::vector<const DomNode*>& nodes) {
  std::vector<std::string> texts;
  for (const auto* n : nodes) texts.push_back(n->text_content());
  return texts;
}

// The review's facts as (term, value) in order.
inline std::vector<std::pair<std::string, std::string>> review_facts(const DomNode& root) {
  std::vector<std::pair<std::string, std::string>> facts;
  for (const auto* dt : reactive::find_all_by_tag(root, "dt")) {
    const auto* dd = dt->parent->children.back();
    facts.emplace_back(dt->text_content(), dd->text_content());
  }
  return facts;
}

inline std::string fact(const DomNode& root, std::string_view term) {
  for (const auto& [t, v] : review_facts(root))
    if (t == term) return v;
  return "<absent>";
}

}  // namespace tarno::desktop::station_page::testing
