/*
 * Runs sodium_init through a static local's one-time initialisation; only a negative result
 * aborts.
 */
#include "core/crypto/sodium_ready.hpp"

#include <sodium.h>

#include <cstdlib>

namespace tarno::core {

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

}  // namespace tarno::core
