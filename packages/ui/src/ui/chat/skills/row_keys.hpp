#pragma once

// Keys of the Skills pages' rows: the record's id, so that two records of
// the same instant stay apart; the list position where a record has no id.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarno::ui::chat {

inline std::string skill_row_key(std::string_view id, std::size_t position) {
  // The prefixes keep an id from meeting a position.
  return id.empty() ? "#" + std::to_string(position) : "id:" + std::string(id);
}

}  // namespace tarno::ui::chat
