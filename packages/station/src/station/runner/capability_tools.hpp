#pragma once

// The capabilities a desktop Station supports and the tools each one turns on, and the
// provider policy of a Chamber's governed local model.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chat_runner/providers/local_model_policy.hpp"
#include "chat_runner/runner_error.hpp"
#include "station/config/local_config.hpp"

namespace tarno::station {

// In the fixed order of the capability table, each tool once, whatever the input's order.
std::vector<std::string> tools_for_capabilities(std::span<const std::string> capabilities);

// Exactly the eight capabilities a desktop Station can run (case-sensitive, untrimmed).
bool is_supported_capability(std::string_view name);

// "local model digest must be 64 hexadecimal characters" (an optional "sha256:" prefix) or
// "invalid governed local model policy: {}".
std::expected<chat_runner::providers::LocalModelPolicy, chat_runner::RunnerError>
local_model_policy(const LocalModelConfig& model);

}  // namespace tarno::station
