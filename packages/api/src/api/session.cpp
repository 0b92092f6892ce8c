/*
 * Holds the token in state shared by every copy of the handle. Signing in or out does its file
 * work before taking the lock, then changes the held token whatever the file result, which the
 * caller gets back.
 */
#include "api/session.hpp"

#include <mutex>

namespace tarno::api {

struct Session::State {
  mutable std::mutex mutex;
  SecretText token;  // empty when signed out
};

Session::Session() : state_(std::make_shared<State>()) {}

SecretText Session::token() const {
  std::lock_guard lock(state_->mutex);
  return state_->token;
}

std::expected<void, storage::StorageError> Session::sign_in(SecretText token) {
  // The file gets the text first, while the parameter still holds it; the move below takes it
  // away.
  auto stored = storage::store(token.view());
  std::lock_guard lock(state_->mutex);
  state_->token = std::move(token);
  return stored;
}

std::expected<void, storage::StorageError> Session::sign_out() {
  auto removed = storage::remove();
  std::lock_guard lock(state_->mutex);
  state_->token = SecretText();
  return removed;
}

}  // namespace tarno::api
