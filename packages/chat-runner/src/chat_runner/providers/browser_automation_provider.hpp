#pragma once

// The browser tools of a Chamber that allows browser automation. Each Passage gets at most one
// contained browser session, started by its first browser tool and kept until "browser.close".
// Every request is held to the Chamber's browser policy: arguments before anything is sent, the
// page's current URL after every tool that can move it and before every capture. The readiness
// probe costs a whole session start, so its answer is kept for 60 seconds.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "chat_runner/providers/browser_policy.hpp"
#include "chat_runner/providers/browser_session.hpp"
#include "chat_runner/providers/tool_provider.hpp"
#include "files/unique_fd.hpp"
#include "runtime/semaphore.hpp"

namespace tarno::chat_runner::providers {

inline constexpr std::size_t kMaxScreenshotBytes = 5'242'880;
inline constexpr std::chrono::seconds kBrowserProbeCacheAge{60};
inline constexpr std::string_view kBrowserProviderId = "isolated-browser-automation";

// The bytes of the regular file `name` of 1 to `largest` bytes directly in `folder`; a link
// (at the name or as the folder itself) is never followed. Blocking.
std::expected<std::vector<std::uint8_t>, ProviderError> read_bounded_file(
    const std::filesystem::path& folder, const std::string& name, std::size_t largest);

class BrowserAutomationProvider : public ToolProvider {
 public:
  // The monotonic clock the probe cache ages by; replaceable so tests need not wait a minute.
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  // "browser timeout and private storage root are required", "browser origin is not canonical",
  // or the error of an origin that does not normalise.
  static std::expected<std::shared_ptr<BrowserAutomationProvider>, ProviderError> create(
      BrowserPolicy policy, BrowserSessionHooks hooks = {},
      Now now = [] { return std::chrono::steady_clock::now(); });

  static const ProviderDescriptor& constant_descriptor();

  const ProviderDescriptor& descriptor() const override { return constant_descriptor(); }
  boost::asio::awaitable<ProviderProbe> probe(
      runtime::CancellationToken cancellation) const override;
  boost::asio::awaitable<ProviderResult> execute(
      std::string tool, json::Value arguments, ToolExecutionContext context,
      runtime::CancellationToken cancellation) const override;

  // Shuts the Passage's session down, when it has one. Never fails.
  boost::asio::awaitable<void> close_passage(core::PassageId passage_id) const;

  const BrowserPolicy& policy() const { return policy_; }

  BrowserAutomationProvider(BrowserPolicy policy, BrowserSessionHooks hooks, Now now)
      : policy_(std::move(policy)), hooks_(std::move(hooks)), now_(std::move(now)) {}

 private:
  // One Passage's session: started once, by whoever takes the lock first with the cell empty.
  struct SessionCell {
    runtime::AsyncLock start_lock;
    std::shared_ptr<BrowserSession> session;  // guarded by start_lock
  };

  // The cells of all Passages; shared with the tasks that watch each session's helper.
  struct Sessions {
    std::mutex mutex;
    std::map<core::PassageId, std::shared_ptr<SessionCell>> cells;
  };

  boost::asio::awaitable<std::expected<std::shared_ptr<BrowserSession>, ProviderError>> session(
      const core::PassageId& passage_id, runtime::CancellationToken cancellation) const;
  boost::asio::awaitable<ProviderProbe> healthy_probe(
      runtime::CancellationToken cancellation) const;
  // Waits for the helper of a Passage's session to end (`helper_exit`, a process descriptor);
  // a session still registered then is dropped and shut down, which reaps the helper.
  static boost::asio::awaitable<void> forget_when_ended(files::UniqueFd helper_exit,
                                                        std::weak_ptr<Sessions> sessions,
                                                        core::PassageId passage_id,
                                                        std::weak_ptr<BrowserSession> watched);

  BrowserPolicy policy_;
  BrowserSessionHooks hooks_;
  Now now_;
  std::shared_ptr<Sessions> sessions_ = std::make_shared<Sessions>();
  mutable std::mutex probe_mutex_;
  mutable std::optional<std::pair<std::chrono::steady_clock::time_point, ProviderProbe>>
      probe_cache_;
};

}  // namespace tarno::chat_runner::providers
