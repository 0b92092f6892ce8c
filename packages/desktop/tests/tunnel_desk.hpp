#pragma once

// The service's end of the Station tunnels in a test: each connection the runtime opens gets
// the handshake, with the local service deciding on the hello (or a refusal the test asks
// for), and stays open until the test drops it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_service/service.hpp"
#include "test_service/station_link.hpp"

namespace tarno::desktop::testing {

class TunnelDesk {
 public:
  struct Decision {
    std::string kind;        // of the hello's identity claim
    std::string station_id;  // the admitted Station
    std::string outcome;     // the credential result, or the refusal's reason code
    bool admitted = false;
  };

  explicit TunnelDesk(test_service::Service& service) : service_(service) {
    thread_ = std::thread([this] { serve(); });
  }
  ~TunnelDesk() {
    stop_ = true;
    thread_.join();
  }

  // While on, every hello is refused, as for a Station its owner turned off elsewhere.
  void refuse(bool on) { refusing_ = on; }
  // Every tunnel ends without a close frame; a running Station connects again.
  void drop_all() {
    std::lock_guard lock(mutex_);
    for (auto& peer : peers_) peer->drop();
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return decisions_.size();
  }
  std::vector<Decision> decisions() {
    std::lock_guard lock(mutex_);
    return decisions_;
  }
  // The first decision from `index` on that `wanted` accepts.
  std::optional<Decision> wait_for(std::size_t index, std::function<bool(const Decision&)> wanted) {
    std::unique_lock lock(mutex_);
    std::optional<Decision> found;
    changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (std::size_t i = index; i < decisions_.size(); ++i)
        if (wanted(decisions_[i])) return found.emplace(decisions_[i]), true;
      return false;
    });
    return found;
  }

 private:
  void serve() {
    while (!stop_) {
      auto peer = service_.sockets().accept_next(std::chrono::milliseconds(100));
      if (!peer || peer->path() != test_service::kTunnelPath) continue;
      {
        std::lock_guard lock(mutex_);
        peers_.push_back(peer);
      }
      test_service::StationLink link(peer);
      test_service::StationLink::Accept options;
      options.admit = [this](const nlohmann::json& hello) { return decide(hello); };
      (void)link.accept(options);
    }
  }

  std::expected<test_service::StationAdmission, test_service::StationRefusal> decide(
      const nlohmann::json& hello) {
    std::expected<test_service::StationAdmission, test_service::StationRefusal> decided =
        std::unexpected(test_service::StationRefusal{"station_disabled", "The owner turned it off."});
    if (!refusing_) decided = service_.admit_station(hello);
    Decision seen{hello.value("identity", nlohmann::json::object()).value("kind", ""), decided ? decided->station_id : "",
                  decided ? decided->credential_result : decided.error().reason_code,
                  decided.has_value()};
    std::lock_guard lock(mutex_);
    decisions_.push_back(seen);
    changed_.notify_all();
    return decided;
  }

  test_service::Service& service_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> refusing_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<test_service::SocketPeer>> peers_;
  std::vector<Decision> decisions_;
  std::thread thread_;
};

}  // namespace tarno::desktop::testing
