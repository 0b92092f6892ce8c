#pragma once

// Bounded text fields and the Unicode White_Space trim they share.

#include <cstddef>
#include <expected>
#include <string_view>

#include "core/domain/domain_error.hpp"

namespace tarno::core {

// `text` without the characters of the Unicode White_Space property at either end. Unlike
// isspace this covers U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
// and U+3000, and leaves U+200B and U+FEFF alone, as they are not White_Space. Bytes that are
// not UTF-8 stop the trim.
std::string_view trim_unicode_white_space(std::string_view text);

// Succeeds when `value` is not blank and is at most `max_bytes` UTF-8 bytes long, surrounding
// white space included. A blank value fails as EmptyField whatever its length; a long one as
// FieldTooLong.
std::expected<void, DomainError> validate_text(std::string_view label, std::string_view value,
                                               std::size_t max_bytes);

}  // namespace tarno::core
