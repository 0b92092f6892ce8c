#pragma once

// The operating system's credential store as a map, in place of the Secret Service while the
// test holds it; `read_back` lets a test change what a read answers.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "station/credentials/native_token_store.hpp"
#include "station/credentials/secret_service.hpp"

namespace tarno::station::testing {

class MemorySecrets final : public SecretStoreStandIn {
 public:
  MemorySecrets() : override_(*this) {}

  std::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                              std::string_view account) override {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(name(service, account));
    if (found == entries_.end()) return std::nullopt;
    if (read_back) return read_back(std::string(account), found->second);
    return found->second;
  }
  std::expected<void, std::string> write(std::string_view service, std::string_view account,
                                         std::string_view value) override {
    std::lock_guard lock(mutex_);
    entries_[name(service, account)] = std::string(value);
    return {};
  }
  std::expected<void, std::string> remove(std::string_view service,
                                          std::string_view account) override {
    std::lock_guard lock(mutex_);
    entries_.erase(name(service, account));
    return {};
  }

  // An entry of the Station credentials' service, e.g. "install:{key}".
  void put(const std::string& account, std::string value) {
    std::lock_guard lock(mutex_);
    entries_[name(kCredentialService, account)] = std::move(value);
  }
  std::optional<std::string> get(const std::string& account) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(name(kCredentialService, account));
    if (found == entries_.end()) return std::nullopt;
    return found->second;
  }
  // Every Station credential whose account ends in `key`.
  std::map<std::string, std::string> of(const std::string& key) {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::string> found;
    const std::string prefix = name(kCredentialService, "");
    for (const auto& [entry, value] : entries_)
      if (entry.starts_with(prefix) && entry.ends_with(":" + key))
        found.emplace(entry.substr(prefix.size()), value);
    return found;
  }

  // What a read of (account, stored value) answers instead of the stored value.
  std::function<std::string(const std::string&, const std::string&)> read_back;

 private:
  static std::string name(std::string_view service, std::string_view account) {
    return std::string(service) + "\n" + std::string(account);
  }

  std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  SecretStoreOverride override_;
};

}  // namespace tarno::station::testing
