#pragma once

// Reading markup a tag at a time, for the sanitiser and for markup placed as nodes: start and end
// tags with their attributes, and the character references text and values hold.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarno::reactive::detail {

struct HtmlTag {
  bool closing = false;
  std::string name;  // lower case, as are the attributes' names
  std::vector<std::pair<std::string, std::string>> attributes;  // raw values
  std::size_t end = 0;                                          // index after '>'
};

// A tag starting at s[i] == '<', or nullopt when this '<' is text.
std::optional<HtmlTag> read_tag(std::string_view s, std::size_t i);

// A character reference at s[i] == '&': its text and length, or nullopt when it is not one this
// decoder knows (browsers know some two thousand).
std::optional<std::pair<std::string, std::size_t>> read_reference(std::string_view s,
                                                                  std::size_t i);

// Text or an attribute value with its references decoded; nullopt when it holds a reference this
// decoder does not know, which could hide anything.
std::optional<std::string> decode_references(std::string_view s);

// An element that has no content and no end tag.
bool void_element(std::string_view name);

std::string lowercase(std::string_view s);

}  // namespace tarno::reactive::detail
