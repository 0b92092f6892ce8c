#pragma once

// What the web view may navigate to. The view only ever shows the app's own
// pages: a link in a model's reply must never load a foreign page next to the
// native bridge.

#include <functional>
#include <string>
#include <string_view>

namespace tarno::desktop::platform {

// Called with the target URL of every navigation or new-window request the
// view is about to perform; returns whether it may proceed.
using NavigationHook = std::function<bool(std::string_view url)>;

// The deep-link test: at least 6 bytes whose first 6 are "tarno:" in any ASCII
// letter case. Fewer bytes, or 6 bytes that end inside a UTF-8 character,
// are not a deep link.
bool is_deep_link(std::string_view url);

// A hook that hands every deep link to `on_link` and refuses it, and lets
// every other URL through to the shell's own policy.
NavigationHook deep_link_hook(std::function<void(std::string url)> on_link);

enum class NavigationVerdict {
  allow,
  refuse,
  open_in_browser,  // refuse, and open the URL in the system browser
};

struct NavigationRequest {
  std::string_view target;
  std::string_view current;  // the URL the view shows now (empty before the first load)
  bool new_window = false;
  // A link the user clicked (not a script, a redirect or a form).
  bool user_followed_link = false;
  bool start_page_load = false;  // the shell itself is loading the start page
};

// The shell's policy, after the hook agreed: the start page load and moves
// within the current document are allowed; everything else is refused, and
// an http or https link the user followed opens in the system browser.
NavigationVerdict decide_navigation(const NavigationRequest& request);

}  // namespace tarno::desktop::platform
