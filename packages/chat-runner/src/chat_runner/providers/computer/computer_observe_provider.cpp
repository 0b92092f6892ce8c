/*
 * Serves one screenshot call from argument checks to the returned PNG artifact. The probe reports
 * whether a display answers, and execute refuses a bad or unapproved call before any window is
 * touched. It then hands over to capture_window, which resolves and raises the window, reads its
 * pixels, writes them to a file named after the action id, confirms the same window and reads the
 * file back. X11 calls and the reading and writing of the capture go through
 * runtime::spawn_blocking, so they do not hold up the coroutine's own thread. Once the file has
 * been written, each return path of capture_window removes it first.
 */
#include "chat_runner/providers/computer/computer_observe_provider.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "chat_runner/providers/computer/x11_windows.hpp"
#include "runtime/blocking.hpp"

namespace tarno::chat_runner::providers {
namespace asio = boost::asio;

namespace {

// Uses the overload that reports through an error code, so a missing file or a failed removal does
// not replace the error the caller is about to return.
void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The capture as a new private file; a stale one of the same name is replaced.
bool write_capture(const std::filesystem::path& path, const std::string& png) {
  ::unlink(path.c_str());
  // O_EXCL makes the open fail if something appears at this name after the unlink, instead of
  // writing into it. The mode is set at creation, so the picture is at no moment readable by other
  // users.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t written = 0;
  // One write may take fewer bytes than asked, so the loop goes on from `written`. An interrupted
  // call is repeated; any other stop is caught by the size comparison at the end.
  while (written < png.size()) {
    const auto n = ::write(fd, png.data() + written, png.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // The close comes first in the condition so that the descriptor is released after a short write
  // too. Its result counts because some file systems report a failed write only there.
  return ::close(fd) == 0 && written == png.size();
}

}  // namespace

const ProviderDescriptor& ComputerObserveProvider::constant_descriptor() {
  // Built on the first call and kept until the program ends, so the reference descriptor() hands
  // out stays valid after a provider is gone.
  static const ProviderDescriptor descriptor{
      "macos-window-observer",
      "macOS target-window observation",
      {{"computer.screenshot", ProviderCapability::ComputerObserve,
        core::EffectExpectation::ReadOnly}},
      ExecutionBoundary::HostProcess,
      ProviderRisk::High,
  };
  return descriptor;
}

asio::awaitable<ProviderProbe> ComputerObserveProvider::probe(
    runtime::CancellationToken cancellation) const {
  // Both questions of the macOS form become one on X11: is a display reachable.
  const bool reachable = co_await x11_display_answers(std::move(cancellation));
  // One answer fills both permission entries below, so the two cannot disagree.
  const auto state = reachable ? PermissionProbeState::Granted : PermissionProbeState::Denied;
  ProviderProbe probe{.provider_id = "macos-window-observer",
                      .permissions = {{"Capture only the named application window", true, state,
                                       PermissionKind::ScreenRecording},
                                      {"Resolve and verify the exact named target window", true,
                                       state, PermissionKind::Accessibility}}};
  if (reachable) {
    probe.message = "Screen Recording and Accessibility are ready";
  } else {
    probe.availability = ProviderAvailability::Unavailable;
    probe.message = std::string(kNoX11Display);
  }
  co_return probe;
}

asio::awaitable<ProviderResult> ComputerObserveProvider::execute(
    std::string tool, json::Value arguments, ToolExecutionContext context,
    runtime::CancellationToken cancellation) const {
  // These checks run before anything reaches the display, because resolving a target also raises
  // its window on the owner's screen.
  if (tool != "computer.screenshot") co_return std::unexpected(ProviderError::UnknownTool{tool});
  if (!context.standard_egress_exact_gate)
    co_return std::unexpected(ProviderError::Unavailable{
        "screen capture requires Standard egress and an exact-action Gate"});
  // The action id is dereferenced later to name the capture file, so a call without one must stop
  // here.
  if (!context.passage_id || !context.action_id)
    co_return std::unexpected(
        ProviderError::Unavailable{"computer tools require signed Station protocol v2"});
  // Must come before exact_fields, which lets a value that is not an object pass.
  if (auto object = require_object(arguments, tool); !object)
    co_return std::unexpected(std::move(object.error()));
  if (auto exact = exact_fields(arguments, {"bundle_id", "window_title", "window_index"}, tool);
      !exact)
    co_return std::unexpected(std::move(exact.error()));
  auto target = TargetRequest::from_object(arguments, tool);
  if (!target) co_return std::unexpected(std::move(target.error()));
  // Parsing has only shown that the id is well formed; this is where it must be on the owner's
  // list.
  if (auto allowed = policy_.authorize_target(target->bundle_id); !allowed)
    co_return std::unexpected(std::move(allowed.error()));
  co_return co_await capture_window(policy_, std::move(*target), std::move(context),
                                    std::move(cancellation));
}

asio::awaitable<std::expected<ObservedWindow, ProviderError>> resolve_observation_target(
    TargetRequest target, runtime::CancellationToken cancellation) {
  // The lambda captures by reference: both parameters live in this coroutine's frame, which has to
  // last until the blocking call has returned.
  co_return co_await runtime::spawn_blocking(
      [&] { return x11_resolve_target(target, cancellation); });
}

std::string compact_id(const core::ActionId& id) {
  auto text = id.to_string();
  std::erase(text, '-');
  return text;
}

std::expected<void, ProviderError> create_capture_dir(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // create_directories reports no error for a folder that already exists, and the second test
  // refuses a path that ends up as anything but a directory.
  if (error || !std::filesystem::is_directory(path, error))
    return std::unexpected(ProviderError::Unavailable{"computer artifact storage is unavailable"});
  // Set on each call, since a folder made earlier keeps whatever mode it had and a new one starts
  // with the default mode.
  if (::chmod(path.c_str(), 0700) != 0)
    return std::unexpected(
        ProviderError::Unavailable{"computer artifact storage cannot be secured"});
  return {};
}

asio::awaitable<std::expected<std::vector<std::uint8_t>, ProviderError>> read_bounded_file(
    std::filesystem::path path, std::uint64_t max_bytes) {
  using Result = std::expected<std::vector<std::uint8_t>, ProviderError>;
  co_return co_await runtime::spawn_blocking([&]() -> Result {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
      return std::unexpected(ProviderError::Execution{"screen capture was not created"});
    // The size is signed, so zero and below are refused before the cast to unsigned could turn a
    // negative size into a huge one.
    if (info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > max_bytes)
      return std::unexpected(
          ProviderError::Execution{"screen capture exceeded its local size cap"});
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    std::vector<std::uint8_t> bytes;
    bool ok = fd >= 0;
    std::uint8_t buffer[65'536];
    while (ok) {
      const auto n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // The file may have grown since the size was read, so the cap is applied to each chunk as
      // well. With a cap of 8,388,608 and 8,388,600 bytes held, a chunk of 9 fails and one of 8
      // still fits.
      if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > max_bytes) ok = false;
      // Zero is the end of the file and leaves `ok` true; a negative result has already cleared
      // it.
      if (n <= 0) break;
      if (ok) bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (fd >= 0) ::close(fd);
    if (!ok) return std::unexpected(ProviderError::Execution{"screen capture could not be read"});
    return bytes;
  });
}

asio::awaitable<ProviderResult> capture_window(const ComputerPolicy& policy, TargetRequest target,
                                               ToolExecutionContext context,
                                               runtime::CancellationToken cancellation) {
  // Asked first so that a missing display gives the message about X11 rather than the lookup's
  // general one.
  if (!co_await runtime::spawn_blocking([] { return x11_display_reachable(); }))
    co_return std::unexpected(ProviderError::Unavailable{std::string(kNoX11Display)});
  auto first = co_await resolve_observation_target(target, cancellation);
  if (!first) co_return std::unexpected(std::move(first.error()));
  // execute has checked this already, but the function can also be called directly and
  // dereferences the id below.
  if (!context.action_id)
    co_return std::unexpected(ProviderError::Unavailable{"computer action identity is missing"});
  const auto folder = policy.storage_root / "computer-capture";
  if (auto made = create_capture_dir(folder); !made)
    co_return std::unexpected(std::move(made.error()));
  const auto id = compact_id(*context.action_id);
  const auto file = folder / (id + ".png");

  const auto window = first->window_number;
  auto png =
      co_await runtime::spawn_blocking([&] { return x11_capture_png(window, cancellation); });
  if (!png) co_return std::unexpected(std::move(png.error()));
  const bool written = co_await runtime::spawn_blocking([&] { return write_capture(file, *png); });
  if (!written) {
    remove_quietly(file);
    co_return std::unexpected(ProviderError::Execution{"target-window capture failed"});
  }

  // The second look is at the very window the first found: looking it up again by index would
  // count it as the front-most window now that it was raised, so any index above 1 would
  // find another window.
  auto second = co_await runtime::spawn_blocking(
      [&] { return x11_confirm_target(window, target, cancellation); });
  if (!second) {
    remove_quietly(file);
    const auto& error = second.error();
    // A cancellation and a timeout say nothing about the window, so they pass through unchanged.
    // Any other failure, such as the window having been closed, is reported as a change.
    if (error.kind() == ProviderErrorKind::Cancelled ||
        error == ProviderError(ProviderError::Execution{"target-window query timed out"}))
      co_return std::unexpected(error);
    co_return std::unexpected(ProviderError::Execution{"target window changed during capture"});
  }
  // X11 window ids can be used again after a window is destroyed, so the process id is compared
  // too: the same number owned by another process is a different window.
  if (second->pid != first->pid || second->window_number != first->window_number) {
    remove_quietly(file);
    co_return std::unexpected(ProviderError::Execution{"target window changed during capture"});
  }
  auto bytes = co_await read_bounded_file(file, kMaxCaptureBytes);
  // Runs before the result is looked at, so a failed read leaves no file behind either.
  co_await runtime::spawn_blocking([&] { remove_quietly(file); });
  if (!bytes) co_return std::unexpected(std::move(bytes.error()));

  nlohmann::json value = {{"captured", true},
                          {"action_id", context.action_id->to_string()},
                          {"target_bundle_id", target.bundle_id},
                          {"target_window_title", target.window_title},
                          {"target_window_index", target.window_index}};
  ProviderOutput output{json::Value(std::move(value))};
  output.artifacts.push_back({"window-" + id + ".png", "image/png", std::move(*bytes)});
  co_return output;
}

}  // namespace tarno::chat_runner::providers
