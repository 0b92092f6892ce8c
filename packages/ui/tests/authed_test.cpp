// The signed-in frame in the in-memory document: the shell skeleton while the page below is
// suspended, the account and organisation loads into the shared data, and sign-out from inside
// the frame.

#include <gtest/gtest.h>

#include <filesystem>

#include "api/token_storage.hpp"
#include "pending_call.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "temporary_home.hpp"
#include "ui/console/auth.hpp"
#include "ui/session_calls.hpp"
#include "ui/shell_data.hpp"

namespace tarno::ui::console {
namespace authed_test {

using namespace tarno::reactive;
using testing::Pending;

struct Loads {
  Pending<api::CallResult<api::AccountView>> account;
  Pending<api::CallResult<std::vector<api::OrgView>>> orgs;
  Pending<int> page;  // what the page waits for before it shows
  int given_sign_outs = 0;
};

std::string describe(const Loaded<api::AccountView>& value) {
  if (!value) return "loading";
  if (const auto* account = std::get_if<api::AccountView>(&*value)) return account->email;
  return "error: " + std::get<std::string>(*value);
}

std::string describe(const Loaded<std::vector<api::OrgView>>& value) {
  if (!value) return "loading";
  if (const auto* orgs = std::get_if<std::vector<api::OrgView>>(&*value))
    return std::to_string(orgs->size()) + " organisations";
  return "error: " + std::get<std::string>(*value);
}

struct PageProps {
  Loads* loads;
  bool operator==(const PageProps&) const = default;
};

// A signed-in page: waits for its own data, then shows the shared data and offers sign-out as
// the navigation does.
Node page(Scope& cx, const PageProps& p) {
  auto held = use_resource(cx, [loads = p.loads] { return loads->page.next(); });
  if (!held.ready()) return suspend(cx);
  auto* shell = use_context<ShellData>(cx);
  const auto calls = use_session_calls(cx);
  return h("main").children({
      h("p").attr("data-testid", "account").child(describe(shell->account.read())),
      h("p").attr("data-testid", "orgs").child(describe(shell->orgs.read())),
      h("button").on_click([calls](const Event&) { calls.sign_out(); }).child("Sign out"),
  });
}

struct HostProps {
  Loads* loads;
  AuthServices services;
  bool operator==(const HostProps& other) const { return loads == other.loads; }
};

// The calls a test gives above the guard, then the guard around the page.
Node host(Scope& cx, const HostProps& p) {
  Loads* loads = p.loads;
  SessionCalls calls;
  calls.sign_out = [loads] { ++loads->given_sign_outs; };
  calls.account = [loads] { return loads->account.next(); };
  calls.list_orgs = [loads] { return loads->orgs.next(); };
  provide_context(cx, std::move(calls));
  return component(console_guard, ConsoleGuardProps{p.services, component(page, PageProps{loads})});
}

class AuthedTest : public testing::TemporaryHome {
 protected:
  void mount_signed_in(const std::string& token) {
    ASSERT_TRUE(api::storage::store(token));
    AuthServices services;
    services.validate = [](api::SecretText) { return ready_future(api::CallResult<bool>(true)); };
    services.login = [this](std::string, std::string) { return login_.next(); };
    app_.mount(component(host, HostProps{&loads_, services}));
  }
  std::string text(std::string_view id) {
    const auto* node = app_.by_test_id(id);
    return node ? node->text_content() : std::string("(absent)");
  }
  bool skeleton() { return !find_all_by_class(app_.dom().body(), "skel-shell").empty(); }
  void show_page() {
    while (!loads_.page.promises.empty()) loads_.page.answer(1);
    app_.settle();
  }

  Loads loads_;
  Pending<api::CallResult<api::LoginOutcome>> login_;
  TestApp app_;
};

api::AccountView account(std::string email) {
  api::AccountView a;
  a.email = std::move(email);
  return a;
}

TEST_F(AuthedTest, ASuspendedPageShowsTheShellSkeletonThenThePage) {
  mount_signed_in("tok");
  EXPECT_TRUE(skeleton());
  EXPECT_EQ(app_.by_test_id("account"), nullptr);
  show_page();
  EXPECT_FALSE(skeleton());
  EXPECT_EQ(text("account"), "loading");
}

TEST_F(AuthedTest, TheAccountAndOrganisationsLoadOnceIntoTheSharedData) {
  mount_signed_in("tok");
  show_page();
  // Both loads start together, before either answers.
  EXPECT_EQ(loads_.account.calls, 1);
  EXPECT_EQ(loads_.orgs.calls, 1);
  loads_.orgs.answer(std::vector<api::OrgView>{{"o1", "Acme", "company", "owner", std::nullopt}});
  app_.settle();
  EXPECT_EQ(text("orgs"), "1 organisations");
  EXPECT_EQ(text("account"), "loading");
  loads_.account.answer(account("ada@example.eu"));
  app_.settle();
  EXPECT_EQ(text("account"), "ada@example.eu");
  EXPECT_EQ(loads_.account.calls, 1);
  EXPECT_EQ(loads_.orgs.calls, 1);
}

TEST_F(AuthedTest, AFailedLoadKeepsItsCleanedMessageAndTheSession) {
  mount_signed_in("tok");
  show_page();
  loads_.account.answer(std::unexpected(api::ServiceCallError::server("session expired", 401)));
  loads_.orgs.answer(std::unexpected(
      api::ServiceCallError::transport(api::RequestStage::Connect, "connection refused")));
  app_.settle();
  EXPECT_EQ(text("account"), "error: session expired");
  EXPECT_NE(text("orgs").find("connection refused"), std::string::npos) << text("orgs");
  // Only the validation's explicit false signs out; a failed load does not retry either.
  EXPECT_EQ(api::storage::load(), "tok");
  EXPECT_EQ(loads_.account.calls, 1);
}

TEST_F(AuthedTest, SignOutFromTheFrameReturnsToSignInAndANewSessionLoadsAfresh) {
  mount_signed_in("tok-1");
  show_page();
  loads_.account.answer(account("ada@example.eu"));
  loads_.orgs.answer(std::vector<api::OrgView>{});
  app_.settle();

  app_.click(app_.by_role("button", "Sign out"));
  // The guard's session signed out, not only the calls given above it.
  EXPECT_EQ(loads_.given_sign_outs, 0);
  EXPECT_NE(app_.by_role("heading", "Back to the control room."), nullptr);
  EXPECT_FALSE(std::filesystem::exists(token_file()));

  app_.type(app_.by_label("Work email"), "bob@example.eu");
  app_.type(app_.by_label("Password"), "pw");
  app_.submit(find_all_by_tag(app_.dom().body(), "form")[0]);
  login_.answer(api::LoginOutcome{api::LoginToken{"tok-2"}});
  app_.settle();
  show_page();
  EXPECT_EQ(text("account"), "loading");  // fresh shared data, not the last user's
  EXPECT_EQ(loads_.account.calls, 2);
  EXPECT_EQ(loads_.orgs.calls, 2);
  loads_.account.answer(account("bob@example.eu"));
  app_.settle();
  EXPECT_EQ(text("account"), "bob@example.eu");
}

}  // namespace authed_test
}  // namespace tarno::ui::console
