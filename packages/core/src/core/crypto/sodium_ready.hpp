#pragma once

namespace tarno::core {

// Initialises libsodium once, from any thread. Without it there is no usable random source,
// which nothing here can do without, so a failure aborts.
void ensure_sodium();

}  // namespace tarno::core
