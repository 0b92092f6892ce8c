/*
 * Translates capability names into what the runner needs: the tool names they turn on, and the
 * policy for a local model. Tool lists are made by walking a fixed table and testing each row
 * against the input, so the table sets the order and unknown names add nothing. The supported
 * names are a separate list, which must be kept in step with the table by hand.
 */
#include "station/runner/capability_tools.hpp"

#include <algorithm>
#include <array>

#include "json/white_space.hpp"
#include "station/error_chain.hpp"

namespace tarno::station {
namespace {

struct CapabilityTools {
  // A row with a single capability fills the second place with an empty string, which the lookup
  // skips.
  std::array<std::string_view, 2> capabilities;  // either turns the row on
  std::vector<std::string_view> tools;
};

// Built on the first call and kept until the program ends; C++ makes that first construction
// thread-safe.
const std::array<CapabilityTools, 7>& capability_table() {
  static const std::array<CapabilityTools, 7> table{{
      {{"filesystem.read", ""}, {"fs.read", "fs.list", "fs.glob"}},
      {{"filesystem.write", ""}, {"fs.write"}},
      {{"process.exec_sandboxed", "process.exec_host"}, {"shell.exec"}},
      {{"browser.automate", ""},
       {"browser.open", "browser.snapshot", "browser.screenshot", "browser.click",
        "browser.press", "browser.fill", "browser.close"}},
      {{"computer.observe", ""}, {"computer.screenshot"}},
      {{"computer.control", ""}, {"computer.click", "computer.press", "computer.fill"}},
      {{"model.local", ""}, {"model.local.complete"}},
  }};
  return table;
}

// Eight names for seven rows, because the sandboxed and host execution capabilities share the
// shell.exec row.
constexpr std::array<std::string_view, 8> kSupported{
    "filesystem.read",  "filesystem.write", "process.exec_sandboxed", "process.exec_host",
    "browser.automate", "computer.observe", "computer.control",       "model.local"};

}  // namespace

std::vector<std::string> tools_for_capabilities(std::span<const std::string> capabilities) {
  std::vector<std::string> tools;
  for (const auto& row : capability_table()) {
    const bool listed = std::ranges::any_of(capabilities, [&](const std::string& name) {
      return std::ranges::any_of(row.capabilities, [&](std::string_view wanted) {
        // Without the empty test, an empty name in the input would match the filler and turn on
        // nearly every row.
        return !wanted.empty() && name == wanted;
      });
    });
    // A row is added at most once, so listing both execution capabilities still gives one
    // shell.exec.
    if (listed) tools.insert(tools.end(), row.tools.begin(), row.tools.end());
  }
  return tools;
}

bool is_supported_capability(std::string_view name) {
  return std::ranges::find(kSupported, name) != kSupported.end();
}

std::expected<chat_runner::providers::LocalModelPolicy, chat_runner::RunnerError>
local_model_policy(const LocalModelConfig& model) {
  auto digest_text = json::trim_unicode_white_space(model.model_digest);
  // The prefix is seven characters long, so a 71-character digest leaves the 64 hexadecimal ones.
  // It is matched in lower case only and removed once.
  if (digest_text.size() >= 7 && digest_text.starts_with("sha256:")) digest_text.remove_prefix(7);
  const auto digest = core::ContentHash::from_hex(digest_text);
  if (!digest)
    return std::unexpected(chat_runner::RunnerError{"local model digest must be 64 hexadecimal characters"});
  auto policy = chat_runner::providers::LocalModelPolicy::ollama(
      json::trim_unicode_white_space(model.endpoint), json::trim_unicode_white_space(model.model_id),
      *digest, model.context_tokens, model.output_tokens);
  if (!policy)
    return std::unexpected(with_cause("invalid governed local model policy", policy.error().message()));
  return std::move(*policy);
}

}  // namespace tarno::station
