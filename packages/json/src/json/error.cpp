/*
 * Renders an error as text, with its position when it has one.
 */
#include "json/error.hpp"

namespace tarno::json {

std::string Error::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace tarno::json
