/*
 * Binds the sample types to JSON. Plain records get a constexpr field list and the enum a name
 * list, each handed to a macro; the three wrappers around Scope instead have handwritten read_json
 * and write_json functions that forward to the library's tagging helpers. Each wrapper uses one
 * spec for both directions, so reading and writing cannot drift apart.
 */
#include "sample_records.hpp"

#include "json/record.hpp"
#include "json/tagged.hpp"

namespace sample {
namespace json = tarno::json;

// `n` must be present, while a missing `s` stays empty. The order also fixes the array form,
// `[1,"x"]`.
constexpr auto kInner = json::record<Inner>("Inner", json::field("n", &Inner::n),
                                            json::field("s", &Inner::s, json::defaulted));
TARNO_JSON_RECORD(Inner, kInner)

constexpr auto kSample = json::record<Sample>(
    "Sample", json::field("id", &Sample::id), json::field("note", &Sample::note),
    json::field("count", &Sample::count, json::omit_if_none),
    json::field("items", &Sample::items, json::defaulted, json::omit_if_empty),
    json::field("mode", &Sample::mode, json::default_to([] { return std::string("tokenized"); })),
    json::field("extra", &Sample::extra), json::field("maybe", &Sample::maybe),
    json::field("nullable", &Sample::nullable, json::defaulted));
// Moving a field in kSample changes the written order, the positions in array form and which
// missing field is reported first.
TARNO_JSON_RECORD(Sample, kSample)

constexpr auto kMode =
    json::enum_spec<Mode>("Mode", json::EnumName<Mode>{Mode::AlwaysOn, "always_on"},
                          json::EnumName<Mode>{Mode::Scheduled, "scheduled"},
                          json::EnumName<Mode>{Mode::Paused, "paused"})
        .accepting_object_form();
// The object form lets `{"scheduled":null}` be read as well as `"scheduled"`; writing still gives
// the plain string.
TARNO_JSON_ENUM(Mode, kMode)

constexpr auto kForPassage =
    json::record<ForPassage>("ForPassage", json::field("passage_id", &ForPassage::passage_id));
TARNO_JSON_RECORD(ForPassage, kForPassage)
constexpr auto kForPolicy =
    json::record<ForPolicy>("ForPolicy", json::field("policy_id", &ForPolicy::policy_id),
                            json::field("revision", &ForPolicy::revision));
TARNO_JSON_RECORD(ForPolicy, kForPolicy)

const json::TaggedSpec<Scope> kInternal{"Scope", {"once", "passage", "policy"}, "scope"};
// `type` holds the alternative's name and `data` its payload, in contrast to kInternal, where the
// name sits among the payload's own fields.
const json::TaggedSpec<Scope> kAdjacent{"Scope", {"once", "passage", "policy"}, "type", "data"};
// No key is given because the name itself is the key, as in `{"Passage":{...}}`.
const json::TaggedSpec<Scope> kExternal{"Scope", {"Once", "Passage", "Policy"}};

bool read_json(json::Reader& r, Internal& v) {
  return json::read_internally_tagged(r, v.scope, kInternal);
}
void write_json(json::Writer& w, const Internal& v) {
  json::write_internally_tagged(w, v.scope, kInternal);
}
bool read_json(json::Reader& r, Adjacent& v) {
  return json::read_adjacently_tagged(r, v.scope, kAdjacent);
}
void write_json(json::Writer& w, const Adjacent& v) {
  json::write_adjacently_tagged(w, v.scope, kAdjacent);
}
bool read_json(json::Reader& r, External& v) {
  return json::read_externally_tagged(r, v.scope, kExternal);
}
void write_json(json::Writer& w, const External& v) {
  json::write_externally_tagged(w, v.scope, kExternal);
}

}  // namespace sample
