/*
 * Plain value types that carry one call's arguments from its JSON body to the code that answers
 * it. Each has a `token` beside the call's own arguments, and each is followed by a
 * TARNO_JSON_DECLARE whose matching table is in skill_args.cpp. A new member therefore needs an
 * entry there too, or the JSON mapping does not know of it.
 */
#pragma once

// The request bodies of the Skills server functions.

#include <cstdint>
#include <string>

#include "api/records/skill.hpp"
#include "api/records/skill_binding.hpp"
#include "api/records/skill_proposal.hpp"
#include "json/fwd.hpp"

namespace tarno::test_service {

struct NewSkillArgs {
  std::string token;
  api::NewSkillView input;
};
TARNO_JSON_DECLARE(NewSkillArgs);

struct UploadArgs {
  std::string token;
  std::string skill_id;
  std::string archive_base64;
};
TARNO_JSON_DECLARE(UploadArgs);

struct VersionArgs {
  std::string token;
  std::string version_id;
};
TARNO_JSON_DECLARE(VersionArgs);

// `transition` has its own type, unlike the ids, which are unchecked strings.
struct VersionTransitionArgs {
  std::string token;
  std::string version_id;
  api::SkillVersionTransitionView transition;
};
TARNO_JSON_DECLARE(VersionTransitionArgs);

struct ProposalTransitionArgs {
  std::string token;
  std::string proposal_id;
  api::SkillProposalTransitionView transition;
};
TARNO_JSON_DECLARE(ProposalTransitionArgs);

struct BindingTargetArgs {
  std::string token;
  std::string target_kind;
  std::string target_id;
};
TARNO_JSON_DECLARE(BindingTargetArgs);

struct NewBindingArgs {
  std::string token;
  api::NewSkillBindingView input;
};
TARNO_JSON_DECLARE(NewBindingArgs);

struct BindingArgs {
  std::string token;
  std::string binding_id;
};
TARNO_JSON_DECLARE(BindingArgs);

// `enabled` has an initialiser because a bare bool would be indeterminate in a default-initialised
// struct, while the strings start empty by themselves.
struct BindingEnabledArgs {
  std::string token;
  std::string binding_id;
  bool enabled = false;
};
TARNO_JSON_DECLARE(BindingEnabledArgs);

struct BindingRetargetArgs {
  std::string token;
  std::string binding_id;
  std::string version_id;
};
TARNO_JSON_DECLARE(BindingRetargetArgs);

}  // namespace tarno::test_service
