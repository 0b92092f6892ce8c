/*
 * Replaces and erases the held token, zeroing its bytes before release because freeing a string
 * does not clear its memory.
 */
#include "chat_runner/runner_link/unsaved_token.hpp"

#include <sodium.h>

#include <utility>

namespace tarno::chat_runner::runner_link {

void UnsavedRunnerToken::hold(std::string token) {
  clear();
  token_ = std::move(token);
}

void UnsavedRunnerToken::clear() {
  if (!token_) return;
  sodium_memzero(token_->data(), token_->size());
  token_.reset();
}

}  // namespace tarno::chat_runner::runner_link
