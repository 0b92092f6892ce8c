#pragma once

// Where the app's pages live: a custom scheme of its own, distinct from the
// "tarno" scheme of deep links.

#include <string_view>

namespace tarno::desktop::platform {

inline constexpr std::string_view app_scheme = "tarno-app";
inline constexpr std::string_view app_start_url = "tarno-app://app/";

// Whether `url` is a page of the app's own origin (scheme, host, no port or
// user part). WebKit hands URLs over in canonical form.
bool is_app_url(std::string_view url);

}  // namespace tarno::desktop::platform
