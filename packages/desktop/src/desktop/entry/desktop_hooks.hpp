#pragma once

// How deep-link traffic of the window and of the operating system reaches the intent queue.

#include <functional>
#include <string_view>

#include "desktop/platform/navigation.hpp"
#include "desktop/platform/window.hpp"

namespace tarno::desktop::entry {

using EnqueueUrl = std::function<void(std::string_view url)>;

// Hands every "tarno:" navigation (any letter case) to `enqueue` and refuses it, whatever the
// queue decided; every other navigation may proceed.
platform::NavigationHook navigation_hook(EnqueueUrl enqueue);

// Hands each opened URL, in order and unchecked, to `enqueue`.
platform::OpenUrlsHook open_urls_hook(EnqueueUrl enqueue);

}  // namespace tarno::desktop::entry
