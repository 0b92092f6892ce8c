#include "desktop/platform/navigation.hpp"

#include <cctype>
#include <utility>

#include "desktop/platform/app_origin.hpp"

namespace tarno::desktop::platform {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(prefix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

bool is_web_url(std::string_view url) {
  return starts_with_ignoring_case(url, "http://") || starts_with_ignoring_case(url, "https://");
}

std::string_view without_fragment(std::string_view url) {
  return url.substr(0, url.find('#'));
}

}  // namespace

bool is_deep_link(std::string_view url) {
  if (url.size() < 6) return false;
  // Byte 6 must start a character (or be the end): not a UTF-8 continuation.
  if (url.size() > 6 && (static_cast<unsigned char>(url[6]) & 0xC0) == 0x80) return false;
  return starts_with_ignoring_case(url, "tarno:");
}

NavigationHook deep_link_hook(std::function<void(std::string url)> on_link) {
  return [on_link = std::move(on_link)](std::string_view url) {
    if (!is_deep_link(url)) return true;
    if (on_link) on_link(std::string(url));
    return false;
  };
}

NavigationVerdict decide_navigation(const NavigationRequest& r) {
  const bool web = is_web_url(r.target);
  if (r.new_window) {
    return web && r.user_followed_link ? NavigationVerdict::open_in_browser
                                       : NavigationVerdict::refuse;
  }
  if (r.start_page_load && r.target == app_start_url) return NavigationVerdict::allow;
  // Following an anchor inside the page keeps the document.
  if (!r.current.empty() && is_app_url(r.target) && r.target.find('#') != std::string_view::npos &&
      without_fragment(r.target) == without_fragment(r.current)) {
    return NavigationVerdict::allow;
  }
  // Only a link the user followed opens the browser; a page cannot open it
  // on its own (scripted redirects, frames).
  if (web && r.user_followed_link) return NavigationVerdict::open_in_browser;
  return NavigationVerdict::refuse;
}

}  // namespace tarno::desktop::platform
