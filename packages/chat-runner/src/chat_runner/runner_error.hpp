#pragma once

// The Station runtime's general failure: a plain English sentence for the owner's status line
// and the logs. Callers that need to branch on a kind get their own error enumeration instead.

#include <string>

namespace tarno::chat_runner {

struct RunnerError {
  std::string message;
  bool operator==(const RunnerError&) const = default;
};

}  // namespace tarno::chat_runner
