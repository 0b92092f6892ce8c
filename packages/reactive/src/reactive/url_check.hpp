#pragma once

// The one check for URLs placed in href and src attributes. Allowed: http,
// https and mailto, the app's own "tarno:" deep links, and relative URLs.
// Control characters and white space are removed before the scheme is read,
// as browsers ignore them: "java\tscript:" is a javascript: URL.

#include <string>
#include <string_view>

namespace tarno::reactive {

bool is_allowed_url(std::string_view url);

// `url` when allowed, else "#".
std::string safe_url(std::string_view url);

// Attribute names whose value is a URL that loads or navigates.
bool is_url_attribute(std::string_view name);

// Attribute names that would run script: "on..." handlers in any letter
// case, and "srcdoc" (a document of its own).
bool is_script_attribute(std::string_view name);

}  // namespace tarno::reactive
