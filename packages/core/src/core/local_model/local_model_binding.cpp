/*
 * Builds, checks, writes and hashes the binding of a local model. make fills in the fixed fields
 * itself and returns the value once validate accepts it. The members are public and can change
 * afterwards, so binding_hash runs validate again before hashing. validate stops at the first
 * failing check, so the order of its checks decides which error a caller sees when several fields
 * are wrong.
 */
#include "core/local_model/local_model_binding.hpp"

#include <algorithm>

#include "core/domain/domain_failure.hpp"
#include "core/domain/text.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

constexpr auto kRuntime = json::enum_spec<LocalModelRuntime>(
    "LocalModelRuntime", json::EnumName<LocalModelRuntime>{LocalModelRuntime::Ollama, "ollama"});

// The strings are the JSON names of the members. A new member needs an entry here as well, or the
// written record will lack it.
constexpr auto kLocalModelBinding = json::record<LocalModelBinding>(
    "LocalModelBinding", json::field("schema_version", &LocalModelBinding::schema_version),
    json::field("station_id", &LocalModelBinding::station_id),
    json::field("chamber_id", &LocalModelBinding::chamber_id),
    json::field("runtime", &LocalModelBinding::runtime),
    json::field("model_id", &LocalModelBinding::model_id),
    json::field("model_digest", &LocalModelBinding::model_digest),
    json::field("endpoint_commitment", &LocalModelBinding::endpoint_commitment),
    json::field("max_context_tokens", &LocalModelBinding::max_context_tokens),
    json::field("max_output_tokens", &LocalModelBinding::max_output_tokens),
    json::field("text_only", &LocalModelBinding::text_only));

constexpr std::size_t kMaxModelIdBytes = 128;
constexpr std::uint32_t kMaxContextTokens = 1048576;
constexpr std::uint32_t kMaxOutputTokens = 65536;

// Explicit ASCII ranges keep the answer independent of the locale. Spaces and the bytes of
// non-ASCII characters are refused.
bool model_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '/' || c == ':' || c == '_';
}

}  // namespace

void write_json(json::Writer& writer, LocalModelRuntime value) {
  json::write_enum(writer, value, kRuntime);
}
void write_json(json::Writer& writer, const LocalModelBinding& value) {
  json::write_record(writer, value, kLocalModelBinding);
}

std::expected<LocalModelBinding, DomainError> LocalModelBinding::make(
    StationId station_id, ChamberId chamber_id, std::string model_id, ContentHash model_digest,
    ContentHash endpoint_commitment, std::uint32_t max_context_tokens,
    std::uint32_t max_output_tokens) {
  // The caller has no say over the schema version, the runtime or text_only.
  LocalModelBinding binding{.schema_version = 1,
                            .station_id = station_id,
                            .chamber_id = chamber_id,
                            .runtime = LocalModelRuntime::Ollama,
                            .model_id = std::move(model_id),
                            .model_digest = model_digest,
                            .endpoint_commitment = endpoint_commitment,
                            .max_context_tokens = max_context_tokens,
                            .max_output_tokens = max_output_tokens,
                            .text_only = true};
  if (auto valid = binding.validate(); !valid) return fail(std::move(valid.error()));
  return binding;
}

std::expected<void, DomainError> LocalModelBinding::validate() const {
  if (schema_version != 1)
    return fail(DomainError::unsupported_schema("LocalModelBinding", 1, schema_version));
  if (auto id = require_not_nil("local_model_station_id", station_id); !id) return id;
  if (auto id = require_not_nil("local_model_chamber_id", chamber_id); !id) return id;
  if (auto text = validate_text("local_model_id", model_id, kMaxModelIdBytes); !text) return text;
  // all_of is true for an empty range, so the empty id has to be caught by validate_text above.
  if (!std::all_of(model_id.begin(), model_id.end(), model_id_char))
    return fail(DomainError::invalid_encoding("local_model_id"));
  // Zero is out of range too, and is reported with the same maximum.
  if (max_context_tokens == 0 || max_context_tokens > kMaxContextTokens)
    return fail(
        DomainError::resource_limit_exceeded("local_model_context_tokens", kMaxContextTokens));
  // The output limit is the smaller of the context size and 65536. A context of 4096 tokens caps
  // output at 4096, so 5000 fails and the error reports 4096; a context of 200000 leaves the cap
  // at 65536. The context size must already have passed its own check, or a zero would become the
  // reported limit.
  const auto max_output = std::min(max_context_tokens, kMaxOutputTokens);
  if (max_output_tokens == 0 || max_output_tokens > max_output)
    return fail(DomainError::resource_limit_exceeded("local_model_output_tokens", max_output));
  // make sets this to true, so the check catches a binding filled in or changed by hand.
  if (!text_only)
    return fail(
        DomainError::invalid_transition("local model tool mode", "tool_capable", "text_only"));
  return {};
}

std::expected<ContentHash, DomainError> LocalModelBinding::binding_hash() const {
  if (auto valid = validate(); !valid) return fail(std::move(valid.error()));
  return ContentHash::of_canonical(*this);
}

}  // namespace tarno::core
