/*
 * Turns calls into JSON frames on a peer connection, and frames that arrive into typed values.
 * Frames that come in are read flat, with their members beside "type", while those going out pass
 * through down(), which nests the members under "data". Each reading call takes the next frame
 * from the peer and never puts one back, so a test must make its calls in the order the other side
 * sends.
 */
#include "test_service/runner_link.hpp"

#include <nlohmann/json.hpp>

namespace tarno::test_service {
namespace {

using Json = nlohmann::json;

// An absent member makes at() throw, and so does a value that is neither null nor text; only an
// explicit null gives none. hello() catches the throw and reports an unreadable hello.
std::optional<std::string> nullable_text(const Json& object, const char* key) {
  const auto& value = object.at(key);
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

std::string down(const char* type, Json data) {
  return Json{{"type", type}, {"data", std::move(data)}}.dump();
}

}  // namespace

std::expected<RunnerHelloSeen, std::string> RunnerLink::hello(std::chrono::milliseconds wait) {
  const auto frame = peer_->next_frame(wait);
  if (!frame) return std::unexpected(std::string("no hello arrived"));
  try {
    const auto object = Json::parse(*frame);
    // Even a heartbeat fails here: unlike tool_result(), this call looks at one frame only.
    if (object.at("type") != "hello") return std::unexpected("not a hello: " + *frame);
    RunnerHelloSeen hello;
    hello.protocol = object.at("protocol").get<std::uint64_t>();
    hello.install_token = nullable_text(object, "install_token");
    hello.runner_token = nullable_text(object, "runner_token");
    hello.version = object.at("version").get<std::string>();
    hello.platform = object.at("platform").get<std::string>();
    return hello;
  } catch (const std::exception& e) {
    return std::unexpected("unreadable hello " + *frame + ": " + e.what());
  }
}

std::expected<RunnerToolResultSeen, std::string> RunnerLink::tool_result(
    std::chrono::milliseconds wait) {
  // The wait covers the whole loop, so heartbeats cannot stretch it: with 10 s and a heartbeat
  // after 4 s, the next read gets 6 s.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Past the deadline the difference is negative, and the clamp makes it a wait of zero.
    const auto frame = peer_->next_frame(std::max(left, std::chrono::milliseconds(0)));
    if (!frame) return std::unexpected(std::string("no tool_result arrived"));
    try {
      const auto object = Json::parse(*frame);
      if (object.at("type") == "heartbeat") continue;
      if (object.at("type") != "tool_result")
        return std::unexpected("not a tool_result: " + *frame);
      RunnerToolResultSeen result;
      result.id = object.at("id").get<std::string>();
      result.ok = object.at("ok").get<bool>();
      const auto& output = object.at("output");
      result.output = output.dump();
      // contains() has to come first, since [] on a const object requires the key to exist.
      if (output.is_object() && output.contains("error") && output["error"].is_string())
        result.error = output["error"].get<std::string>();
      return result;
    } catch (const std::exception& e) {
      return std::unexpected("unreadable tool_result " + *frame + ": " + e.what());
    }
  }
}

std::optional<std::string> RunnerLink::next_type(std::chrono::milliseconds wait) {
  const auto frame = peer_->next_frame(wait);
  if (!frame) return std::nullopt;
  // With exceptions off, bad JSON parses to a discarded value, which is no object and so ends as
  // none.
  const auto object = Json::parse(*frame, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object() || !object.contains("type") || !object["type"].is_string())
    return std::nullopt;
  return object["type"].get<std::string>();
}

void RunnerLink::registered(const std::string& runner_id, const std::string& runner_token) {
  peer_->send(down("registered", {{"runner_id", runner_id}, {"runner_token", runner_token}}));
}

void RunnerLink::hello_ok(const std::string& runner_id) {
  peer_->send(down("hello_ok", {{"runner_id", runner_id}}));
}

void RunnerLink::denied(const std::string& reason) {
  peer_->send(down("denied", {{"reason", reason}}));
}

void RunnerLink::policy(const std::string& shell_mode, const std::vector<std::string>& allowlist,
                        const std::optional<std::string>& fs_write_mode) {
  Json data{{"shell_mode", shell_mode}, {"shell_allowlist", allowlist}};
  if (fs_write_mode) data["fs_write_mode"] = *fs_write_mode;
  peer_->send(down("policy", std::move(data)));
}

void RunnerLink::tool_call(const std::string& id, const std::string& tool,
                           const std::string& args,
                           const std::optional<std::string>& approval_id) {
  // Text in `args` that is not JSON throws to the caller here, before anything is sent.
  Json data{{"id", id}, {"tool", tool}, {"args", Json::parse(args)}};
  if (approval_id) data["approval_id"] = *approval_id;
  peer_->send(down("tool_call", std::move(data)));
}

}  // namespace tarno::test_service
