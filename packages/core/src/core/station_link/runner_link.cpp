/*
 * Maps the protocol 1 runner messages to and from JSON. Each payload has a field table, from which
 * its read and write functions are generated, and two tagged specs choose the payload by its type
 * name. Sending goes through write_json on the up variant, receiving through read_json on the down
 * variant.
 */
#include "core/station_link/runner_link.hpp"

#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {

namespace {

// A policy that holds just shell_mode reads with an empty allowlist and "ask_once" for file
// writes. The lambda puts off building that string until a default is needed, so the table can
// stay constexpr.
constexpr auto kRunnerPolicy = json::record<RunnerPolicy>(
    "RunnerPolicy", json::field("shell_mode", &RunnerPolicy::shell_mode),
    json::field("shell_allowlist", &RunnerPolicy::shell_allowlist, json::defaulted),
    json::field("fs_write_mode", &RunnerPolicy::fs_write_mode,
                json::default_to([] { return default_fs_write_mode(); })));

// Neither token is marked json::omit_if_none, unlike the availability of a Heartbeat.
constexpr auto kHello = json::record<RunnerHello>(
    "RunnerHello", json::field("protocol", &RunnerHello::protocol),
    json::field("install_token", &RunnerHello::install_token),
    json::field("runner_token", &RunnerHello::runner_token),
    json::field("version", &RunnerHello::version), json::field("platform", &RunnerHello::platform));
constexpr auto kRunnerHeartbeat = json::record<RunnerHeartbeat>(
    "RunnerHeartbeat", json::field("version", &RunnerHeartbeat::version));
constexpr auto kToolResult = json::record<RunnerToolResult>(
    "RunnerToolResult", json::field("id", &RunnerToolResult::id),
    json::field("ok", &RunnerToolResult::ok), json::field("output", &RunnerToolResult::output));

// Down payloads other than the policy are objects only.
constexpr auto kRunnerRegistered =
    json::record<RunnerRegistered>("RunnerRegistered",
                                   json::field("runner_id", &RunnerRegistered::runner_id),
                                   json::field("runner_token", &RunnerRegistered::runner_token))
        .object_only();
constexpr auto kHelloOk = json::record<RunnerHelloOk>(
                              "RunnerHelloOk", json::field("runner_id", &RunnerHelloOk::runner_id))
                              .object_only();
constexpr auto kRunnerDenied =
    json::record<RunnerDenied>("RunnerDenied", json::field("reason", &RunnerDenied::reason))
        .object_only();
constexpr auto kToolCall =
    json::record<RunnerToolCall>("RunnerToolCall", json::field("id", &RunnerToolCall::id),
                                 json::field("tool", &RunnerToolCall::tool),
                                 json::field("args", &RunnerToolCall::args),
                                 json::field("approval_id", &RunnerToolCall::approval_id))
        .object_only();

// Names match the variant's alternatives by position: "hello" is index 0, RunnerHello. Reorder
// both lists together, or messages go out under the wrong type.
const json::TaggedSpec<RunnerUpMsg> kRunnerUp{
    "RunnerUpMsg", {"hello", "heartbeat", "tool_result"}, "type"};
// The same positional rule: "policy" is index 3, RunnerPolicy, and its members are read from
// "data".
const json::TaggedSpec<RunnerDownMsg> kRunnerDown{
    "RunnerDownMsg", {"registered", "hello_ok", "denied", "policy", "tool_call"}, "type", "data"};

}  // namespace

// The initializer of RunnerPolicy::fs_write_mode repeats this text; change both together, or a
// policy built in code differs from one read without the member.
std::string default_fs_write_mode() {
  return "ask_once";
}

TARNO_JSON_RECORD(RunnerPolicy, kRunnerPolicy)
TARNO_JSON_RECORD(RunnerHello, kHello)
TARNO_JSON_RECORD(RunnerHeartbeat, kRunnerHeartbeat)
TARNO_JSON_RECORD(RunnerToolResult, kToolResult)
TARNO_JSON_RECORD(RunnerRegistered, kRunnerRegistered)
TARNO_JSON_RECORD(RunnerHelloOk, kHelloOk)
TARNO_JSON_RECORD(RunnerDenied, kRunnerDenied)
TARNO_JSON_RECORD(RunnerToolCall, kToolCall)

void write_json(json::Writer& w, const RunnerUpMsg& message) {
  // The tag shares the object with the payload's members, so no up record may have a member called
  // "type".
  json::write_internally_tagged(w, message, kRunnerUp);
}

bool read_json(json::Reader& r, RunnerDownMsg& message) {
  return json::read_adjacently_tagged(r, message, kRunnerDown);
}

}  // namespace tarno::core
