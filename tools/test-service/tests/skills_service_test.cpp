// The local service's Skills calls: the demo catalogue, uploads (a real tar and a ".tar" that is
// none), version and proposal moves by their tables, and bindings.

#include <algorithm>
#include <cstring>

#include "api/records/skill_binding_form.hpp"
#include "api/records/skill_proposal_rules.hpp"
#include "api/records/skill_version.hpp"
#include "json/value_tree.hpp"
#include "client.hpp"
#include "test_service/service.hpp"
#include "test_service/state.hpp"

namespace tarno::test_service {
namespace {

using testing::Client;
using testing::sign_in;

// One file "SKILL.md" holding `body`, as tar writes it: a ustar header, the content padded to
// 512 bytes and two empty blocks.
std::string tar_of(const std::string& body) {
  // The header starts as zero bytes, so fields that are not written stay empty and text shorter
  // than its field is already ended by a NUL.
  std::string header(512, '\0');
  std::memcpy(header.data(), "SKILL.md", 8);
  std::memcpy(header.data() + 100, "0000644", 7);
  std::memcpy(header.data() + 108, "0000000", 7);
  std::memcpy(header.data() + 116, "0000000", 7);
  char size[12];
  // The size is 11 octal digits: a body of 18 bytes gives 00000000022. Only the digits are copied,
  // and the field's twelfth byte stays NUL.
  std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(body.size()));
  std::memcpy(header.data() + 124, size, 11);
  std::memcpy(header.data() + 136, "00000000000", 11);
  header[156] = '0';
  // Six bytes take in the NUL that ends the magic; the version "00" after it has no terminator.
  std::memcpy(header.data() + 257, "ustar", 6);
  std::memcpy(header.data() + 263, "00", 2);
  // The checksum is summed with its own field read as eight spaces, so this fill comes after every
  // other field is written and before the sum. A field changed later would make the header
  // invalid.
  std::memset(header.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  // Six octal digits and a NUL replace seven of the eight spaces; the last space stays. 512 bytes
  // of at most 255 sum to 130560, octal 377000, so six digits suffice.
  std::snprintf(header.data() + 148, 8, "%06o", sum);
  std::string content = body;
  // Rounds up to whole blocks: 18 bytes become 512, 512 stay 512, and an empty body gets no block.
  // With the header and the two end blocks, an 18-byte body makes an archive of 2048 bytes.
  content.resize((body.size() + 511) / 512 * 512, '\0');
  return header + content + std::string(1024, '\0');
}

// Each three bytes become a 24-bit number, read out as four 6-bit indexes. A lone "M" (77) gives
// indexes 19 and 16, then two pads: "TQ==".
std::string base64(std::string_view bytes) {
  static constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Read as unsigned char: where char is signed, a byte over 0x7f would extend its sign into the
    // high bits and index past the alphabet.
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    // No mask is needed here, as the number has 24 bits and this shift leaves six.
    out.push_back(a[n >> 18]);
    out.push_back(a[(n >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? a[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? a[n & 63] : '=');
  }
  return out;
}

// GoogleTest builds the fixture anew for each test, so a test starts from the demo data whatever
// another one uploaded, approved or revoked. The members are initialised in the order they are
// declared: the client needs the service's origin, and the token needs both.
struct SkillsService : ::testing::Test {
  std::unique_ptr<Service> service = [] {
    auto s = Service::start({});
    // A member's initialiser cannot use ASSERT, and no test means anything without a service, so
    // the whole run ends here.
    if (!s) std::abort();
    return std::move(*s);
  }();
  Client client{service->origin()};
  std::string token = sign_in(client, kDemoEmail, service->demo_password());

  // Asks the service each time, so a second call sees what the test has changed, while a view
  // returned earlier stays as it was. An unknown slug is recorded as a failure and gives an empty
  // view.
  api::SkillView skill(std::string_view slug) {
    auto list = client(api::chat_list_skills, token);
    EXPECT_TRUE(list);
    for (const auto& s : *list)
      if (s.slug == slug) return s;
    ADD_FAILURE() << "no Skill " << slug;
    return {};
  }
  // A failed call is recorded and gives an empty list. The tests take index 0 as the first
  // version.
  std::vector<api::SkillVersionView> versions(const std::string& id) {
    auto list = client(api::chat_skill_versions, token, id);
    EXPECT_TRUE(list) << list.error().display_text();
    return list ? *list : std::vector<api::SkillVersionView>{};
  }
};

TEST_F(SkillsService, TheDemoCatalogueHasAnUpdateAProposalAndEvaluations) {
  const auto flags = client(api::chat_feature_flags, token);
  ASSERT_TRUE(flags);
  for (const char* key : {"private_skills", "organization_skills"})
    EXPECT_TRUE(
        std::ranges::any_of(*flags, [&](const auto& f) { return f.key == key && f.enabled; }));
  const auto notes = skill("release-notes");
  const auto list = versions(notes.id);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(api::skill_has_update(notes, list));
  const auto first = api::skill_version_text(list[0], "id").value_or("");
  // Evaluations are asked for by a version's id, not the Skill's.
  const auto trusted = client(api::chat_trusted_skill_evaluations, token, first);
  ASSERT_TRUE(trusted);
  EXPECT_EQ(trusted->size(), 1u);
  const auto proposals = client(api::chat_skill_proposals, token, std::uint64_t{200});
  ASSERT_TRUE(proposals);
  ASSERT_EQ(proposals->size(), 1u);
  EXPECT_EQ(proposals->front().target_skill_id, notes.id);
  const auto missing = client(api::chat_get_skill, token, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, 404);
}

// What a Skill's page loads: the demo Station carries the first version, enabled.
TEST_F(SkillsService, TheDemoStationCarriesTheFirstVersion) {
  const auto notes = skill("release-notes");
  const auto first = api::skill_version_text(versions(notes.id)[0], "id").value_or("");
  const auto stations = client(api::chat_list_stations, token);
  ASSERT_TRUE(stations);
  ASSERT_TRUE(std::ranges::any_of(*stations, [](const auto& s) { return s.id == kDemoStationId; }));
  const auto bindings =
      client(api::chat_skill_bindings, token, std::string("station"), std::string(kDemoStationId));
  ASSERT_TRUE(bindings) << bindings.error().display_text();
  ASSERT_EQ(bindings->size(), 1u);
  EXPECT_EQ(bindings->front().skill_id, notes.id);
  EXPECT_TRUE(bindings->front().enabled);
  EXPECT_EQ(bindings->front().selector.tree().value("value", ""), first);
  // The same id under another kind of target finds nothing, so the lookup goes by kind and id
  // together.
  const auto chambers =
      client(api::chat_skill_bindings, token, std::string("chamber"), std::string(kDemoStationId));
  ASSERT_TRUE(chambers);
  EXPECT_TRUE(chambers->empty());
}

// The Skill's versions are counted through the test: one at the start, one more for each of the
// two accepted uploads, none for the two refused, so three at the end.
TEST_F(SkillsService, ATarBecomesADraftVersionAndAnythingElseIsRefused) {
  const auto summary = skill("meeting-summary");
  const auto archive = tar_of("# Meeting summary\n");
  const auto uploaded = client(api::chat_upload_skill_version, token, summary.id, base64(archive));
  ASSERT_TRUE(uploaded) << uploaded.error().display_text();
  EXPECT_FALSE(uploaded->artifact_reused);
  EXPECT_EQ(api::skill_version_text(uploaded->version, "status"), "draft");
  // The size is that of the decoded archive, 2048 bytes, not of the 2732 characters of base64
  // sent.
  EXPECT_EQ(uploaded->version.package_bytes, archive.size());
  EXPECT_EQ(versions(summary.id).size(), 2u);
  // The same bytes again reuse the stored artifact but still add a version, which the last count
  // shows.
  const auto again = client(api::chat_upload_skill_version, token, summary.id, base64(archive));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->artifact_reused);

  // The base64 itself is valid, so the refusal is about the decoded content.
  const auto not_tar = client(api::chat_upload_skill_version, token, summary.id,
                              base64("plain text with a .tar name"));
  ASSERT_FALSE(not_tar);
  EXPECT_EQ(not_tar.error().message, "the archive is not an uncompressed tar package");
  EXPECT_EQ(not_tar.error().code, 422);
  // Only one letter of the name differs: 'S' to 'X' raises the header's sum by 5 while the stored
  // one stays. Size and layout are still those of a tar.
  auto broken = archive;
  broken[0] = 'X';  // the checksum no longer matches
  EXPECT_FALSE(client(api::chat_upload_skill_version, token, summary.id, base64(broken)));
  EXPECT_EQ(versions(summary.id).size(), 3u);
}

TEST_F(SkillsService, VersionsMoveByTheTable) {
  const auto summary = skill("meeting-summary");
  const auto id = api::skill_version_text(versions(summary.id)[0], "id").value_or("");
  // Approval straight from draft is refused, and the version must stay a draft for the loop below
  // to begin with "evaluating".
  const auto refused = client(api::chat_transition_skill_version, token, id,
                              api::SkillVersionTransitionView{"approved"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "a draft version cannot become approved");
  for (const char* status : {"evaluating", "approved"}) {
    const auto moved = client(api::chat_transition_skill_version, token, id,
                              api::SkillVersionTransitionView{status});
    ASSERT_TRUE(moved) << status;
    EXPECT_EQ(api::skill_version_text(*moved, "status"), status);
  }
  // Approval also makes the version the Skill's current one. The Skill is fetched again because
  // `summary` was read before the moves.
  EXPECT_EQ(skill("meeting-summary").current_version_id, id);
}

TEST_F(SkillsService, ProposalsMoveByTheirTableAndAnApprovalNamesAVersion) {
  const auto notes = skill("release-notes");
  const auto version = api::skill_version_text(versions(notes.id)[1], "id").value_or("");
  const auto proposal = client(api::chat_skill_proposals, token, std::uint64_t{200})->front();
  // The refused move must leave the proposal as it was, since the approval below starts from the
  // same status.
  const auto early = client(api::chat_transition_skill_proposal, token, proposal.id,
                            *api::skill_proposal_transition("scanning", std::nullopt));
  ASSERT_FALSE(early);
  const auto approved = client(api::chat_transition_skill_proposal, token, proposal.id,
                               *api::skill_proposal_transition("approved", version));
  ASSERT_TRUE(approved) << approved.error().display_text();
  EXPECT_EQ(approved->status, "approved");
  EXPECT_EQ(approved->resulting_skill_version_id, version);
}

TEST_F(SkillsService, BindingsPinApprovedVersionsOnly) {
  const auto notes = skill("release-notes");
  const auto list = versions(notes.id);
  const auto v1 = api::skill_version_text(list[0], "id").value_or("");
  const auto v2 = api::skill_version_text(list[1], "id").value_or("");
  // The target is written as kind and id with a bar between; the listing further down asks for the
  // same two as separate arguments. A new binding starts disabled.
  const auto created = client(api::chat_create_skill_binding, token,
                              *api::new_skill_binding(notes.id, v1, "station|st-1"));
  ASSERT_TRUE(created) << created.error().display_text();
  EXPECT_FALSE(created->enabled);
  // One Skill has one binding per target: naming another version is still a conflict, and the
  // version is changed by retargeting instead.
  const auto twice = client(api::chat_create_skill_binding, token,
                            *api::new_skill_binding(notes.id, v2, "station|st-1"));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().code, 409);

  // Another Skill and another target, so that the conflict above cannot be what refuses this one.
  const auto summary = skill("meeting-summary");
  const auto draft = api::skill_version_text(versions(summary.id)[0], "id").value_or("");
  const auto unapproved = client(api::chat_create_skill_binding, token,
                                 *api::new_skill_binding(summary.id, draft, "chamber|c-1"));
  ASSERT_FALSE(unapproved);
  EXPECT_EQ(unapproved.error().message, "only an approved version can be bound");

  // Enabled before the retarget, to show that a binding keeps its enabled state when its version
  // changes.
  ASSERT_TRUE(client(api::chat_set_skill_binding_enabled, token, created->id, true));
  const auto moved = client(api::chat_retarget_skill_binding, token, created->id, v2);
  ASSERT_TRUE(moved);
  EXPECT_EQ(api::selector_value(*moved), v2);
  EXPECT_TRUE(moved->enabled);
  // Still one entry: the retarget changed the binding in place and added none.
  const auto listed = client(api::chat_skill_bindings, token, "station", "st-1");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_TRUE(client(api::chat_delete_skill_binding, token, created->id));
  EXPECT_TRUE(client(api::chat_skill_bindings, token, "station", "st-1")->empty());
  EXPECT_FALSE(client(api::chat_delete_skill_binding, token, created->id));
}

TEST_F(SkillsService, CreatingASkillChecksTheSlug) {
  const auto made =
      client(api::chat_create_skill, token, api::NewSkillView{"private", "triage", "Triage", ""});
  ASSERT_TRUE(made) << made.error().display_text();
  EXPECT_EQ(made->owner_id, client(api::account, token)->user_id);
  // Only the display name differs, so the repeated slug is what is refused.
  EXPECT_FALSE(
      client(api::chat_create_skill, token, api::NewSkillView{"private", "triage", "Again", ""}));
  EXPECT_FALSE(
      client(api::chat_create_skill, token, api::NewSkillView{"private", "Bad--slug", "Bad", ""}));
  // Revoking keeps the Skill in the list with a new status; were it removed, the lookup by slug
  // would record a failure.
  ASSERT_TRUE(client(api::chat_revoke_skill, token, made->id));
  EXPECT_EQ(skill("triage").status, "revoked");
}

}  // namespace
}  // namespace tarno::test_service
