/*
 * Follows a JSON pointer through a value tree one token at a time and returns the address of the
 * node it reaches. Each token is unescaped, then used as a key in an object or as an index in an
 * array. The result points into the caller's tree, so it lives no longer than that node.
 */
#include "json/pointer.hpp"

#include <charconv>
#include <nlohmann/json.hpp>
#include <string>

namespace tarno::json {

namespace {

// Undoes "~1" then "~0"; false for any other use of "~".
bool unescape(std::string_view token, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '~') {
      out.push_back(token[i]);
      continue;
    }
    // A "~" at the end has no character to complete it.
    if (i + 1 == token.size()) return false;
    const char next = token[++i];
    if (next == '0')
      out.push_back('~');
    else if (next == '1')
      out.push_back('/');
    else
      return false;
  }
  return true;
}

// "0" or a decimal without a leading zero; "-" and anything else name no element.
bool array_index(std::string_view token, std::size_t& index) {
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
  // Refuses a token with characters left over, such as "1x", and a number too large for size_t.
  return ec == std::errc{} && end == token.data() + token.size();
}

}  // namespace

const nlohmann::json* find_pointer(const nlohmann::json& tree, std::string_view pointer) {
  const nlohmann::json* at = &tree;
  if (pointer.empty()) return at;
  if (pointer.front() != '/') return nullptr;
  std::string token;
  while (!pointer.empty()) {
    // The rest starts with a slash on each round. "/a/1" gives token "a" and leaves "/1"; "/"
    // alone gives an empty token, which can name an empty key.
    pointer.remove_prefix(1);
    const auto slash = pointer.find('/');
    const auto raw = pointer.substr(0, slash);
    pointer = slash == std::string_view::npos ? std::string_view{} : pointer.substr(slash);
    if (!unescape(raw, token)) return nullptr;
    if (at->is_object()) {
      const auto found = at->find(token);
      if (found == at->end()) return nullptr;
      at = &*found;
    } else if (at->is_array()) {
      std::size_t index = 0;
      if (!array_index(token, index) || index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
  }
  return at;
}

}  // namespace tarno::json
