// A Skill version's row: its facts, the status moves by table, the confirmed
// revocation, and success and failure of a move.

#include <gtest/gtest.h>

#include "api/records/skill_version.hpp"
#include "reactive/test_app.hpp"
#include "skill_fakes.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/version_row.hpp"

namespace tarno::ui::chat {
namespace skill_version_row_test {

using namespace tarno::reactive;
using testing::FakeSkills;

// Mounts a version row in a TestApp over a FakeSkills service and reads the DOM it renders. A test
// mounts a version, then finds buttons by role and clicks them. The requests sent can be read in
// service.log, and the reload signal goes up by one for a move that succeeds. Service and signal
// belong to the fixture, so a second mount in the same test replaces the app but keeps their
// content.
struct VersionRowTest : ::testing::Test {
  FakeSkills service;
  Signal<std::uint64_t> reload{0};
  // Declared last and so destroyed first: the mounted host holds a pointer to service, which must
  // outlive it.
  std::unique_ptr<TestApp> app;

  void mount(api::SkillVersionView v, bool can_manage = true) {
    app = std::make_unique<TestApp>(
        component(testing::skill_host,
                  testing::SkillHostProps{
                      &service, SkillVersionRow({std::move(v), {}, {}, reload, can_manage})}));
  }
  // Returns the labels in document order. An empty result can mean no block or a block without
  // buttons; has_lifecycle tells the two apart.
  std::vector<std::string> lifecycle_buttons() {
    std::vector<std::string> out;
    const auto blocks = find_all_by_class(app->dom().body(), "skill-lifecycle-actions");
    if (blocks.empty()) return out;
    for (const auto* b : find_all_by_tag(*blocks[0], "button")) out.push_back(b->text_content());
    return out;
  }
  bool has_lifecycle() {
    return !find_all_by_class(app->dom().body(), "skill-lifecycle-actions").empty();
  }
};

// Which buttons each status offers: the version table, revocation apart.
TEST_F(VersionRowTest, EachStatusOffersItsMoves) {
  // The lists are compared as vectors, so the order of the buttons counts too. Revocation comes
  // last for each known status, and superseded, which has no other move, still offers it.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"draft", {"Evaluating", "Revoke version"}},
      {"evaluating", {"Draft", "Pending approval", "Approved", "Rejected", "Revoke version"}},
      {"pending_approval", {"Approved", "Rejected", "Revoke version"}},
      {"approved", {"Superseded", "Revoke version"}},
      {"rejected", {"Evaluating", "Revoke version"}},
      {"superseded", {"Revoke version"}},
      {"Draft", {}},  // another letter case is unknown: an empty block
      {"archived", {}},
  };
  for (const auto& [status, buttons] : cases) {
    mount(testing::version("v1", status));
    // Checked apart from the labels, because for an unknown status an absent block would give the
    // same empty list.
    EXPECT_TRUE(has_lifecycle()) << status;
    EXPECT_EQ(lifecycle_buttons(), buttons) << status;
  }
  // A revoked version has no block at all, unlike an unknown status, which keeps an empty one. A
  // user who may not manage gets none either, even for a draft.
  mount(testing::version("v1", "revoked"));
  EXPECT_FALSE(has_lifecycle());
  mount(testing::version("v1", "draft"), false);
  EXPECT_FALSE(has_lifecycle());
}

TEST_F(VersionRowTest, FactsReadTheVersionAndTheManifest) {
  auto v = testing::version("v7", "pending_approval", "2.1.0");
  // Replaces the JSON the helper built, so it repeats the id, status and semantic version. The
  // capabilities become a JSON array with a number beside the string, to show what the row does
  // with an entry that is not text.
  v.version = json::Value(nlohmann::json{{"id", "v7"},
                                         {"status", "pending_approval"},
                                         {"semantic_version", "2.1.0"},
                                         {"content_hash", "sha256:abc"},
                                         {"publisher", {{"id", "pub-1"}}},
                                         {"publisher_signature", {{"key_id", "key-9"}}},
                                         {"required_capabilities", {"filesystem.read", 7}}});
  v.manifest = json::Value(nlohmann::json{{"data_flow", "local_only"}});
  v.platforms = {"macos_arm64", "linux"};
  v.package_bytes = 4096;
  mount(v);
  EXPECT_NE(app->by_text("v2.1.0"), nullptr);
  EXPECT_EQ(app->by_text("Pending approval")->attr("class"), "workbench-state live");
  EXPECT_EQ(app->by_text("v7")->attr("title"), "v7");
  // Two of these are JSON texts: the data flow keeps its quotes, and null appears although no
  // field above is set to null, so it stands for a value that is absent.
  for (const char* shown : {"4096", "2", "sha256:abc", "pub-1", "key-9", "Macos arm64, Linux",
                            "\"local_only\"", "null", "filesystem.read"})
    EXPECT_NE(app->by_text(shown), nullptr) << shown;
  const auto disclosure = find_all_by_class(app->dom().body(), "skill-version-disclosure");
  // An assertion that stops the test, since the lines below index the first disclosure.
  ASSERT_EQ(disclosure.size(), 1u);
  EXPECT_EQ(find_all_by_tag(*disclosure[0], "dt").size(), 4u);  // no publication row
  // The number item of the capabilities shows an empty code.
  const auto items =
      find_all_by_tag(*find_all_by_class(*disclosure[0], "skill-token-list")[0], "li");
  // The number 7 keeps its place in the list: two entries give two items, and the second is blank
  // rather than dropped.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]->text_content(), "");
}

TEST_F(VersionRowTest, AMoveReloadsOnSuccessAndShowsAFailure) {
  mount(testing::version("v1", "evaluating"));
  // Holding the answer keeps the move in flight, so the busy state can be seen before release lets
  // it finish.
  service.hold = true;
  service.failing = {"version v1 approved"};
  app->click(app->by_role("button", "Approved"));
  EXPECT_TRUE(app->by_role("button", "Draft")->has_attr("disabled"));
  app->click(app->by_role("button", "Draft"));  // ignored while busy
  service.release();
  app->settle();
  // Exactly one entry proves that the click on Draft sent nothing while the first move was
  // pending.
  EXPECT_EQ(service.log, std::vector<std::string>{"version v1 approved"});
  EXPECT_EQ(reload.peek(), 0u);
  ASSERT_NE(app->by_role("alert"), nullptr);
  EXPECT_EQ(app->by_role("alert")->text_content(),
            error_text(testing::refusal("version v1 approved")));
  EXPECT_FALSE(app->by_role("button", "Draft")->has_attr("disabled"));

  // The refusal of the approval is still set, but this move asks for another status and passes.
  // Starting it also has to clear the earlier alert.
  service.hold = false;
  app->click(app->by_role("button", "Pending approval"));
  EXPECT_EQ(service.log.back(), "version v1 pending_approval");
  EXPECT_EQ(app->by_role("alert"), nullptr);
  EXPECT_EQ(reload.peek(), 1u);
}

TEST_F(VersionRowTest, RevocationAsksFirstAndCancelSendsNothing) {
  mount(testing::version("v1", "approved"));
  app->click(app->by_role("button", "Revoke version"));
  // Asking replaces the button: Cancel and the confirmation take its place until one of them is
  // pressed.
  EXPECT_EQ(app->by_role("button", "Revoke version"), nullptr);
  app->click(app->by_role("button", "Cancel"));
  EXPECT_TRUE(service.log.empty());
  app->click(app->by_role("button", "Revoke version"));
  app->advance(std::chrono::seconds(10));  // no timer disarms it
  app->click(app->by_role("button", "Confirm revocation"));
  // The whole log is compared, so the first click, the cancelled round and the wait are all shown
  // to have sent no request.
  EXPECT_EQ(service.log, std::vector<std::string>{"version v1 revoked"});
  EXPECT_EQ(reload.peek(), 1u);
}

}  // namespace skill_version_row_test
}  // namespace tarno::ui::chat
