/*
 * Maps a model entry between JSON and ModelView through one field table, which the closing macro
 * registers for the type declared in the header.
 */
#include "api/records/model.hpp"

#include "json/record.hpp"

namespace tarno::api {

// The first four fields carry no default marker, while the rest fall back to T{}: false, 0, an
// empty string or none. A price of 0 can therefore mean that no price was sent. For the three
// "supports_" fields T{} is an empty optional, which keeps unknown apart from a stated false.
constexpr auto kModelView = json::record<ModelView>(
    "ModelView", json::field("provider", &ModelView::provider),
    json::field("model", &ModelView::model), json::field("jurisdiction", &ModelView::jurisdiction),
    json::field("owner_is_eu", &ModelView::owner_is_eu),
    json::field("region", &ModelView::region, json::defaulted),
    json::field("country", &ModelView::country, json::defaulted),
    json::field("connected", &ModelView::connected, json::defaulted),
    json::field("byok", &ModelView::byok, json::defaulted),
    json::field("kind", &ModelView::kind, json::defaulted),
    json::field("input_eur_per_mtok", &ModelView::input_eur_per_mtok, json::defaulted),
    json::field("output_eur_per_mtok", &ModelView::output_eur_per_mtok, json::defaulted),
    json::field("supports_reasoning", &ModelView::supports_reasoning, json::defaulted),
    json::field("context_tokens", &ModelView::context_tokens, json::defaulted),
    json::field("supports_vision", &ModelView::supports_vision, json::defaulted),
    json::field("supports_tools", &ModelView::supports_tools, json::defaulted));
TARNO_JSON_RECORD(ModelView, kModelView)

}  // namespace tarno::api
