#pragma once

// Ties one Chamber on one Station to one model of a local model server. Its hash is the identity
// of that arrangement: the public Chamber projection publishes it and the local model provider
// compares it with an action's argument. Built and hashed, never read.

#include <cstdint>
#include <expected>
#include <string>

#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

enum class LocalModelRuntime : std::uint8_t { Ollama };
void write_json(json::Writer& writer, LocalModelRuntime value);

struct LocalModelBinding {
  std::uint16_t schema_version = 1;
  StationId station_id;
  ChamberId chamber_id;
  LocalModelRuntime runtime = LocalModelRuntime::Ollama;
  std::string model_id;
  ContentHash model_digest;
  ContentHash endpoint_commitment;  // SHA-256 of the endpoint text
  std::uint32_t max_context_tokens = 0;
  std::uint32_t max_output_tokens = 0;
  bool text_only = true;

  // An "ollama", text-only binding of schema 1, or the first failure of validate.
  static std::expected<LocalModelBinding, DomainError> make(
      StationId station_id, ChamberId chamber_id, std::string model_id, ContentHash model_digest,
      ContentHash endpoint_commitment, std::uint32_t max_context_tokens,
      std::uint32_t max_output_tokens);

  std::expected<void, DomainError> validate() const;
  // The content hash of a valid binding.
  std::expected<ContentHash, DomainError> binding_hash() const;

  bool operator==(const LocalModelBinding&) const = default;
};
void write_json(json::Writer& writer, const LocalModelBinding& value);

}  // namespace tarno::core
