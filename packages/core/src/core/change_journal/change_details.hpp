#pragma once

// One change made by a Station action, as every action result lists it and the service keeps
// it in the Passage's change journal.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/change_journal/recovery_plan.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

enum class SideEffectClass : std::uint8_t { FileSystem, Application, ExternalSystem };
bool read_json(json::Reader& reader, SideEffectClass& value);
void write_json(json::Writer& writer, SideEffectClass value);

enum class FileOperation : std::uint8_t { Create, Modify, Delete };
bool read_json(json::Reader& reader, FileOperation& value);
void write_json(json::Writer& writer, FileOperation value);

struct FileDelta {
  FileOperation operation = FileOperation::Create;
  std::optional<ContentHash> before_hash;  // written as null when none
  std::optional<ContentHash> after_hash;
  bool operator==(const FileDelta&) const = default;
};
TARNO_JSON_DECLARE(FileDelta);

struct ChangeDetails {
  SideEffectClass side_effect_class = SideEffectClass::FileSystem;
  std::string operation;                // e.g. "file.write"
  std::string target_ref;               // as the producer names the target
  std::optional<FileDelta> file_delta;  // exactly for file-system changes; null when none
  RecoveryPlan recovery_plan;
  ContentHash command_fingerprint;
  ContentHash environment_fingerprint;

  std::expected<void, DomainError> validate() const;
  bool operator==(const ChangeDetails&) const = default;
};
TARNO_JSON_DECLARE(ChangeDetails);

}  // namespace tarno::core
