#include "api/session.hpp"

#include <mutex>
#include <optional>

namespace tarno::api {

struct Session::State {
  mutable std::mutex mutex;
  std::optional<std::string> token;
};

Session::Session() : state_(std::make_shared<State>()) {}

std::string Session::token() const {
  std::lock_guard lock(state_->mutex);
  return state_->token.value_or(std::string());
}

std::expected<void, storage::StorageError> Session::sign_in(std::string token) {
  auto stored = storage::store(token);
  std::lock_guard lock(state_->mutex);
  state_->token = std::move(token);
  return stored;
}

std::expected<void, storage::StorageError> Session::sign_out() {
  auto removed = storage::remove();
  std::lock_guard lock(state_->mutex);
  state_->token.reset();
  return removed;
}

}  // namespace tarno::api
