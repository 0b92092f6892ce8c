#pragma once

// Looks for a secret in memory as it is given back: while a watch lives, every block freed
// through operator delete is searched for the secret's bytes before it goes, on every thread but
// the local service's (its side of a connection reads what the Station sent, secrets included).
// One watch at a time.

#include <cstddef>
#include <string>

namespace tarno::chat_runner::testing {

class FreedMemoryWatch {
 public:
  explicit FreedMemoryWatch(std::string secret);
  ~FreedMemoryWatch();
  FreedMemoryWatch(const FreedMemoryWatch&) = delete;
  FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

  // Freed blocks that held the secret so far.
  std::size_t hits() const;

 private:
  std::string secret_;
};

}  // namespace tarno::chat_runner::testing
