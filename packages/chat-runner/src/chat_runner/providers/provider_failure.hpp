/*
 * Wraps a message in one of three ProviderError kinds as std::unexpected, so that a step can
 * return it directly whatever value type its std::expected has.
 */
#pragma once

// The failed results the providers' steps return most.

#include <expected>
#include <string>
#include <utility>

#include "chat_runner/providers/provider_error.hpp"

namespace tarno::chat_runner::providers {

inline std::unexpected<ProviderError> unavailable(std::string message) {
  return std::unexpected(ProviderError(ProviderError::Unavailable{std::move(message)}));
}

inline std::unexpected<ProviderError> execution(std::string message) {
  return std::unexpected(ProviderError(ProviderError::Execution{std::move(message)}));
}

// For bad call arguments; a bad provider setup is a different kind, InvalidConfiguration.
inline std::unexpected<ProviderError> invalid(std::string message) {
  return std::unexpected(ProviderError(ProviderError::InvalidArguments{std::move(message)}));
}

}  // namespace tarno::chat_runner::providers
