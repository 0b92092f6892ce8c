/*
 * Builds file trees for the file tool tests and flattens a tool's JSON answer into plain strings.
 * A failed call comes back as "error: " plus its message, so an assertion shows the reason instead
 * of reading a value that is not there.
 */
#include "workspace_files.hpp"

#include "files.hpp"
#include "json/value_tree.hpp"

namespace tarno::chat_runner::testing {

void put_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  write_file(path, content);
}

tools::Workspace workspace_of(std::initializer_list<std::filesystem::path> roots) {
  const std::vector<std::filesystem::path> list(roots);
  return tools::Workspace::open(list);
}

std::string content_or_error(const std::expected<json::Value, RunnerError>& result) {
  if (!result) return "error: " + result.error().message;
  return result->tree().at("content").get<std::string>();
}

std::vector<std::string> names_or_error(const std::expected<json::Value, RunnerError>& result) {
  if (!result) return {"error: " + result.error().message};
  std::vector<std::string> names;
  // A folder "sub" gives "sub/" and a file "a.txt" stays "a.txt"; the tool's own order is kept.
  for (const auto& entry : result->tree().at("entries"))
    names.push_back(entry.at("name").get<std::string>() +
                    (entry.at("is_dir").get<bool>() ? "/" : ""));
  return names;
}

std::vector<std::string> matches_or_error(const std::expected<json::Value, RunnerError>& result) {
  if (!result) return {"error: " + result.error().message};
  return result->tree().at("matches").get<std::vector<std::string>>();
}

// Takes the unwrapped value, so the caller must first rule out an error.
bool truncated(const json::Value& value) {
  return value.tree().at("truncated").get<bool>();
}

}  // namespace tarno::chat_runner::testing
