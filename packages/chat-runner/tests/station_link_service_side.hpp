#pragma once

// The service's side of whole-Station tunnel tests: a Station whose Chamber reads files and
// runs "sleep" on the host, running the real request handling behind the tunnel, and the
// service's helpers to accept it, configure it and ask it for signed actions.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "station_link_harness.hpp"
#include "test_service/station_actions.hpp"

namespace tarno::chat_runner::testing {

namespace ts = test_service;

inline std::string message_type(const nlohmann::json& frame) {
  if (!frame.is_object() || !frame.contains("message")) return {};
  return frame["message"].value("type", "");
}

// The service's record of the Station's Chamber.
inline ts::ChamberRecord chamber_record(std::string state = "active") {
  ts::ChamberRecord chamber;
  chamber.id = chamber_id().to_string();
  chamber.station_id = station_id().to_string();
  chamber.state = std::move(state);
  chamber.capabilities = {"filesystem.read", "process.exec_host", "network.egress"};
  return chamber;
}

inline nlohmann::json owner_policy() {
  return ts::runner_policy("allowlist", "auto", {"sleep"});
}

struct WholeStation : TunnelFixture {
  using TunnelFixture::TunnelFixture;
  RunnerConfig whole_config() const {
    auto out = config();
    out.station_v2->chambers.front().allowed_tools = {"fs.read", "shell.exec"};
    return out;
  }
  std::shared_ptr<policy::PolicyMirror> whole_policy() const {
    const std::vector<std::filesystem::path> roots = {root.path()};
    return std::make_shared<policy::PolicyMirror>(
        roots, std::vector<std::string>{"fs.read", "shell.exec"});
  }
};

// One accepted connection as the service holds it: the link and the hello it was shown.
struct Connection {
  test_service::StationLink link;
  nlohmann::json hello;
};

inline std::optional<Connection> accept_station(TunnelFixture& fixture, std::uint64_t generation,
                                                std::chrono::milliseconds wait = 10s) {
  auto peer = fixture.service->sockets().accept_next(wait);
  if (!peer) return std::nullopt;
  Connection out{test_service::StationLink(std::move(peer)), {}};
  test_service::StationLink::Accept accept;
  accept.station_id = station_id().to_string();
  accept.generation = generation;
  auto seen = out.link.accept(accept);
  if (!seen) {
    ADD_FAILURE() << seen.error();
    return std::nullopt;
  }
  out.hello = seen->hello;
  return out;
}

inline ts::SignedAction read_action(std::string path) {
  ts::ActionRequest request;
  request.station_id = station_id().to_string();
  request.chamber_id = chamber_id().to_string();
  request.arguments = {{"path", std::move(path)}};
  return ts::sign_action(request);
}

inline ts::SignedAction sleep_action(std::string seconds) {
  ts::ActionRequest request;
  request.station_id = station_id().to_string();
  request.chamber_id = chamber_id().to_string();
  request.tool = "shell.exec";
  request.capabilities = {"process.exec_host", "network.egress"};
  request.may_mutate = true;
  request.arguments = {{"command", "sleep " + seconds}};
  return ts::sign_action(request);
}

// The final answer to a delivered action: its "action_result" or "action_denied" frame.
inline std::optional<nlohmann::json> final_answer(Connection& connection,
                                                  std::chrono::milliseconds wait = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto frame = connection.link.next(left);
    if (!frame) return std::nullopt;
    const auto type = message_type(*frame);
    if (type == "action_result" || type == "action_denied") return frame;
  }
}

// Delivers the action and checks its signed result; the result's body, or a test failure.
inline nlohmann::json run_action(Connection& connection, const ts::SignedAction& action) {
  connection.link.send("action", action.data);
  const auto answer = final_answer(connection);
  if (!answer) {
    ADD_FAILURE() << "no answer to " << action.action_id();
    return {};
  }
  if (message_type(*answer) != "action_result") {
    ADD_FAILURE() << "not a result: " << answer->dump();
    return {};
  }
  const auto& data = (*answer)["message"]["data"];
  const auto verified = ts::verify_result(data, connection.hello, action);
  if (!verified) ADD_FAILURE() << verified.error();
  return data["result"];
}

// The reason of an "action_denied" answer; empty for anything else.
inline std::string denial(Connection& connection, const ts::SignedAction& action) {
  connection.link.send("action", action.data);
  const auto answer = final_answer(connection);
  if (!answer || message_type(*answer) != "action_denied") return {};
  return (*answer)["message"]["data"].value("reason_code", "");
}

// The applied revision the Station reports, asked with a ping.
inline std::optional<std::uint64_t> reported_revision(Connection& connection) {
  connection.link.send("ping", {{"ping_id", ts::new_uuid()}, {"sent_at_ms", 1}});
  const auto beat = connection.link.next_of("heartbeat", 10s);
  if (!beat) return std::nullopt;
  return (*beat)["message"]["data"]["config_revision"].get<std::uint64_t>();
}

// Sends the configuration and waits for its acknowledgement; the acknowledged revision.
// `patience` covers whatever the Station still has to read before it.
inline std::optional<std::uint64_t> configure(Connection& connection, std::string_view type,
                                              const nlohmann::json& data,
                                              std::chrono::seconds patience = 10s) {
  connection.link.send(type, data);
  const auto applied = connection.link.next_of("config_applied", patience);
  if (!applied) return std::nullopt;
  EXPECT_EQ((*applied)["message"]["data"]["station_id"], station_id().to_string());
  return (*applied)["message"]["data"]["config_revision"].get<std::uint64_t>();
}

}  // namespace tarno::chat_runner::testing
