#pragma once

// A runner token the service issued that the credential store has not taken yet. The tunnel
// keeps it for the rest of its run, presents it on every later attempt and stores it again at
// the start of each one, so a failing store never costs the Station its registration. Wiped
// when replaced or released.

#include <optional>
#include <string>

namespace tarno::chat_runner::runner_link {

class UnsavedRunnerToken {
 public:
  UnsavedRunnerToken() = default;
  UnsavedRunnerToken(const UnsavedRunnerToken&) = delete;
  UnsavedRunnerToken& operator=(const UnsavedRunnerToken&) = delete;
  ~UnsavedRunnerToken() { clear(); }

  void hold(std::string token);
  bool held() const { return token_.has_value(); }
  // Only while held.
  const std::string& value() const { return *token_; }
  void clear();

 private:
  std::optional<std::string> token_;
};

}  // namespace tarno::chat_runner::runner_link
