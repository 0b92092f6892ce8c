/*
 * Maps each request-body struct to its JSON form. A constexpr record value pairs every JSON key
 * with a pointer to the struct member it fills, and the macro line after it ties that record to
 * the struct, matching the declaration in args.hpp. Handlers reach these records through
 * read_args<T>, which parses the call's body into T and turns a failed read into a 400 answer. A
 * struct member needs its own json::field entry here, or a value sent for it never reaches the
 * handler.
 */
#include "test_service/args.hpp"

#include "json/record.hpp"

namespace tarno::test_service {

constexpr auto kTokenArgs =
    json::record<TokenArgs>("TokenArgs", json::field("token", &TokenArgs::token));
TARNO_JSON_RECORD(TokenArgs, kTokenArgs)

constexpr auto kIdArgs = json::record<IdArgs>("IdArgs", json::field("token", &IdArgs::token),
                                              json::field("id", &IdArgs::id));
// The keys are plain strings that nothing checks against the member names, so renaming a member
// leaves the wire format alone, while changing a key breaks the callers that send it.
TARNO_JSON_RECORD(IdArgs, kIdArgs)

constexpr auto kLimitArgs = json::record<LimitArgs>(
    "LimitArgs", json::field("token", &LimitArgs::token), json::field("limit", &LimitArgs::limit));
TARNO_JSON_RECORD(LimitArgs, kLimitArgs)

constexpr auto kCredentials =
    json::record<Credentials>("Credentials", json::field("email", &Credentials::email),
                              json::field("password", &Credentials::password));
TARNO_JSON_RECORD(Credentials, kCredentials)

constexpr auto kModelArgs = json::record<ModelArgs>(
    "ModelArgs", json::field("token", &ModelArgs::token), json::field("model", &ModelArgs::model));
TARNO_JSON_RECORD(ModelArgs, kModelArgs)

constexpr auto kEligibleArgs = json::record<EligibleArgs>(
    "EligibleArgs", json::field("token", &EligibleArgs::token),
    json::field("capabilities", &EligibleArgs::capabilities),
    json::field("minimum_protocol_version", &EligibleArgs::minimum_protocol_version));
TARNO_JSON_RECORD(EligibleArgs, kEligibleArgs)

constexpr auto kRenameArgs = json::record<RenameArgs>(
    "RenameArgs", json::field("token", &RenameArgs::token), json::field("id", &RenameArgs::id),
    json::field("title", &RenameArgs::title));
TARNO_JSON_RECORD(RenameArgs, kRenameArgs)

constexpr auto kVisibilityArgs = json::record<VisibilityArgs>(
    "VisibilityArgs", json::field("token", &VisibilityArgs::token),
    json::field("id", &VisibilityArgs::id), json::field("visibility", &VisibilityArgs::visibility));
TARNO_JSON_RECORD(VisibilityArgs, kVisibilityArgs)

constexpr auto kPassageIdArgs =
    json::record<PassageIdArgs>("PassageIdArgs", json::field("token", &PassageIdArgs::token),
                                json::field("passage_id", &PassageIdArgs::passage_id));
TARNO_JSON_RECORD(PassageIdArgs, kPassageIdArgs)

constexpr auto kInitiateHandoffArgs = json::record<InitiateHandoffArgs>(
    "InitiateHandoffArgs", json::field("token", &InitiateHandoffArgs::token),
    json::field("passage_id", &InitiateHandoffArgs::passage_id),
    json::field("input", &InitiateHandoffArgs::input));
// The nested input is a record type of its own from the API's custody records, so its keys are
// kept there; this record only says under which key the object sits.
TARNO_JSON_RECORD(InitiateHandoffArgs, kInitiateHandoffArgs)

constexpr auto kCancelHandoffArgs = json::record<CancelHandoffArgs>(
    "CancelHandoffArgs", json::field("token", &CancelHandoffArgs::token),
    json::field("passage_id", &CancelHandoffArgs::passage_id),
    json::field("handoff_id", &CancelHandoffArgs::handoff_id),
    json::field("input", &CancelHandoffArgs::input));
TARNO_JSON_RECORD(CancelHandoffArgs, kCancelHandoffArgs)

}  // namespace tarno::test_service
