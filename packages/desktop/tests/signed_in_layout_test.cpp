// The signed-in layout in the in-memory document: behind the console guard, the workbench frame
// with the account the signed-in frame loaded, navigation between the workbench sections, and
// sign-out from the frame back to the sign-in page.

#include "desktop/signed_in_layout.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "api/token_storage.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "ui/console/auth.hpp"
#include "ui/session_calls.hpp"

namespace tarno::desktop {
namespace {

using namespace tarno::reactive;

// The section is the path segment behind /chat/app/. The bare /chat/app and a console path have
// none, and the answer is nullopt rather than an empty string.
TEST(SignedInLayout, TheWorkbenchSectionOfAPath) {
  EXPECT_EQ(workbench_section("/chat/app/stations"), "stations");
  EXPECT_EQ(workbench_section("/chat/app/skills"), "skills");
  EXPECT_EQ(workbench_section("/chat/app/activity"), "activity");
  EXPECT_EQ(workbench_section("/chat/app"), std::nullopt);
  EXPECT_EQ(workbench_section("/console/organisations"), std::nullopt);
}

// Each call answers with an already resolved future, so the frame gets its data without a network.
// The account and the settings are captured by value because the lambdas outlive this function's
// locals.
ui::SessionCalls service() {
  api::AccountView account;
  account.email = "ada@example.eu";
  account.full_name = "Ada Lovelace";
  api::ChatSettingsView settings;
  settings.enabled = true;
  return ui::SessionCalls{
      .chat_settings =
          [settings] { return ready_future(api::CallResult<api::ChatSettingsView>(settings)); },
      .chat_feature_flags =
          [] {
            return ready_future(api::CallResult<std::vector<api::FeatureFlagView>>(
                std::vector<api::FeatureFlagView>{{"passages", true, {}},
                                                  {"stations_ui", true, {}},
                                                  {"private_skills", true, {}}}));
          },
      .chat_assigned_gates =
          [](std::uint64_t) {
            return ready_future(
                api::CallResult<std::vector<api::GateView>>(std::vector<api::GateView>{}));
          },
      .sign_out = [] {},
      .account = [account] { return ready_future(api::CallResult<api::AccountView>(account)); },
      .list_orgs =
          [] {
            return ready_future(
                api::CallResult<std::vector<api::OrgView>>(std::vector<api::OrgView>{}));
          },
  };
}

// The calls are provided at the root, above the guard, since the layout takes no properties and
// has to find them in its context. Validation accepts whatever token it gets, which leaves the
// presence of a stored token to decide between the frame and the sign-in page.
Node app(Scope& cx) {
  provide_context(cx, service());
  ui::console::AuthServices auth;
  auth.validate = [](api::SecretText) { return ready_future(api::CallResult<bool>(true)); };
  return component(ui::console::console_guard,
                   ui::console::ConsoleGuardProps{auth, component(signed_in_layout)});
}

const DomNode* link_to(TestApp& app, std::string_view href) {
  for (const auto* a : find_all_by_class(app.dom().body(), "workbench-destination"))
    if (a->attr("href") == href) return a;
  // A miss is reported here with the wanted href, as the returned null would not say which link
  // was absent.
  ADD_FAILURE() << "no link to " << href;
  return nullptr;
}

std::string current_destination(TestApp& app) {
  for (const auto* a : find_all_by_class(app.dom().body(), "workbench-destination"))
    if (a->attr("aria-current") == "page") return a->attr("href").value_or("");
  return "(none)";
}

// Gives the test a home folder of its own, because the session token is a file below HOME.
class SignedInLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the string has to be writable and holds the
    // real path afterwards.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarno-desktop-home-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* value = std::getenv("HOME")) saved_ = value;
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) ::setenv("HOME", saved_->c_str(), 1);
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be deleted does not
    // fail the test.
    std::filesystem::remove_all(home_, ignored);
  }
  std::filesystem::path home_;
  std::optional<std::string> saved_;
};

TEST_F(SignedInLayoutTest, TheFrameShowsTheAccountAndFollowsTheNavigation) {
  // Stored before the app is mounted, so that the guard finds a token at its first look.
  ASSERT_TRUE(api::storage::store("tok"));
  TestApp app_(component(app));
  ASSERT_NE(app_.by_text("ada@example.eu"), nullptr) << app_.html();
  EXPECT_EQ(app_.by_role("heading", "Back to the control room."), nullptr);
  EXPECT_EQ(current_destination(app_), "/chat/app/activity");

  app_.click(link_to(app_, "/chat/app/stations"));
  EXPECT_EQ(current_destination(app_), "/chat/app/stations");
  // The chat has no page yet: its link changes nothing.
  app_.click(link_to(app_, "/chat/app"));
  EXPECT_EQ(current_destination(app_), "/chat/app/stations");

  app_.click(app_.by_role("button", "Sign out"));
  EXPECT_NE(app_.by_role("heading", "Back to the control room."), nullptr);
  // The sign_out call given to the app does nothing, so the token file is removed by the code
  // under test and not by the service.
  EXPECT_FALSE(std::filesystem::exists(home_ / ".tarno" / "session.token"));
}

}  // namespace
}  // namespace tarno::desktop
