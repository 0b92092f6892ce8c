/*
 * Turns the JSON of a failed service call into a ServiceCallError, and that into readable text.
 * error_from_wire parses into the variants of namespace wire, takes the kind and stage from the
 * variant index, and builds the result through the factory functions. display_text then goes from
 * kind and stage to a sentence. The name tables, the variants and the two enums have to keep one
 * common order, since positions are cast from one to the other.
 */
#include "api/service_call_error.hpp"

#include <utility>
#include <variant>

#include "json/read.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::api {
namespace {

// The position is the numeric value of ServiceCallErrorKind and the index in WireVariant;
// MissingArg, for instance, is 9. A new kind goes at the same place in all three.
constexpr std::string_view kKindNames[] = {
    "ServerError",     "Request",       "Deserialization",
    "StreamError",     "Registration",  "UnsupportedRequestMethod",
    "MiddlewareError", "Serialization", "Args",
    "MissingArg",      "Response",
};
// Same rule with RequestStage and StageVariant: Status is 5, the one alternative that is not a
// plain string.
constexpr std::string_view kStageNames[] = {
    "Serialization", "Builder", "Timeout", "Request", "Redirect",
    "Status",        "Body",    "Decode",  "Connect",
};

// Only the first {} is replaced, and braces inside the value stay as they are. "missing argument
// {}" with "id" gives "missing argument id"; a pattern without {} comes back unchanged.
std::string replace_braces(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

std::string stage_text(RequestStage stage, const std::string& description, std::uint16_t code) {
  switch (stage) {
    case RequestStage::Serialization:
      return "error serializing request body: " + description;
    case RequestStage::Builder:
      return "error building request: " + description;
    case RequestStage::Timeout:
      return "error timing out: " + description;
    case RequestStage::Request:
      return "error sending request: " + description;
    case RequestStage::Redirect:
      return "error following redirect: " + description;
    case RequestStage::Status:
      // The code is printed for this stage alone: "Bad Gateway" with 502 ends as "Bad Gateway
      // (502)".
      return "error receiving status code: " + description + " (" + std::to_string(code) + ")";
    case RequestStage::Body:
      return "request or response body error: " + description;
    case RequestStage::Decode:
      return "error decoding response body: " + description;
    case RequestStage::Connect:
      return "error upgrading connection: " + description;
  }
  return description;
}

}  // namespace

// The JSON form, read with the engine's external tagging.
namespace wire {
struct ServerPayload {
  std::string message;
  std::uint16_t code = 0;
  std::optional<json::Value> details;
};
TARNO_JSON_DECLARE(ServerPayload);
constexpr auto kServerPayload = json::record<ServerPayload>(
    "ServerPayload", json::field("message", &ServerPayload::message),
    json::field("code", &ServerPayload::code), json::field("details", &ServerPayload::details));
TARNO_JSON_RECORD(ServerPayload, kServerPayload)

// The Status stage carries [description, status code].
struct StatusPayload {
  std::string description;
  std::uint16_t code = 0;
};
// Counts elements as they arrive. ["Bad Gateway", 502] ends at 2 and passes, while ["Bad Gateway"]
// ends at 1 and fails on length.
bool read_json(json::Reader& r, StatusPayload& out) {
  constexpr std::string_view expected = "a tuple of size 2";
  std::size_t count = 0;
  const bool ok = json::read_array(r, expected, [&] {
    switch (count++) {
      case 0:
        return read_json(r, out.description);
      case 1:
        return read_json(r, out.code);
      default:
        return r.fail("trailing characters");
    }
  });
  // Length is checked only after a successful read, so an earlier failure keeps its own message.
  if (ok && count != 2) return r.fail_length(count, expected);
  return ok;
}

using StageVariant = std::variant<std::string, std::string, std::string, std::string, std::string,
                                  StatusPayload, std::string, std::string, std::string>;
struct StagePayload {
  StageVariant stage;
};
// Names are given in the order of the variant's alternatives, so that a tag and its alternative
// share a position; the string alternatives repeat and cannot be told apart by type.
const json::TaggedSpec<StageVariant> kStageSpec{
    "RequestStage",
    {kStageNames[0], kStageNames[1], kStageNames[2], kStageNames[3], kStageNames[4], kStageNames[5],
     kStageNames[6], kStageNames[7], kStageNames[8]}};
bool read_json(json::Reader& r, StagePayload& out) {
  return json::read_externally_tagged(r, out.stage, kStageSpec);
}

using WireVariant =
    std::variant<ServerPayload, StagePayload, std::string, std::string, std::string, std::string,
                 std::string, std::string, std::string, std::string, std::string>;
struct WireError {
  WireVariant error;
};
// Same shape one level up: the Request alternative holds a StagePayload, so a transport error has
// two nested tags, such as {"Request":{"Timeout":"too slow"}}.
const json::TaggedSpec<WireVariant> kWireSpec{
    "ServiceCallError",
    {kKindNames[0], kKindNames[1], kKindNames[2], kKindNames[3], kKindNames[4], kKindNames[5],
     kKindNames[6], kKindNames[7], kKindNames[8], kKindNames[9], kKindNames[10]}};
bool read_json(json::Reader& r, WireError& out) {
  return json::read_externally_tagged(r, out.error, kWireSpec);
}

}  // namespace wire

// Indexes the table directly, so kind has to be one of the eleven listed values.
std::string_view wire_name(ServiceCallErrorKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}
std::string_view wire_name(RequestStage stage) {
  return kStageNames[static_cast<std::size_t>(stage)];
}

ServiceCallError ServiceCallError::server(std::string message, std::uint16_t code,
                                          std::optional<json::Value> details) {
  ServiceCallError e;
  e.kind = ServiceCallErrorKind::ServerError;
  e.message = std::move(message);
  e.code = code;
  e.details = std::move(details);
  return e;
}

ServiceCallError ServiceCallError::transport(RequestStage stage, std::string description,
                                             std::uint16_t status) {
  ServiceCallError e;
  e.kind = ServiceCallErrorKind::Request;
  e.stage = stage;
  e.message = std::move(description);
  e.code = status;
  return e;
}

ServiceCallError ServiceCallError::decoding(std::string text) {
  return of_kind(ServiceCallErrorKind::Deserialization, std::move(text));
}

ServiceCallError ServiceCallError::of_kind(ServiceCallErrorKind kind, std::string text) {
  ServiceCallError e;
  e.kind = kind;
  e.message = std::move(text);
  return e;
}

std::string ServiceCallError::display_text() const {
  switch (kind) {
    case ServiceCallErrorKind::ServerError:
      // The code is left out of this text. Without details, "no such task" reads "error running
      // server function: no such task (details: None)".
      return "error running server function: " + message +
             " (details: " + (details ? "Some(" + details->dump() + ")" : std::string("None")) +
             ")";
    case ServiceCallErrorKind::Request:
      return "error reaching server to call server function: " + stage_text(stage, message, code) +
             " ";
    case ServiceCallErrorKind::Deserialization:
      return replace_braces("error deserializing server function results: {}", message);
    case ServiceCallErrorKind::StreamError:
      return replace_braces("error reading response body stream: {}", message);
    case ServiceCallErrorKind::Registration:
      return replace_braces("error while trying to register the server function: {}", message);
    case ServiceCallErrorKind::UnsupportedRequestMethod:
      return replace_braces("error trying to build `HTTP` method request: {}", message);
    case ServiceCallErrorKind::MiddlewareError:
      return replace_braces("error running middleware: {}", message);
    case ServiceCallErrorKind::Serialization:
      return replace_braces("error serializing server function arguments: {}", message);
    case ServiceCallErrorKind::Args:
      return replace_braces("error deserializing server function arguments: {}", message);
    case ServiceCallErrorKind::MissingArg:
      return replace_braces("missing argument {}", message);
    case ServiceCallErrorKind::Response:
      return replace_braces("error creating response {}", message);
  }
  // Reached only when kind holds a value outside the cases above, which each return.
  return message;
}

// Puts the parse error in why and returns no value when the JSON does not fit; why is left alone
// on success. {"MissingArg":"id"} has index 9, so it becomes kind MissingArg with message "id".
std::optional<ServiceCallError> error_from_wire(const json::Value& value, std::string& why) {
  auto parsed = json::from_value<wire::WireError>(value);
  if (!parsed) {
    why = parsed.error().text();
    return std::nullopt;
  }
  const auto index = parsed->error.index();
  const auto kind = static_cast<ServiceCallErrorKind>(index);
  // get_if by type works because ServerPayload occurs once in the variant; the repeated
  // std::string alternatives need the visits below.
  if (const auto* server = std::get_if<wire::ServerPayload>(&parsed->error))
    return ServiceCallError::server(server->message, server->code, server->details);
  if (const auto* request = std::get_if<wire::StagePayload>(&parsed->error)) {
    const auto stage = static_cast<RequestStage>(request->stage.index());
    if (const auto* status = std::get_if<wire::StatusPayload>(&request->stage))
      return ServiceCallError::transport(stage, status->description, status->code);
    std::string description;
    // Status has already returned, so the payload is a string; the type test is still needed
    // because the generic lambda must also compile for StatusPayload.
    std::visit(
        [&](const auto& payload) {
          if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, std::string>)
            description = payload;
        },
        request->stage);
    return ServiceCallError::transport(stage, std::move(description));
  }
  std::string text;
  std::visit(
      [&](const auto& payload) {
        if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, std::string>) text = payload;
      },
      parsed->error);
  return ServiceCallError::of_kind(kind, std::move(text));
}

}  // namespace tarno::api
