#pragma once

// A Skill and its versions as the service reports them, and the requests that create a Skill
// and move a version to another status.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::api {

struct SkillView {
  std::string id;
  std::string slug;
  std::string name;
  std::string description;
  std::string scope;
  std::string owner_id;
  std::string status;
  std::optional<std::string> current_version_id;
  std::string created_at;
  std::string updated_at;
  bool operator==(const SkillView&) const = default;
};
TARNO_JSON_DECLARE(SkillView);

// `version` and `manifest` are held as received and read key by key (skill_version.hpp).
struct SkillVersionView {
  json::Value version;
  json::Value manifest;
  std::vector<std::string> platforms;
  std::uint64_t package_bytes = 0;
  std::string created_at;
  std::optional<std::string> published_at;
  std::optional<std::string> revoked_at;
  bool operator==(const SkillVersionView&) const = default;
};
TARNO_JSON_DECLARE(SkillVersionView);

struct UploadedSkillVersionView {
  SkillVersionView version;
  bool artifact_reused = false;
  bool operator==(const UploadedSkillVersionView&) const = default;
};
TARNO_JSON_DECLARE(UploadedSkillVersionView);

struct NewSkillView {
  std::string scope;
  std::string slug;
  std::string name;
  std::string description;
  bool operator==(const NewSkillView&) const = default;
};
TARNO_JSON_DECLARE(NewSkillView);

struct SkillVersionTransitionView {
  std::string status;
  bool operator==(const SkillVersionTransitionView&) const = default;
};
TARNO_JSON_DECLARE(SkillVersionTransitionView);

}  // namespace tarno::api
