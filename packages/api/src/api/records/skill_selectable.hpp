/*
 * Holds one selectable Skill version together with its list of verdicts. The verdict type and its
 * JSON declaration come first because the other type stores it by value in a vector.
 */
#pragma once

// Skill versions that can be pinned to a Task, each with a verdict per environment.

#include <string>
#include <vector>

#include "json/fwd.hpp"

namespace tarno::api {

struct SkillEnvironmentCompatibilityView {
  std::string environment_id;
  std::string station_id;
  std::string station_name;
  std::string chamber_id;
  std::string chamber_name;
  // Starts as false, so a verdict that was never filled in does not claim a match.
  bool compatible = false;
  std::vector<std::string> reasons;
  bool operator==(const SkillEnvironmentCompatibilityView&) const = default;
};
TARNO_JSON_DECLARE(SkillEnvironmentCompatibilityView);

struct SelectableSkillView {
  std::string skill_id;
  std::string slug;
  std::string name;
  std::string scope;
  std::string version_id;
  std::string semantic_version;
  std::string content_hash;
  std::vector<std::string> capabilities;
  std::string data_flow_mode;
  std::vector<std::string> data_categories;
  std::vector<std::string> data_destinations;
  std::vector<std::string> platforms;
  std::string risk;
  // Equality depends on the order of these elements too, as vectors compare element by element.
  std::vector<SkillEnvironmentCompatibilityView> environments;
  bool operator==(const SelectableSkillView&) const = default;
};
TARNO_JSON_DECLARE(SelectableSkillView);

}  // namespace tarno::api
