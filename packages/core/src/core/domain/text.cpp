/*
 * Tests a field for blankness on its trimmed view, then for length on the untrimmed bytes, so
 * padding counts toward the limit.
 */
#include "core/domain/text.hpp"

namespace tarno::core {
std::expected<void, DomainError> validate_text(std::string_view label, std::string_view value,
                                               std::size_t max_bytes) {
  if (trim_unicode_white_space(value).empty())
    return std::unexpected(DomainError::empty_field(label));
  if (value.size() > max_bytes) {
    return std::unexpected(DomainError::field_too_long(label, max_bytes));
  }
  return {};
}

}  // namespace tarno::core
