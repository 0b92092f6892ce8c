#pragma once

// A Skill binding as the service keeps it, and the request that creates one.

#include <string>

#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::api {

struct SkillBindingView {
  std::string id;
  std::string tenant_id;
  std::string skill_id;
  json::Value selector;
  json::Value target;
  bool enabled = false;
  json::Value policy_overrides;
  std::string created_by;
  std::string created_at;
  std::string updated_at;
  bool operator==(const SkillBindingView&) const = default;
};
TARNO_JSON_DECLARE(SkillBindingView);

// Built by new_skill_binding (skill_binding_form.hpp), which fills the three objects.
struct NewSkillBindingView {
  std::string skill_id;
  json::Value selector;
  json::Value target;
  json::Value policy_overrides;
  bool operator==(const NewSkillBindingView&) const = default;
};
TARNO_JSON_DECLARE(NewSkillBindingView);

}  // namespace tarno::api
