/*
 * Ties the runner and feature flag structs to their JSON keys, one constexpr table for each
 * struct, followed by the macro line that names it.
 */
#include "api/records/runner_flags.hpp"

#include "json/record.hpp"

namespace tarno::api {

// Only `id`, `name` and `status` lack the json::defaulted marker; the other four fields carry it,
// including the plain bool `online`.
constexpr auto kChatRunnerView = json::record<ChatRunnerView>(
    "ChatRunnerView", json::field("id", &ChatRunnerView::id),
    json::field("name", &ChatRunnerView::name), json::field("status", &ChatRunnerView::status),
    json::field("version", &ChatRunnerView::version, json::defaulted),
    json::field("platform", &ChatRunnerView::platform, json::defaulted),
    json::field("last_seen_at", &ChatRunnerView::last_seen_at, json::defaulted),
    json::field("online", &ChatRunnerView::online, json::defaulted));
TARNO_JSON_RECORD(ChatRunnerView, kChatRunnerView)

constexpr auto kFeatureFlagView = json::record<FeatureFlagView>(
    "FeatureFlagView", json::field("key", &FeatureFlagView::key),
    json::field("enabled", &FeatureFlagView::enabled),
    json::field("requires", &FeatureFlagView::required_keys, json::defaulted));
// The JSON key "requires" differs from the member name because `requires` is a reserved word in
// C++20 and cannot name a member.
TARNO_JSON_RECORD(FeatureFlagView, kFeatureFlagView)

}  // namespace tarno::api
