#pragma once

#include <expected>
#include <utility>

#include "core/domain/domain_error.hpp"

namespace tarno::core {

// The failed result of a domain check: `return fail(DomainError::...)`.
inline std::unexpected<DomainError> fail(DomainError error) {
  return std::unexpected(std::move(error));
}

}  // namespace tarno::core
