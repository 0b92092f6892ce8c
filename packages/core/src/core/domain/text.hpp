#pragma once

// Bounded text fields and the Unicode White_Space trim they share.

#include <cstddef>
#include <expected>
#include <string_view>

#include "core/domain/domain_error.hpp"
#include "json/white_space.hpp"

namespace tarno::core {

using json::trim_unicode_white_space;

// Succeeds when `value` is not blank and is at most `max_bytes` UTF-8 bytes long, surrounding
// white space included. A blank value fails as EmptyField whatever its length; a long one as
// FieldTooLong.
std::expected<void, DomainError> validate_text(std::string_view label, std::string_view value,
                                               std::size_t max_bytes);

}  // namespace tarno::core
