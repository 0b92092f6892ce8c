#pragma once

// "computer.screenshot": a PNG of exactly one window of one application the owner approved for
// the Chamber. The window is looked up, raised and captured, then looked up again: a window that
// was replaced meanwhile is never returned. On Linux the lookup and capture go through X11.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "chat_runner/providers/computer/computer_policy.hpp"
#include "chat_runner/providers/computer/window_lookup_script.hpp"
#include "chat_runner/providers/tool_provider.hpp"

namespace tarno::chat_runner::providers {

inline constexpr std::uint64_t kMaxCaptureBytes = 8'388'608;

// The texts of the permission checks where the Station stands in for macOS with X11.
inline constexpr std::string_view kNoX11Display =
    "An X11 display is required to observe or control application windows; Wayland without "
    "X11 is not supported";

class ComputerObserveProvider : public ToolProvider {
 public:
  explicit ComputerObserveProvider(ComputerPolicy policy) : policy_(std::move(policy)) {}

  static const ProviderDescriptor& constant_descriptor();

  const ProviderDescriptor& descriptor() const override { return constant_descriptor(); }
  boost::asio::awaitable<ProviderProbe> probe(
      runtime::CancellationToken cancellation) const override;
  boost::asio::awaitable<ProviderResult> execute(
      std::string tool, json::Value arguments, ToolExecutionContext context,
      runtime::CancellationToken cancellation) const override;

 private:
  ComputerPolicy policy_;
};

// The lookup, run on the blocking pool.
boost::asio::awaitable<std::expected<ObservedWindow, ProviderError>> resolve_observation_target(
    TargetRequest target, runtime::CancellationToken cancellation);

boost::asio::awaitable<ProviderResult> capture_window(const ComputerPolicy& policy,
                                                      TargetRequest target,
                                                      ToolExecutionContext context,
                                                      runtime::CancellationToken cancellation);

// The folder and its missing parents, then mode 0700 on the folder itself.
std::expected<void, ProviderError> create_capture_dir(const std::filesystem::path& path);

// Removed on every failure by the caller; 1 byte to `max_bytes`.
boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, ProviderError>> read_bounded_file(
    std::filesystem::path path, std::uint64_t max_bytes);

// The action id as 32 lowercase hexadecimal digits.
std::string compact_id(const core::ActionId& id);

}  // namespace tarno::chat_runner::providers
