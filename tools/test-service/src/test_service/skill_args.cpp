/*
 * Maps each request struct of skill_args.hpp to its JSON object. A constexpr table pairs every
 * JSON key with a pointer to the member that holds its value, and the TARNO_JSON_RECORD line after
 * it ties that table to the type the header declared. The tables hold no request data and check no
 * tokens or ids. A renamed member stops the build here, but a changed key string still compiles
 * and alters what clients must send.
 */
#include "test_service/skill_args.hpp"

#include "json/record.hpp"

namespace tarno::test_service {

// `input` is bound as one nested value, so the keys inside it belong to api::NewSkillView and are
// not listed here.
constexpr auto kNewSkillArgs =
    json::record<NewSkillArgs>("NewSkillArgs", json::field("token", &NewSkillArgs::token),
                               json::field("input", &NewSkillArgs::input));
// Names the table, so it has to come after it.
TARNO_JSON_RECORD(NewSkillArgs, kNewSkillArgs)

constexpr auto kUploadArgs =
    json::record<UploadArgs>("UploadArgs", json::field("token", &UploadArgs::token),
                             json::field("skill_id", &UploadArgs::skill_id),
                             json::field("archive_base64", &UploadArgs::archive_base64));
// `archive_base64` is bound as an ordinary string: no decoding happens at this step, and whoever
// takes the struct holds base64 text, not archive bytes.
TARNO_JSON_RECORD(UploadArgs, kUploadArgs)

constexpr auto kVersionArgs =
    json::record<VersionArgs>("VersionArgs", json::field("token", &VersionArgs::token),
                              json::field("version_id", &VersionArgs::version_id));
TARNO_JSON_RECORD(VersionArgs, kVersionArgs)

constexpr auto kVersionTransitionArgs = json::record<VersionTransitionArgs>(
    "VersionTransitionArgs", json::field("token", &VersionTransitionArgs::token),
    json::field("version_id", &VersionTransitionArgs::version_id),
    json::field("transition", &VersionTransitionArgs::transition));
TARNO_JSON_RECORD(VersionTransitionArgs, kVersionTransitionArgs)

constexpr auto kProposalTransitionArgs = json::record<ProposalTransitionArgs>(
    "ProposalTransitionArgs", json::field("token", &ProposalTransitionArgs::token),
    json::field("proposal_id", &ProposalTransitionArgs::proposal_id),
    json::field("transition", &ProposalTransitionArgs::transition));
TARNO_JSON_RECORD(ProposalTransitionArgs, kProposalTransitionArgs)

constexpr auto kBindingTargetArgs = json::record<BindingTargetArgs>(
    "BindingTargetArgs", json::field("token", &BindingTargetArgs::token),
    json::field("target_kind", &BindingTargetArgs::target_kind),
    json::field("target_id", &BindingTargetArgs::target_id));
// Both target members are plain strings, so this mapping does not limit `target_kind` to known
// kinds.
TARNO_JSON_RECORD(BindingTargetArgs, kBindingTargetArgs)

constexpr auto kNewBindingArgs =
    json::record<NewBindingArgs>("NewBindingArgs", json::field("token", &NewBindingArgs::token),
                                 json::field("input", &NewBindingArgs::input));
TARNO_JSON_RECORD(NewBindingArgs, kNewBindingArgs)

constexpr auto kBindingArgs =
    json::record<BindingArgs>("BindingArgs", json::field("token", &BindingArgs::token),
                              json::field("binding_id", &BindingArgs::binding_id));
TARNO_JSON_RECORD(BindingArgs, kBindingArgs)

constexpr auto kBindingEnabledArgs = json::record<BindingEnabledArgs>(
    "BindingEnabledArgs", json::field("token", &BindingEnabledArgs::token),
    json::field("binding_id", &BindingEnabledArgs::binding_id),
    json::field("enabled", &BindingEnabledArgs::enabled));
// A body such as {"token": "t", "binding_id": "b1", "enabled": true} corresponds to this table,
// key by key.
TARNO_JSON_RECORD(BindingEnabledArgs, kBindingEnabledArgs)

constexpr auto kBindingRetargetArgs = json::record<BindingRetargetArgs>(
    "BindingRetargetArgs", json::field("token", &BindingRetargetArgs::token),
    json::field("binding_id", &BindingRetargetArgs::binding_id),
    json::field("version_id", &BindingRetargetArgs::version_id));
TARNO_JSON_RECORD(BindingRetargetArgs, kBindingRetargetArgs)

}  // namespace tarno::test_service
