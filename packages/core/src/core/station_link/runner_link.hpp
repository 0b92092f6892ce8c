#pragma once

// The older runner link (protocol 1): one JSON message per WebSocket frame, no envelope and no
// signatures. Up messages carry their `type` beside their members; down messages carry `type`
// and a separate `data` payload.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::core {

// The owner's approval policy for shell commands and file writes. Both modes are open texts:
// unknown values are kept and mean "ask every time" to the policy check. An allowlist entry
// approves a command that equals it or continues with a space or tab right after it, so that
// "ls" does not approve "lsof".
struct RunnerPolicy {
  std::string shell_mode;
  std::vector<std::string> shell_allowlist;
  std::string fs_write_mode = "ask_once";

  bool operator==(const RunnerPolicy&) const = default;
};
TARNO_JSON_DECLARE(RunnerPolicy);

std::string default_fs_write_mode();

// Up messages (written by the Station).
struct RunnerHello {
  std::uint16_t protocol = 1;
  std::optional<std::string> install_token;
  std::optional<std::string> runner_token;
  std::string version;
  std::string platform;
  bool operator==(const RunnerHello&) const = default;
};
TARNO_JSON_DECLARE(RunnerHello);

struct RunnerHeartbeat {
  std::string version;
  bool operator==(const RunnerHeartbeat&) const = default;
};
TARNO_JSON_DECLARE(RunnerHeartbeat);

struct RunnerToolResult {
  Uuid id;
  bool ok = false;
  json::Value output;
  bool operator==(const RunnerToolResult&) const = default;
};
TARNO_JSON_DECLARE(RunnerToolResult);

using RunnerUpMsg = std::variant<RunnerHello, RunnerHeartbeat, RunnerToolResult>;
void write_json(json::Writer& writer, const RunnerUpMsg& message);

// Down messages (read by the Station).
struct RunnerRegistered {
  Uuid runner_id;
  std::string runner_token;
  bool operator==(const RunnerRegistered&) const = default;
};
TARNO_JSON_DECLARE(RunnerRegistered);

struct RunnerHelloOk {
  Uuid runner_id;
  bool operator==(const RunnerHelloOk&) const = default;
};
TARNO_JSON_DECLARE(RunnerHelloOk);

struct RunnerDenied {
  std::string reason;
  bool operator==(const RunnerDenied&) const = default;
};
TARNO_JSON_DECLARE(RunnerDenied);

struct RunnerToolCall {
  Uuid id;
  std::string tool;
  json::Value args;
  std::optional<Uuid> approval_id;
  bool operator==(const RunnerToolCall&) const = default;
};
TARNO_JSON_DECLARE(RunnerToolCall);

using RunnerDownMsg =
    std::variant<RunnerRegistered, RunnerHelloOk, RunnerDenied, RunnerPolicy, RunnerToolCall>;
bool read_json(json::Reader& reader, RunnerDownMsg& message);

}  // namespace tarno::core
