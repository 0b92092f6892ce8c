#pragma once

// Helpers for the file tool tests: build a tree, read a tool's JSON answer.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "chat_runner/tools/workspace.hpp"
#include "json/value.hpp"

namespace tarno::chat_runner::testing {

// Writes `content` at `path`, creating the folders above it.
void put_file(const std::filesystem::path& path, std::string_view content);

tools::Workspace workspace_of(std::initializer_list<std::filesystem::path> roots);

// The "content" of a read, or the error text.
std::string content_or_error(const std::expected<json::Value, RunnerError>& result);
// The "name" of each listed entry ("/" appended for is_dir), or the error text as one element.
std::vector<std::string> names_or_error(const std::expected<json::Value, RunnerError>& result);
// The "matches" of a glob, or the error text as one element.
std::vector<std::string> matches_or_error(const std::expected<json::Value, RunnerError>& result);
bool truncated(const json::Value& value);

}  // namespace tarno::chat_runner::testing
