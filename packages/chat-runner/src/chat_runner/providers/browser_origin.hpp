#pragma once

// The owner-approved origins of browser automation: exact public HTTPS origins on port 443.

#include <expected>
#include <string>
#include <string_view>

#include "chat_runner/providers/provider_error.hpp"

namespace tarno::chat_runner::providers {

// The canonical origin text ("https://example.com") of an owner's origin, or
// `InvalidConfiguration` when it is not a public exact HTTPS origin.
std::expected<std::string, providers::ProviderError> normalize_origin(std::string_view text);

}  // namespace tarno::chat_runner::providers
