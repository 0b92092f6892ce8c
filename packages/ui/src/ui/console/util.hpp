#pragma once

// How failed service calls and link destinations are shown.

#include <string>
#include <string_view>

namespace tarno::api {
struct ServiceCallError;
}

namespace tarno::ui::console {

// The message of a failed call: trimmed, without a leading "error running
// server function: " and without a trailing " (details: …)". The prefix
// alone gives the empty text.
std::string clean_error(std::string_view display_text);
std::string clean_error(const api::ServiceCallError& error);

// The destination when it is safe to follow, else "#". Control characters
// and white space are dropped before the scheme is read (browsers ignore
// them, so "java\tscript:" is javascript:); only http, https, mailto and
// relative URLs pass, and "//host" is not relative.
std::string sanitize_url(std::string_view destination);

}  // namespace tarno::ui::console
