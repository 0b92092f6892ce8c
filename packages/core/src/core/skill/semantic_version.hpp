#pragma once

// The semantic version grammar of pinned Skills: Semantic Versioning 2.0.0, except that numeric
// pre-release identifiers may have leading zeros.

#include <expected>
#include <string_view>

#include "core/domain/domain_error.hpp"

namespace tarno::core {

// MAJOR.MINOR.PATCH, then an optional "-" pre-release and an optional "+" build suffix. The
// build suffix starts at the first "+", the pre-release at the first "-" before it. Neither
// trimmed nor length-limited; every failure is InvalidSemanticVersion(whole text).
std::expected<void, DomainError> validate_semantic_version(std::string_view value);

// A non-empty "."-separated list of non-empty identifiers of ASCII letters, digits and "-".
bool valid_semantic_suffix(std::string_view value);

}  // namespace tarno::core
