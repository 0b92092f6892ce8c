/*
 * Renders a ProviderError as text in two forms: a sentence for display, and a diagnostic form that
 * names the variant and quotes its payload. Each form is one visit over the stored variant with
 * one lambda per alternative and no catch-all, so a new alternative does not compile until both
 * have a text for it. Streaming an error uses the diagnostic form, while the conversion to
 * RunnerError uses the display form.
 */
#include "chat_runner/providers/provider_error.hpp"

#include <fmt/format.h>

#include <ostream>

#include "chat_runner/overloaded.hpp"

namespace tarno::chat_runner::providers {
namespace {

// A text as a debug_quoted debug string: quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string ProviderError::message() const {
  return std::visit(
      Overloaded{
          [](const UnknownTool& e) { return "unknown tool: " + e.tool; },
          [](const ToolDisabled& e) { return "tool disabled by the Station owner: " + e.tool; },
          [](const CapabilityDisabled& e) {
            // Shows the variant name, not the JSON text, as in "local capability disabled:
            // ProcessExecHost". The view is copied into a std::string so that it can be joined to
            // the literal.
            return "local capability disabled: " + std::string(variant_name(e.capability));
          },
          [](const Unavailable& e) { return "provider unavailable: " + e.message; },
          [](const InvalidConfiguration& e) {
            return "invalid provider configuration: " + e.message;
          },
          [](const InvalidArguments& e) { return "invalid tool arguments: " + e.message; },
          [](const Execution& e) { return "tool execution failed: " + e.message; },
          [](const Cancelled&) { return std::string("tool execution cancelled"); },
          [](const RecoveryUnavailable&) {
            // The explicit std::string is needed because std::visit requires the same return type
            // from every lambda.
            return std::string("local recovery durability is unavailable");
          },
          [](const StationDescriptor& e) {
            return "invalid Station descriptor: " + e.error.message();
          },
      },
      value_);
}

std::string ProviderError::debug() const {
  return std::visit(
      Overloaded{
          [](const UnknownTool& e) { return "UnknownTool(" + debug_quoted(e.tool) + ")"; },
          [](const ToolDisabled& e) { return "ToolDisabled(" + debug_quoted(e.tool) + ")"; },
          [](const CapabilityDisabled& e) {
            return "CapabilityDisabled(" + std::string(variant_name(e.capability)) + ")";
          },
          [](const Unavailable& e) { return "Unavailable(" + debug_quoted(e.message) + ")"; },
          [](const InvalidConfiguration& e) {
            return "InvalidConfiguration(" + debug_quoted(e.message) + ")";
          },
          [](const InvalidArguments& e) {
            return "InvalidArguments(" + debug_quoted(e.message) + ")";
          },
          [](const Execution& e) { return "Execution(" + debug_quoted(e.message) + ")"; },
          [](const Cancelled&) { return std::string("Cancelled"); },
          [](const RecoveryUnavailable&) { return std::string("RecoveryUnavailable"); },
          [](const StationDescriptor& e) { return "StationDescriptor(" + e.error.debug() + ")"; },
      },
      value_);
}

// The pointer leads into this error's own variant, so it must not outlive the error or an
// assignment to it. Every other kind gives null.
const core::DomainError* ProviderError::source() const {
  const auto* descriptor = std::get_if<StationDescriptor>(&value_);
  return descriptor ? &descriptor->error : nullptr;
}

std::ostream& operator<<(std::ostream& out, const ProviderError& error) {
  return out << error.debug();
}

// Only the display text survives; a caller that needs the kind must read it before converting.
RunnerError to_runner_error(const ProviderError& error) {
  return RunnerError{error.message()};
}

}  // namespace tarno::chat_runner::providers
