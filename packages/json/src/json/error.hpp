#pragma once

#include <cstddef>
#include <string>

namespace tarno::json {

// A failure to read or write JSON. `line` is 0 when the failure has no place in a text
// (reading an already parsed value, or writing).
struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "{message} at line {line} column {column}", or the message alone without a position.
  std::string text() const;

  bool operator==(const Error&) const = default;
};

}  // namespace tarno::json
