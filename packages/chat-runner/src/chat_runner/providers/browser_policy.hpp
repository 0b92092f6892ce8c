#pragma once

// The owner-approved configuration of browser automation for one Chamber, and the argument
// rules of the browser tools, checked before anything reaches a browser.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chat_runner/providers/browser_broker_policy.hpp"
#include "chat_runner/providers/provider_error.hpp"
#include "json/value.hpp"
#include "runtime/whatwg_url.hpp"

namespace tarno::chat_runner::providers {

inline constexpr std::size_t kMaxBrowserOrigins = 16;
inline constexpr std::size_t kMaxBrowserUrlBytes = 2048;

struct BrowserPolicy {
  std::string daemon_name = "agent-browser";
  std::string node_command = "node";
  std::filesystem::path storage_root;  // each session makes its own private folder here
  std::optional<BrowserBrokerPolicy> broker;
  std::chrono::nanoseconds command_timeout = std::chrono::seconds(30);
  std::set<std::string> allowed_origins;  // canonical "https://host" texts, 1 to 16
  bool visible_browser = true;

  // The owner's origin texts, each normalised; the first invalid one fails the whole call.
  static std::expected<BrowserPolicy, ProviderError> create(std::vector<std::string> origins);
  BrowserPolicy with_storage_root(std::filesystem::path path) &&;

  std::expected<runtime::whatwg::WhatwgUrl, ProviderError> validate_destination(std::string_view url) const;
  // Whether a page at `url` is on an approved origin (any path, query or fragment).
  bool permits(const runtime::whatwg::WhatwgUrl& url) const;

  bool operator==(const BrowserPolicy&) const = default;
};

// Checks every argument of a browser tool ("browser.close" is handled before this and is an
// unknown tool here). `screenshots_allowed` is the egress flag of the action's context.
std::expected<void, ProviderError> validate_request(const BrowserPolicy& policy,
                                                    std::string_view tool,
                                                    const json::Value& arguments,
                                                    bool screenshots_allowed);

// The keys "browser.press" may send.
bool allowed_browser_key(std::string_view key);

// Argument checks; `tool` only fills messages.
std::expected<void, ProviderError> exact_fields(const json::Value& arguments, std::string_view tool,
                                                std::initializer_list<std::string_view> allowed);
std::expected<std::string, ProviderError> required_string(const json::Value& arguments,
                                                          std::string_view tool);
std::expected<std::string, ProviderError> bounded_text_allow_empty(const json::Value& arguments,
                                                                   std::string_view tool,
                                                                   std::string_view key,
                                                                   std::size_t max_bytes);
std::expected<std::string, ProviderError> bounded_text(const json::Value& arguments,
                                                       std::string_view tool, std::string_view key,
                                                       std::size_t max_bytes);
// "depth": 12 when absent.
std::expected<std::uint64_t, ProviderError> optional_u64(const json::Value& arguments,
                                                         std::string_view tool);
std::expected<bool, ProviderError> optional_bool(const json::Value& arguments,
                                                 std::string_view tool, std::string_view key,
                                                 bool fallback);

}  // namespace tarno::chat_runner::providers
