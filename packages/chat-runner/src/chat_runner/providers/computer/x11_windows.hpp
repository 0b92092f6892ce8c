#pragma once

// Application windows on an X11 display, the stand-in on Linux for the macOS lookup and capture:
// an application is its windows' WM_CLASS class name, a title is _NET_WM_NAME (else WM_NAME),
// and the index counts that application's mapped windows of that title front-most first. Every
// wait for the X server, the connection's setup included, is bounded by the call's deadline and
// its cancellation token. A display is reached at a local socket or a numeric (or "localhost")
// address; host names are not looked up.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "chat_runner/providers/computer/window_lookup_script.hpp"
#include "runtime/cancellation.hpp"

namespace tarno::chat_runner::providers {

inline constexpr auto kX11WaitLimit = std::chrono::seconds(10);
inline constexpr auto kX11ConnectLimit = std::chrono::seconds(3);
inline constexpr std::uint64_t kMaxCapturePixels = 33'554'432;

// Whether a display named by DISPLAY answers a connection. Under Wayland without X11 it never
// does, and the window providers report themselves unavailable.
bool x11_display_reachable(const runtime::CancellationToken& cancellation = {});
// The same asked on the blocking pool, as the window providers' probes ask it: `cancellation`
// or a cancelled await (a lost race, an aborted task) ends the attempt at once instead of at
// its limit.
boost::asio::awaitable<bool> x11_display_answers(runtime::CancellationToken cancellation);

// Finds the window, raises it (_NET_ACTIVE_WINDOW for a window manager, and the stacking order
// itself) and gives its process id (_NET_WM_PID, 0 when it sets none), position, size and id.
// Blocking: run it on the blocking pool.
std::expected<ObservedWindow, ProviderError> x11_resolve_target(
    const TargetRequest& target, const runtime::CancellationToken& cancellation);

// The window found before, looked at again by its id: still there, mapped, of the target's
// application and title. Nothing is raised. Blocking.
std::expected<ObservedWindow, ProviderError> x11_confirm_target(
    std::uint32_t window, const TargetRequest& target,
    const runtime::CancellationToken& cancellation);

// The window's pixels, encoded as an 8-bit RGB PNG: read only once the window lies wholly on
// the screen with nothing above it (waiting a moment for a raise to take effect), else
// "target window is covered or off screen". Blocking.
std::expected<std::string, ProviderError> x11_capture_png(
    std::uint32_t window, const runtime::CancellationToken& cancellation);

}  // namespace tarno::chat_runner::providers
