#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace tarno::api {

// The kinds of a failed service call. The client itself produces only ServerError, Request and
// Deserialization; the others arrive only inside a server error's details.
enum class ServiceCallErrorKind : std::uint8_t {
  ServerError,
  Request,
  Deserialization,
  StreamError,
  Registration,
  UnsupportedRequestMethod,
  MiddlewareError,
  Serialization,
  Args,
  MissingArg,
  Response,
};

// Where a transport failure happened.
enum class RequestStage : std::uint8_t {
  Serialization,
  Builder,
  Timeout,
  Request,
  Redirect,
  Status,
  Body,
  Decode,
  Connect,
};

std::string_view wire_name(ServiceCallErrorKind kind);
std::string_view wire_name(RequestStage stage);

// The error of every failed service call.
struct ServiceCallError {
  ServiceCallErrorKind kind = ServiceCallErrorKind::ServerError;
  // ServerError: the service's message; Request: the stage's description; otherwise the text.
  std::string message;
  // ServerError: the service's code; Request at stage Status: the status code.
  std::uint16_t code = 0;
  // ServerError only: the service's details, as received.
  std::optional<json::Value> details;
  // Request only.
  RequestStage stage = RequestStage::Request;

  static ServiceCallError server(std::string message, std::uint16_t code,
                                 std::optional<json::Value> details = std::nullopt);
  static ServiceCallError transport(RequestStage stage, std::string description,
                                    std::uint16_t status = 0);
  static ServiceCallError decoding(std::string text);
  static ServiceCallError of_kind(ServiceCallErrorKind kind, std::string text);

  // The text shown to the user, e.g. "error running server function: nope (details: None)".
  std::string display_text() const;

  bool operator==(const ServiceCallError&) const = default;
};

// Reads a ServiceCallError in its JSON form ({"Deserialization": "..."}, {"Request": {"Timeout":
// "..."}}, ...). On failure, the reader's description of why it does not read.
std::optional<ServiceCallError> error_from_wire(const json::Value& value, std::string& why);

}  // namespace tarno::api
