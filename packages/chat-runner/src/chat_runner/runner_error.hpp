#pragma once

// The Station runtime's general failure: a plain English sentence for the owner's status line
// and the logs. Callers that need to branch on a kind get their own error enumeration instead.

#include <expected>
#include <string>
#include <string_view>

namespace tarno::chat_runner {

struct RunnerError {
  std::string message;
  bool operator==(const RunnerError&) const = default;
};

// A refusal as the value a call returning std::expected<T, RunnerError> gives back.
inline std::unexpected<RunnerError> runner_failure(std::string_view message) {
  return std::unexpected(RunnerError{std::string(message)});
}

}  // namespace tarno::chat_runner
