/*
 * Checks version text by cutting suffixes off its end until only the three numbers remain. The
 * core and both suffixes go through one dot splitter, which hands each piece to the caller's own
 * test.
 */
#include "core/skill/semantic_version.hpp"

#include <algorithm>
#include <cstddef>

namespace tarno::core {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// Calls `part` on each "."-separated piece, empty pieces included; false as soon as one fails.
template <class F>
bool each_dot_part(std::string_view value, F&& part) {
  while (true) {
    const auto dot = value.find('.');
    // Without a dot, substr(0, npos) is the whole remainder, so the last piece is tested before
    // the loop ends. "1." gives "1" and then an empty piece.
    if (!part(value.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    value.remove_prefix(dot + 1);
  }
}

bool valid_core(std::string_view core) {
  std::size_t parts = 0;
  const bool parts_ok = each_dot_part(core, [&](std::string_view part) {
    ++parts;
    // "0" passes because its size is one, "01" fails. Digits are never converted, so a long number
    // cannot overflow.
    return !part.empty() && std::all_of(part.begin(), part.end(), is_digit) &&
           (part.size() == 1 || part.front() != '0');
  });
  return parts_ok && parts == 3;
}

}  // namespace

bool valid_semantic_suffix(std::string_view value) {
  if (value.empty()) return false;
  return each_dot_part(value, [](std::string_view identifier) {
    return !identifier.empty() &&
           std::all_of(identifier.begin(), identifier.end(), is_identifier_char);
  });
}

std::expected<void, DomainError> validate_semantic_version(std::string_view value) {
  std::string_view rest = value;
  bool valid = true;
  // The build suffix must come off first, since it may itself contain "-": "1.2.3+b-7" has build
  // "b-7" and no pre-release. A second "+" stays in the suffix and fails there.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    valid = valid_semantic_suffix(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  std::string_view core = rest;
  if (const auto minus = rest.find('-'); minus != std::string_view::npos) {
    valid = valid && valid_semantic_suffix(rest.substr(minus + 1));
    core = rest.substr(0, minus);
  }
  if (!valid || !valid_core(core))
    return std::unexpected(DomainError::invalid_semantic_version(value));
  return {};
}

}  // namespace tarno::core
