#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "api/endpoints.hpp"
#include "api/secret_text.hpp"
#include "api/token_storage.hpp"

namespace tarno::api {

// The signed-in session: the token, shared by every copy of the handle and wiped from memory
// when replaced, and one method per session endpoint. A method reads the token once when it
// starts and calls the endpoint with it as the first parameter; a signed-out session sends the
// empty text. Thread-safe.
//
//   session.chat_list_stations([&dispatcher](CallResult<std::vector<StationView>> r) {
//     dispatcher.post([r = std::move(r)]() mutable { /* on the UI thread */ });
//   });
class Session {
 public:
  Session();

  // The token, or the empty text when signed out.
  SecretText token() const;
  // Changes whenever the token changes: key what must be mounted afresh for a new session.
  std::string remount_key() const { return std::string(token().view()); }

  // Stores the token in the token file, then holds it. The session is signed in even when the
  // file could not be written; the error says the token will not survive a restart.
  std::expected<void, storage::StorageError> sign_in(SecretText token);
  // Deletes the token file, then forgets the token. The session is signed out even when the
  // deletion failed; the error says the token is still on disk.
  std::expected<void, storage::StorageError> sign_out();

#define TARNO_API_SESSION_METHOD(name, ...)                   \
  template <class... Args>                                    \
  void name(Args&&... args) const {                           \
    ::tarno::api::name(token(), std::forward<Args>(args)...); \
  }
  TARNO_API_SESSION_ENDPOINTS(TARNO_API_SESSION_METHOD)
#undef TARNO_API_SESSION_METHOD

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tarno::api
