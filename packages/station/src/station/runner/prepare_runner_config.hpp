#pragma once

// The desktop's preparation of a runner configuration before it starts the Station runtime:
// the owner-reviewed setup checked against the signed-in account and the rollout flags, the
// computer registered with the service when it has no registration, the gateway origin
// fetched, credentials of older versions moved into the credential store, then the assembly.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chat_runner/lib/runner_config.hpp"
#include "chat_runner/runner_error.hpp"
#include "station/config/local_config.hpp"
#include "station/runner/pairing.hpp"
#include "station/runner/runner_config.hpp"

namespace tarno::station {

// A failed service call: the service's own error (which callers frame with their sentence) or
// any other failure (passed on as it is).
struct ServiceCallError {
  bool from_service = false;
  std::string text;
};

template <class T>
using ServiceCall = boost::asio::awaitable<std::expected<T, ServiceCallError>>;

struct RegisteredRunner {
  std::string id;
  std::string name;
};

struct IssuedPairing {
  std::string pairing_id;
  std::string human_code;
  IntendedStation intended_station;
};

// The service calls the preparation makes, each with the signed-in session's token (the
// gateway call carries none). The desktop implements them over its API client.
class StationServiceCalls {
 public:
  virtual ~StationServiceCalls() = default;
  virtual ServiceCall<std::vector<RolloutFlag>> feature_flags() = 0;
  virtual ServiceCall<std::vector<RegisteredRunner>> list_runners() = 0;
  virtual ServiceCall<void> rename_runner(std::string id, std::string name) = 0;
  virtual ServiceCall<IssuedPairing> create_pairing(std::string station_name,
                                                    std::optional<std::string> expected_platform,
                                                    std::uint16_t protocol_version) = 0;
  virtual ServiceCall<void> confirm_pairing(std::string pairing_id, std::string human_code,
                                            IntendedStation intended_station) = 0;
  virtual ServiceCall<std::string> realtime_ws_url() = 0;
};

// "load Station rollout flags: {}" for the service's error.
boost::asio::awaitable<std::expected<AdvancedRollout, chat_runner::RunnerError>> advanced_rollout(
    StationServiceCalls& calls);

// The first failure ends it; changes saved on the way stay saved. `host_name` is this
// computer's host name (system_hostname()).
boost::asio::awaitable<std::expected<chat_runner::RunnerConfig, chat_runner::RunnerError>>
prepare_runner_config(LocalConfig config, StationServiceCalls& calls,
                      std::filesystem::path config_folder, std::string account_user_id,
                      std::optional<std::string> host_name);

}  // namespace tarno::station
