#pragma once

// The in-memory half of transforming an output: every non-empty text replaced by a new token
// recorded in the token map. The capsule runs it under its lock and then writes the file.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "chat_runner/local_data/capsule_file.hpp"
#include "chat_runner/runner_error.hpp"
#include "core/domain/data_egress.hpp"
#include "core/domain/identifiers.hpp"
#include "json/value.hpp"

namespace tarno::chat_runner::local_data {

struct TokenizedOutput {
  json::Value output;                              // the texts replaced by tokens
  std::map<std::string, std::uint64_t> counts;     // category name to count
  std::size_t tokens_made = 0;
  std::vector<std::string> tokens;                 // the tokens made, as added to the map
};

// "local_first" gives every text the category "local_content"; "protected" the smallest name
// among the detectors that match it (or "protected_text"), counting the other names beside it.
// At most 512 tokens and 262,144 bytes per value; on failure the tokens made stay in `file`.
std::expected<TokenizedOutput, RunnerError> tokenize_output(CapsuleFile& file,
                                                            const core::PassageId& passage_id,
                                                            const core::ActionId& action_id,
                                                            core::DataEgressMode mode,
                                                            const json::Value& output,
                                                            std::int64_t now_ms);

}  // namespace tarno::chat_runner::local_data
