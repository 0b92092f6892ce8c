#pragma once

// One contained browser for one Passage (or one readiness probe): the verified helper, the
// private folders it works in, and the daemon's control socket, which every command reaches on
// a connection of its own, authenticated by the session's secret.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "chat_runner/providers/browser_pinned_hosts.hpp"
#include "chat_runner/providers/browser_policy.hpp"
#include "chat_runner/providers/provider_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/value.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/process.hpp"

namespace tarno::chat_runner::providers {

inline constexpr std::size_t kMaxBrowserResponseBytes = 2'097'152;
inline constexpr std::chrono::seconds kDaemonStartupTimeout{8};
inline constexpr std::chrono::milliseconds kDaemonPollInterval{25};
inline constexpr std::chrono::seconds kShutdownCloseTimeout{5};

// The id's 32 lowercase hexadecimal digits, without hyphens.
template <class Tag>
std::string simple_id(const core::TypedId<Tag>& id) {
  std::string text = id.to_string();
  std::erase(text, '-');
  return text;
}

// One command's exchange on a fresh connection to "{directory}/{name}.sock": the socket must be
// the Station user's own, private, and not a symbolic link. The response line, without its feed.
boost::asio::awaitable<std::expected<std::string, ProviderError>> exchange_line(
    std::filesystem::path directory, std::string name, std::string bytes, std::size_t largest);

// Whether "{directory}/{name}.sock" is a socket (not reached through a link) that the Station's
// user owns with no group or other permission.
bool private_socket_ready(const std::filesystem::path& directory, const std::string& name);

// The machine's name resolution for the origins; the operating system's resolver by default.
// `startup_limit` is the time the boundary has to prove itself, and then its daemon to start:
// the fixed 8 seconds each outside tests (a sanitized stand-in on a loaded machine needs longer).
struct BrowserSessionHooks {
  HostResolver resolve = system_host_resolver();
  std::chrono::steady_clock::duration startup_limit = kDaemonStartupTimeout;
};

class BrowserSession {
 public:
  static boost::asio::awaitable<std::expected<std::shared_ptr<BrowserSession>, ProviderError>>
  start(BrowserPolicy policy, core::PassageId passage_id, bool probe,
        runtime::CancellationToken cancellation, BrowserSessionHooks hooks = {});

  BrowserSession(std::string session_name, std::string session_auth, std::filesystem::path root_dir,
                 std::chrono::nanoseconds command_timeout, runtime::Child helper);
  BrowserSession(const BrowserSession&) = delete;
  BrowserSession& operator=(const BrowserSession&) = delete;
  // Kills the helper when shutdown has not taken it; the folders stay.
  ~BrowserSession();

  // The response's "data" (null when absent) of one command.
  boost::asio::awaitable<std::expected<json::Value, ProviderError>> command(
      json::Value command, runtime::CancellationToken cancellation) const;
  // The browser's current page must be "about:blank" or on an approved origin.
  boost::asio::awaitable<std::expected<void, ProviderError>> verify_current_url(
      const BrowserPolicy& policy, runtime::CancellationToken cancellation) const;
  // Closes the browser, kills and reaps the helper, removes the session's files. Never fails.
  boost::asio::awaitable<void> shutdown();
  // A process descriptor of the helper (close-on-exec, the caller's to close) that becomes
  // readable when the helper ends, however it ends; none once shutdown has taken the helper.
  // It reaps nothing: whoever takes the helper out of the session does.
  std::optional<int> watch_helper();

  const std::string& session_name() const { return session_name_; }
  const std::filesystem::path& root_dir() const { return root_dir_; }
  const std::filesystem::path& control_socket_dir() const { return control_socket_dir_; }

 private:
  std::string session_name_;
  std::string session_auth_;
  std::filesystem::path root_dir_;
  std::filesystem::path control_socket_dir_;
  std::chrono::nanoseconds command_timeout_;
  std::mutex helper_mutex_;
  std::optional<runtime::Child> helper_;
};

}  // namespace tarno::chat_runner::providers
