// The demo organisation's Skills: an organisation Skill whose newer approved version waits as an
// update, a private draft, their evaluations, a Passage proposal under review and the first
// version bound to the demo Station.

#include <nlohmann/json.hpp>

#include "api/records/skill_binding_form.hpp"
#include "json/value_tree.hpp"
#include "test_service/generated.hpp"
#include "test_service/state.hpp"

namespace tarno::test_service {
namespace {

// Fills what the demo's versions have in common and takes the rest from the caller. `published_at`
// is left alone, so the caller sets it on the approved versions and the draft goes without one.
api::SkillVersionView version(std::string id, std::string status, std::string semantic,
                              std::string hash, const Member& owner, std::string created_at,
                              nlohmann::json capabilities) {
  api::SkillVersionView v;
  // Each pair whose first item is a string becomes a key of one JSON object. The nested single
  // pairs need their double braces: `{{"id", x}}` is an object, while `{"id", x}` would be an
  // array of two strings.
  v.version = json::Value(nlohmann::json{
      {"id", std::move(id)},
      {"status", std::move(status)},
      {"semantic_version", std::move(semantic)},
      {"content_hash", std::move(hash)},
      {"publisher", {{"id", owner.user_id}}},
      {"publisher_signature", {{"key_id", "local-publisher-key-1"}}},
      {"required_capabilities", std::move(capabilities)},
  });
  v.manifest = json::Value(nlohmann::json{{"data_flow", "local_only"}, {"network", "none"}});
  v.platforms = {"macos_arm64"};
  v.package_bytes = 20480;
  v.created_at = std::move(created_at);
  return v;
}

}  // namespace

// Builds a new state on each call. The record ids are random while dates and hashes are literals,
// so two calls differ in their ids even for the same organisation and member.
SkillsState demo_skills(const Organisation& org, const Member& owner) {
  SkillsState s;
  // The ids are drawn before any record is built because several records share them: `v1` is named
  // by the Skill, its version, two evaluations and the binding.
  const std::string notes_id = random_uuid();
  const std::string v1 = random_uuid();
  const std::string v11 = random_uuid();
  // The Skill names `v1` as its version although 1.1.0 below is approved too; that gap is what
  // makes 1.1.0 a waiting update. Naming `v11` here would leave nothing to update to. The last
  // date equals the creation date of 1.1.0.
  s.skills.push_back(StoredSkill{
      org.id,
      api::SkillView{notes_id, "release-notes", "Release notes",
                     "Drafts release notes from merged changes and the change log.", "organization",
                     owner.user_id, "active", v1, "2026-01-05T09:00:00Z", "2026-01-12T15:30:00Z"}});
  // A braced list of plain strings becomes a JSON array, here `["filesystem.read"]`. The content
  // hash is repeated in this version's trusted evaluation below, so the two literals have to
  // change together.
  auto first = version(v1, "approved", "1.0.0",
                       "sha256:3f9a0c2e51b7d4886f0e2a91c5d7b3e4a8f6c1d2e9b0a7f3c4d5e6f7a8b9c0d1",
                       owner, "2026-01-05T09:10:00Z", {"filesystem.read"});
  first.published_at = "2026-01-06T08:00:00Z";
  // Asks for one capability more than 1.0.0, `filesystem.write`, so taking the update also widens
  // what the Skill requires.
  auto second = version(v11, "approved", "1.1.0",
                        "sha256:8c1d2e3f4a5b6c7d8e9f0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6e7f8a9b0c1d",
                        owner, "2026-01-12T15:30:00Z", {"filesystem.read", "filesystem.write"});
  second.published_at = "2026-01-12T16:00:00Z";
  // A version is tied to its Skill by the id stored beside it, so both entries carry `notes_id`.
  s.versions.push_back(StoredSkillVersion{notes_id, first});
  s.versions.push_back(StoredSkillVersion{notes_id, second});

  const std::string summary_id = random_uuid();
  const std::string draft = random_uuid();
  // No version is named here, since the only one this Skill has is a draft.
  s.skills.push_back(StoredSkill{
      org.id, api::SkillView{summary_id, "meeting-summary", "Meeting summary",
                             "Summarises a meeting transcript into decisions and actions.",
                             "private", owner.user_id, "active", std::nullopt,
                             "2026-02-02T10:00:00Z", "2026-02-02T10:00:00Z"}});
  // The empty array is spelled out because `{}` would make the capabilities a JSON null instead of
  // an empty list.
  s.versions.push_back(StoredSkillVersion{
      summary_id, version(draft, "draft", "0.1.0",
                          "sha256:0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9",
                          owner, "2026-02-02T10:05:00Z", nlohmann::json::array())});

  // Tied to 1.0.0 twice, by version id and by content hash, and its capabilities match the ones
  // that version requires.
  s.trusted_evaluations.push_back(api::TrustedSkillEvaluationView{
      random_uuid(),
      v1,
      "sha256:3f9a0c2e51b7d4886f0e2a91c5d7b3e4a8f6c1d2e9b0a7f3c4d5e6f7a8b9c0d1",
      "suite-2026.1",
      "passed",
      {},
      {"filesystem.read"},
      "evaluator.local",
      "local-evaluator-key-1",
      "sha256:5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f",
      std::nullopt,
      "2026-01-05T12:00:00Z",
      "2026-01-05T12:00:05Z"});
  // The contrasting outcome for 1.1.0: it needs review, carries one finding, and has a further
  // hash where the passed evaluation has none. Its content hash must stay equal to the one given
  // to `second`.
  s.trusted_evaluations.push_back(api::TrustedSkillEvaluationView{
      random_uuid(),
      v11,
      "sha256:8c1d2e3f4a5b6c7d8e9f0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6e7f8a9b0c1d",
      "suite-2026.1",
      "needs_review",
      {"writes_outside_declared_paths"},
      {"filesystem.read", "filesystem.write"},
      "evaluator.local",
      "local-evaluator-key-1",
      "sha256:6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a",
      "sha256:7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b",
      "2026-01-12T17:00:00Z",
      "2026-01-12T17:00:04Z"});
  // Kept in a separate list from the trusted evaluations. It points at 1.0.0 by version id alone,
  // with no content hash, and holds its platform and score as free-form JSON.
  s.evaluations.push_back(api::SkillEvaluationView{random_uuid(),
                                                   org.id,
                                                   v1,
                                                   "community-1",
                                                   "lint-bot",
                                                   json::Value(nlohmann::json{{"os", "macos"}}),
                                                   "passed",
                                                   std::nullopt,
                                                   std::nullopt,
                                                   json::Value(nlohmann::json{{"score", 0.92}}),
                                                   {"filesystem.read"},
                                                   "2026-01-06T09:00:00Z"});

  // The third id is made on the spot and not kept, so no other record built here refers to it. The
  // proposal belongs to the release notes Skill through `notes_id`, and its hash differs from
  // those of both versions.
  s.proposals.push_back(api::SkillProposalView{
      random_uuid(), org.id, random_uuid(), notes_id, owner.user_id, "review",
      "sha256:9d0e1f2a3b4c5d6e7f8a9b0c1d2e3f4a5b6c7d8e9f0a1b2c3d4e5f6a7b8c9d0e",
      json::Value(nlohmann::json::object()), std::nullopt, std::nullopt, "2026-02-10T11:00:00Z",
      "2026-02-10T11:00:00Z"});

  // The exact binding holds the version's id, not the text "1.0.0", so it stays on the first
  // version while 1.1.0 waits. The target is the fixed Station id that the Station seed uses as
  // well, so neither seed has to hand an id to the other.
  s.bindings.push_back(api::SkillBindingView{
      random_uuid(), org.id, notes_id,
      json::Value(nlohmann::json{{"kind", "exact"}, {"value", v1}}),
      api::binding_target("station", kDemoStationId), true,
      json::Value(nlohmann::json::object()), owner.user_id, "2026-01-07T10:00:00Z",
      "2026-01-07T10:00:00Z"});
  return s;
}

}  // namespace tarno::test_service
