/*
 * Gives the pairing intent its wiping assignment and destruction, and maps each kind of intent to
 * an in-app path. Both assignments and the destructor go through wipe(), so an old code is
 * overwritten before its string is reused or freed.
 */
#include "desktop/desktop_intent/intent.hpp"

#include <sodium.h>

#include <type_traits>

namespace tarno::desktop::desktop_intent {

void wipe(std::string& secret) {
  // Growing within the capacity keeps the buffer, so the whole of it is reachable.
  secret.resize(secret.capacity());
  // Unlike a plain memset, this call is not optimised away when the buffer is not read again.
  sodium_memzero(secret.data(), secret.size());
  secret.clear();
}

PairingIntent& PairingIntent::operator=(const PairingIntent& other) {
  // Without this test, self-assignment would wipe the very code it is about to copy.
  if (this == &other) return *this;
  wipe(code);
  pairing_id = other.pairing_id;
  code = other.code;
  return *this;
}

PairingIntent& PairingIntent::operator=(PairingIntent&& other) noexcept {
  if (this == &other) return *this;
  wipe(code);
  pairing_id = other.pairing_id;
  code = std::move(other.code);
  return *this;
}

PairingIntent::~PairingIntent() { wipe(code); }

std::string route(const DesktopIntent& intent) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, PairingIntent>) {
          return "/chat/app/stations";
        } else if constexpr (std::is_same_v<T, core::StationId>) {
          return "/chat/app/stations/" + value.to_string();
        } else if constexpr (std::is_same_v<T, GateApprovalIntent>) {
          // Only the Gate's id enters the path; the Passage id and action hash stay in the intent.
          return "/chat/app/gates/" + value.gate_id.to_string();
        } else {
          return "/chat/app/passages/" + value.to_string();
        }
      },
      intent);
}

}  // namespace tarno::desktop::desktop_intent
