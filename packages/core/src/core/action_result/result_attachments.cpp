/*
 * Gives the JSON layouts of the artifact, execution and local data records carried in a result
 * body. They are part of the content that is hashed, so a change to a key or to an omission rule
 * changes the hash of the body around them.
 */
#include "core/action_result/result_attachments.hpp"

#include "json/record.hpp"

namespace tarno::core {
namespace {

// media_type has no omit rule, so a missing one is still written.
constexpr auto kActionArtifact =
    json::record<ActionArtifact>("ActionArtifact", json::field("name", &ActionArtifact::name),
                                 json::field("content_hash", &ActionArtifact::content_hash),
                                 json::field("size_bytes", &ActionArtifact::size_bytes),
                                 json::field("media_type", &ActionArtifact::media_type));

constexpr auto kExecution = json::record<ExecutionMetadata>(
    "ExecutionMetadata", json::field("provider", &ExecutionMetadata::provider),
    json::field("attempt", &ExecutionMetadata::attempt),
    json::field("started_at_ms", &ExecutionMetadata::started_at_ms),
    json::field("completed_at_ms", &ExecutionMetadata::completed_at_ms),
    json::field("exit_code", &ExecutionMetadata::exit_code));

using Summary = LocalDataTransformSummary;
// The optional release fields are omitted when empty, unlike media_type and exit_code, which stay
// present as null. Swapping the two styles would alter the hashed bytes.
constexpr auto kSummary = json::record<Summary>(
    "LocalDataTransformSummary", json::field("mode", &Summary::mode),
    json::field("transformed_categories", &Summary::transformed_categories),
    json::field("owner_release_required", &Summary::owner_release_required),
    json::field("release", &Summary::release, json::omit_if_none),
    json::field("release_receipt", &Summary::release_receipt, json::omit_if_none));

}  // namespace

TARNO_JSON_RECORD(ActionArtifact, kActionArtifact)
TARNO_JSON_RECORD(ExecutionMetadata, kExecution)
TARNO_JSON_RECORD(LocalDataTransformSummary, kSummary)

}  // namespace tarno::core
