/*
 * Pulls display text and single string members out of message content whose shape varies. Each
 * access checks the JSON type first, so an unexpected shape gives an empty string or nullopt.
 */
#include "api/records/message_content.hpp"

#include "json/value_tree.hpp"

namespace tarno::api {

namespace {

// The pointer refers into the object's own tree and dies with it, so both callers copy the string
// at once.
const std::string* string_member(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

}  // namespace

std::string content_text(const json::Value& content) {
  const auto& tree = content.tree();
  if (tree.is_string()) return tree.get<std::string>();
  std::string text;
  if (tree.is_array()) {
    // Parts without a string "text" are skipped and no separator is added:
    // [{"text":"a"},{"n":1},{"text":"b"}] gives "ab".
    for (const auto& element : tree)
      if (element.is_object())
        if (const auto* part = string_member(element, "text")) text += *part;
    return text;
  }
  if (!tree.is_object()) return text;
  // A string "text" wins even when it is empty: {"text":"","output":"x"} gives "", not "x".
  if (const auto* own = string_member(tree, "text")) return *own;
  const auto output = tree.find("output");
  if (output == tree.end()) return text;
  if (output->is_string()) return output->get<std::string>();
  // An "output" of null is present and not a string, so it gives the four letters null rather than
  // empty text.
  return json::Value(*output).dump();
}

std::optional<std::string> content_string_member(const json::Value& content, std::string_view key) {
  const auto& tree = content.tree();
  if (!tree.is_object()) return std::nullopt;
  if (const auto* member = string_member(tree, key)) return *member;
  return std::nullopt;
}

}  // namespace tarno::api
