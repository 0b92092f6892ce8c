/*
 * Reads loosely typed JSON inside a Skill version and answers two questions: whether the Skill has
 * an update, and which statuses may come next. The id and status of a version are taken from its
 * JSON tree through skill_version_text, while created_at is a struct member. A tree of the wrong
 * shape gives an empty result or "null", not an error.
 */
#include "api/records/skill_version.hpp"

#include <array>

#include "json/value_tree.hpp"

namespace tarno::api {

std::optional<std::string> skill_version_text(const SkillVersionView& version,
                                              std::string_view key) {
  const auto& tree = version.version.tree();
  if (!tree.is_object()) return std::nullopt;
  const auto found = tree.find(key);
  // The type test comes before get, which throws in nlohmann::json when the value is not a string.
  if (found == tree.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::string skill_manifest_text(const SkillVersionView& version, std::string_view key) {
  const auto& tree = version.manifest.tree();
  if (!tree.is_object()) return "null";
  const auto found = tree.find(key);
  if (found == tree.end()) return "null";
  return json::Value(*found).dump();
}

namespace {

// A missing id becomes an empty string, which matches no current version unless current_version_id
// is itself empty.
std::string id_of(const SkillVersionView& version) {
  return skill_version_text(version, "id").value_or("");
}

bool is_approved(const SkillVersionView& version) {
  return skill_version_text(version, "status") == "approved";
}

}  // namespace

bool skill_has_update(const SkillView& skill, std::span<const SkillVersionView> versions) {
  const SkillVersionView* current = nullptr;
  if (skill.current_version_id) {
    for (const auto& version : versions) {
      if (id_of(version) == *skill.current_version_id) {
        current = &version;
        break;
      }
    }
  }
  if (current == nullptr) {
    for (const auto& version : versions)
      if (is_approved(version)) return true;
    return false;
  }
  const std::string current_id = id_of(*current);
  // std::string compares by unsigned bytes; a prefix is the smaller text.
  for (const auto& version : versions) {
    // The comparison is strict, so an approved version with the same created_at is no update. Byte
    // order follows time only while the timestamps share one format.
    if (id_of(version) != current_id && is_approved(version) &&
        version.created_at > current->created_at)
      return true;
  }
  return false;
}

std::span<const std::string_view> next_skill_version_statuses(std::string_view status) {
  static constexpr std::array<std::string_view, 2> kDraft{"evaluating", "revoked"};
  // Approval can skip pending_approval, as "approved" is offered directly from here.
  static constexpr std::array<std::string_view, 5> kEvaluating{"draft", "pending_approval",
                                                               "approved", "rejected", "revoked"};
  static constexpr std::array<std::string_view, 3> kPendingApproval{"approved", "rejected",
                                                                    "revoked"};
  static constexpr std::array<std::string_view, 2> kApproved{"superseded", "revoked"};
  static constexpr std::array<std::string_view, 2> kRejected{"evaluating", "revoked"};
  static constexpr std::array<std::string_view, 1> kSuperseded{"revoked"};
  if (status == "draft") return kDraft;
  if (status == "evaluating") return kEvaluating;
  if (status == "pending_approval") return kPendingApproval;
  if (status == "approved") return kApproved;
  if (status == "rejected") return kRejected;
  if (status == "superseded") return kSuperseded;
  return {};
}

}  // namespace tarno::api
