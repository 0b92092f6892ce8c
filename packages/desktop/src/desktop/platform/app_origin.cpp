/*
 * Recognises the app's own pages by a fixed scheme and host prefix, then by the character after
 * it, which must end the host.
 */
#include "desktop/platform/app_origin.hpp"

namespace tarno::desktop::platform {

bool is_app_url(std::string_view url) {
  constexpr std::string_view origin = "tarno-app://app";
  if (!url.starts_with(origin)) return false;
  const std::string_view rest = url.substr(origin.size());
  // "tarno-app://app.example/" or "tarno-app://app:1/" are other origins.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace tarno::desktop::platform
