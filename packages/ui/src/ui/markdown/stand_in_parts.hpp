#pragma once

// What the stream's stand-in files share: the placeholder word, finding and adding stand-ins in
// the order of the text, and where a table's rows and a fenced code block's lines start.

#include <cmark-gfm.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "ui/markdown/stand_in.hpp"

namespace tarno::ui::markdown::stand_in_parts {

// A word the parser reads as plain text wherever it stands, alone on a line or before a space.
inline constexpr std::string_view kWord = "W";
// A fenced code block's placeholder: the word on a line of its own.
inline constexpr std::string_view kCodeLine = "W\n";

inline bool is_text(cmark_node* node, std::string_view literal) {
  if (!node || cmark_node_get_type(node) != CMARK_NODE_TEXT) return false;
  const char* s = cmark_node_get_literal(node);
  return s && std::string_view(s) == literal;
}

inline cmark_node* first_body_row(cmark_node* table) {
  cmark_node* header = cmark_node_first_child(table);
  return header ? cmark_node_next(header) : nullptr;
}

inline bool fenced(cmark_node* code) {
  int length = 0;
  int offset = 0;
  char character = 0;
  return cmark_node_get_type(code) == CMARK_NODE_CODE_BLOCK &&
         cmark_node_get_fenced(code, &length, &offset, &character) != 0;
}

// Stand-ins are kept in the order of the text.
template <class List>
auto* stand_in_at(List& stand_ins, std::size_t from) {
  const auto it = std::ranges::lower_bound(stand_ins, from, {}, &StandIn::from);
  return it != stand_ins.end() && it->from == from ? &*it : nullptr;
}

template <class List>
auto* stand_in_at(List& stand_ins, std::size_t from, StandIn::Kind kind) {
  auto* s = stand_in_at(stand_ins, from);
  return s && s->kind == kind ? s : nullptr;
}

inline void insert(std::vector<StandIn>& stand_ins, StandIn s) {
  const auto it = std::ranges::lower_bound(stand_ins, s.from, {}, &StandIn::from);
  stand_ins.insert(it, std::move(s));
}

inline StandIn make_stand_in(StandIn::Kind kind, std::size_t from, std::size_t to,
                             std::string_view text) {
  StandIn s;
  s.kind = kind;
  s.from = from;
  s.to = to;
  s.lines = line_ends_in(text.substr(from, to - from));
  return s;
}

// The region's line of a fenced code block's first line of code.
inline std::size_t first_code_line(cmark_node* code, const Places& places) {
  return places.line(code) + 1;
}

}  // namespace tarno::ui::markdown::stand_in_parts
