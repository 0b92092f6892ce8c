/*
 * Ties the seal, its export and the local release types to their JSON keys, each by a constexpr
 * table and the macro line that names it.
 */
#include "api/records/seal.hpp"

#include "json/record.hpp"

namespace tarno::api {

namespace {
using Release = LocalReleaseView;
}  // namespace

// An object with the one key "seal", whose content stays a raw JSON value, so no key inside the
// seal is bound here.
constexpr auto kSealView = json::record<SealView>("SealView", json::field("seal", &SealView::seal));
TARNO_JSON_RECORD(SealView, kSealView)

constexpr auto kPortableSealExportView = json::record<PortableSealExportView>(
    "PortableSealExportView", json::field("filename", &PortableSealExportView::filename),
    json::field("json", &PortableSealExportView::json));
// The "json" key holds a string, not a nested object. The member shares its name with the `json`
// namespace, but the qualified member pointer keeps the two apart.
TARNO_JSON_RECORD(PortableSealExportView, kPortableSealExportView)

constexpr auto kLocalReleaseView = json::record<Release>(
    "LocalReleaseView", json::field("review_id", &Release::review_id),
    json::field("handle", &Release::handle), json::field("action_hash", &Release::action_hash),
    json::field("contract_hash", &Release::contract_hash), json::field("status", &Release::status),
    json::field("delivery", &Release::delivery),
    json::field("expires_at_ms", &Release::expires_at_ms),
    json::field("category_counts", &Release::category_counts, json::defaulted),
    json::field("value_count", &Release::value_count),
    json::field("artifact_count", &Release::artifact_count));
// Only `category_counts` is marked json::defaulted. `value_count` is a field of its own and is not
// computed from those counts.
TARNO_JSON_RECORD(LocalReleaseView, kLocalReleaseView)

constexpr auto kLocalReleaseRequestInput = json::record<LocalReleaseRequestInput>(
    "LocalReleaseRequestInput", json::field("handle", &LocalReleaseRequestInput::handle),
    json::field("idempotency_key", &LocalReleaseRequestInput::idempotency_key));
TARNO_JSON_RECORD(LocalReleaseRequestInput, kLocalReleaseRequestInput)

}  // namespace tarno::api
