/*
 * Adapts two window callbacks to one enqueue function. Each URL is lent as a view for that call
 * only, so `enqueue` must copy what it keeps.
 */
#include "desktop/entry/desktop_hooks.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tarno::desktop::entry {

platform::NavigationHook navigation_hook(EnqueueUrl enqueue) {
  return platform::deep_link_hook(
      [enqueue = std::move(enqueue)](std::string url) { enqueue(url); });
}

platform::OpenUrlsHook open_urls_hook(EnqueueUrl enqueue) {
  return [enqueue = std::move(enqueue)](std::vector<std::string> urls) {
    for (const std::string& url : urls) enqueue(url);
  };
}

}  // namespace tarno::desktop::entry
