#pragma once

// The supervisor's failures are general errors: a fixed sentence, then the cause's own text.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "chat_runner/runner_error.hpp"

namespace tarno::station {

using chat_runner::RunnerError;

inline RunnerError with_cause(std::string_view context, std::string_view cause) {
  std::string message(context);
  message += ": ";
  message += cause;
  return RunnerError{std::move(message)};
}

inline std::unexpected<RunnerError> fail(std::string message) {
  return std::unexpected(RunnerError{std::move(message)});
}

}  // namespace tarno::station
