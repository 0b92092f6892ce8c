// The web pairing card on the Station page against the local service: a pairing created in the
// web app is reviewed and confirmed through the card, stored as this computer's new Station and
// the page starts its setup afresh; requests the card refuses (another operating system, an
// unusable status, an unknown id, a wrong code); a pairing link fills the card and focuses its
// review button. Storing the pairing needs a credential store, so the confirmation's success
// runs only inside scripts/with-secret-service.

#include "desktop/station_page/web_pairing_panel.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <string>
#include <vector>

#include "api/endpoints.hpp"
#include "api/session.hpp"
#include "json/write.hpp"
#include "local_service.hpp"
#include "page_root.hpp"
#include "reactive/test_app.hpp"
#include "settle_until.hpp"
#include "station/config/config_file.hpp"
#include "station/credentials/native_token_store.hpp"
#include "station/supervisor/supervisor_shared.hpp"
#include "station_dom.hpp"
#include "supervisor_fixture.hpp"
#include "wizard_harness.hpp"
#include "test_service/service.hpp"
#include "test_service/state.hpp"

namespace tarno::desktop::station_page::testing {
namespace web_pairing_panel_test {

using namespace tarno::reactive;
namespace fs = std::filesystem;
using desktop::testing::local_service;

// Turns a callback-style API call into a blocking one: `start` receives a callback that fills the
// promise, and `get()` waits for it. The callback refers to the local promise, which is valid
// because the function cannot return before the answer has arrived. ASSERT macros need a void
// function, so an error is recorded with ADD_FAILURE and an empty `T` is returned; callers that
// need a real value check for it.
template <class T, class Start>
T fetched(Start start) {
  std::promise<api::CallResult<T>> promise;
  start([&promise](api::CallResult<T> answer) { promise.set_value(std::move(answer)); });
  auto answer = promise.get_future().get();
  if (!answer) {
    ADD_FAILURE() << answer.error().display_text();
    return T{};
  }
  return std::move(*answer);
}

// Changes ASCII letters only; digits and the hyphen pass through, so "abcde-23456" becomes
// "ABCDE-23456".
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Plays both sides of a pairing: `create_pairing` issues it as the web app would, the helpers
// below drive the card, and `service_pairing` and `last_body` show what reached the service. The
// page and the supervisor share one temporary home, so what a confirmation writes can be read back
// from `context_.config_folder`.
class WebPairing : public station::testing::SupervisorFixture {
 protected:
  void SetUp() override {
    local_service();
    // A variable that is not set gets no entry here, so the loop in `TearDown` has nothing to put
    // back for it.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
      if (const char* value = std::getenv(name)) saved_env_.emplace_back(name, value);
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    // The supervisor reads the configuration the pairing writes.
    supervisor_.shared()->hooks.config_folder = [] { return station::config_dir(); };
    // Has to name the same folder that the hook above resolves from the changed environment, or
    // the page and the supervisor would look at different configurations.
    context_.config_folder = home_ / ".config" / "tarno-chat";
    context_.bridge.supervisor = [this] { return supervisor_; };
    // The aliasing constructor with an empty owner gives a non-null pointer that owns nothing, so
    // releasing the last copy never deletes `service_`, which belongs to the fixture.
    context_.bridge.service_calls = [this](const api::Session&) {
      return std::shared_ptr<station::StationServiceCalls>(std::shared_ptr<void>(), &service_);
    };
    // The process id keeps parallel runs apart and the static counter keeps the tests of one
    // process apart: the second `SetUp` in process 4242 signs up with a name ending in 4242-2.
    static int count = 0;
    auto token = fetched<std::string>([&](auto done) {
      api::console_signup("web-pairing-" + std::to_string(::getpid()) + "-" +
                              std::to_string(++count) + "@example.com",
                          "pw", std::move(done));
    });
    // `fetched` returns an empty string after a failed sign-up, so this stops before the session
    // is given an unusable token. The account request below goes through that session and has to
    // follow the sign-in.
    ASSERT_FALSE(token.empty());
    context_.session.sign_in(api::SecretText(token));
    account_ = fetched<api::AccountView>(
        [&](auto done) { context_.session.api().account(std::move(done)); });
  }
  // The page goes first, while its context and environment are still in place. The credential is
  // not part of the temporary home folder and needs its own deletion; the result is ignored
  // because a test that failed early may have stored none.
  void TearDown() override {
    app_.reset();
    if (paired_) (void)station::delete_native_token(*paired_);
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    for (const auto& [name, value] : saved_env_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  // The 2 is the protocol version that the review later shows as "v2". The answer carries the
  // one-time code beside the pairing view.
  api::IssuedStationPairingView create_pairing(std::string name,
                                               std::optional<std::string> platform) {
    return fetched<api::IssuedStationPairingView>([&](auto done) {
      context_.session.api().chat_create_station_pairing(name, platform, std::uint16_t{2},
                                                         std::move(done));
    });
  }

  // Waits for the card because `card()` takes the first match without checking that there is one.
  // A failed ASSERT in here leaves only this helper, not the calling test.
  void mount() {
    app_.emplace(component(page_in_context, ContextRootProps{&context_}));
    ASSERT_TRUE(settle_until([&] { return has_card(); }));
  }
  template <class F>
  bool settle_until(F done) {
    // Qualified because the unqualified name would find this member instead of the shared helper.
    return desktop::testing::settle_until(*app_, std::move(done));
  }
  const DomNode& body() { return app_->dom().body(); }
  bool has_card() { return !find_all_by_class(body(), "station-web-pairing").empty(); }
  // Looks the card up again on each call, so a test does not keep a node from before a re-render.
  // Needs a mounted card.
  const DomNode& card() { return *find_all_by_class(body(), "station-web-pairing").front(); }
  const DomNode* toggle() { return find_all_by_class(card(), "station-web-pairing-toggle").front(); }
  bool expanded() { return toggle()->attr("aria-expanded") == "true"; }
  const DomNode* review_button() { return app_->by_id("review-station-pairing"); }
  bool reviewing() { return !find_all_by_class(card(), "station-pairing-review").empty(); }
  // The button's label tells the two requests apart: "Checking…" while a review is under way,
  // "Confirming…" while a confirmation is. Waiting for neither covers success and refusal alike.
  bool busy() {
    return app_->by_role("button", "Checking…") != nullptr ||
           app_->by_role("button", "Confirming…") != nullptr;
  }
  std::vector<std::string> alerts() { return texts_of(find_all_by_role(card(), "alert")); }
  void enter(const std::string& id, const std::string& code) {
    app_->type(field(card(), "Pairing ID"), id);
    app_->type(field(card(), "One-time code"), code);
  }
  // Reviews what the fields hold and waits for the answer.
  void review() {
    ASSERT_NE(review_button(), nullptr);
    app_->click(review_button());
    ASSERT_TRUE(settle_until([&] { return !busy(); }));
  }
  // Later matches overwrite earlier ones, so the latest request to exactly this path wins; the
  // result is empty if there was none.
  std::string last_body(std::string_view path) {
    std::string body;
    for (const auto& request : local_service().requests())
      if (request.target == path) body = request.body;
    return body;
  }
  // Reads the service's own state instead of what the page shows. Callers that dereference the
  // result directly pass the id of a pairing they have just created.
  std::optional<api::StationPairingView> service_pairing(const std::string& id) {
    for (const auto& p : local_service().state().stations.pairings)
      if (p.view.id == id) return p.view;
    return std::nullopt;
  }

  chat_runner::testing::TempFolder home_;
  std::vector<std::pair<std::string, std::string>> saved_env_;
  PageContext context_;
  api::AccountView account_;
  std::optional<TestApp> app_;
  std::optional<std::string> paired_;
};

TEST_F(WebPairing, RefusedRequestsShowWhyAndKeepTheForm) {
  const auto elsewhere = create_pairing("Mac mini", "macos");
  // Names no platform, so the operating system gives no ground for refusal and the scripted status
  // alone decides the alert.
  const auto here = create_pairing("Studio", std::nullopt);
  mount();
  EXPECT_FALSE(expanded());
  app_->click(toggle());
  ASSERT_TRUE(expanded());

  struct Case {
    const char* name;
    std::string id;
    std::optional<std::string> status;  // the service answers the review with this status
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"another operating system", elsewhere.pairing.id, std::nullopt,
       "This pairing was created for a different operating system."},
      {"expired", here.pairing.id, "expired", "This pairing can no longer be used (expired)"},
      {"consumed", here.pairing.id, "consumed",
       "This pairing can no longer be used (already used)"},
      {"locked", here.pairing.id, "locked", "This pairing can no longer be used (locked)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a status the real service answers. With one, the scripted answer is the real pairing
    // with only its status changed, so nothing else can explain the refusal.
    if (c.status) {
      auto answered = here.pairing;
      answered.status = *c.status;
      local_service().script("/api/chat/stations/pairings/get",
                             {.body = json::to_text(answered).value()});
    }
    enter(c.id, "abcde-23456");
    review();
    // Comparing the whole list also shows that the alert of the previous case was replaced, not
    // added to.
    EXPECT_EQ(alerts(), std::vector<std::string>{c.shown});
    EXPECT_FALSE(reviewing());
    EXPECT_EQ(field(card(), "Pairing ID")->value(), c.id);
    EXPECT_TRUE(enabled(review_button()));
  }

  // An unknown request: the service's error as it displays.
  enter(core::Uuid::new_v4().to_string(), "ABCDE-23456");
  review();
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_NE(alerts()[0].find("no pairing"), std::string::npos) << alerts()[0];
  EXPECT_FALSE(reviewing());

  // Collapsing forgets the fields and the alert.
  app_->click(toggle());
  app_->click(toggle());
  EXPECT_EQ(field(card(), "Pairing ID")->value(), "");
  EXPECT_TRUE(alerts().empty());
}

TEST_F(WebPairing, AWrongCodeKeepsTheReviewAndStoresNothing) {
  const auto issued = create_pairing("Studio", "linux");
  mount();
  app_->click(toggle());
  // A review looks up the pairing without judging the code, so this wrong code still reaches the
  // review and is refused only on confirmation.
  enter(issued.pairing.id, "ZZZZZ-ZZZZZ");
  review();
  ASSERT_TRUE(reviewing());
  app_->click(app_->by_role("button", "Confirm this computer"));
  ASSERT_TRUE(settle_until([&] { return !busy(); }));
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_NE(alerts()[0].find("the pairing code does not match"), std::string::npos)
      << alerts()[0];
  EXPECT_TRUE(reviewing());
  EXPECT_TRUE(enabled(app_->by_role("button", "Confirm this computer")));
  // Exactly one failed attempt means that the click sent a single confirmation.
  EXPECT_EQ(service_pairing(issued.pairing.id)->failed_attempts, 1);
  EXPECT_FALSE(fs::exists(context_.config_folder / "config.json"));

  // Back returns to the form with both fields kept.
  app_->click(app_->by_role("button", "Back"));
  EXPECT_FALSE(reviewing());
  EXPECT_EQ(field(card(), "One-time code")->value(), "ZZZZZ-ZZZZZ");
}

TEST_F(WebPairing, APairingLinkFillsTheCardAndFocusesReview) {
  mount();
  // Another kind of link is left alone.
  const auto station = core::StationId::new_v4();
  context_.intents->current.set(desktop_intent::DesktopIntent(station));
  app_->settle();
  EXPECT_FALSE(expanded());
  EXPECT_TRUE(context_.intents->current.peek().has_value());

  const auto id = core::Uuid::new_v4();
  context_.intents->current.set(
      desktop_intent::DesktopIntent(desktop_intent::PairingIntent(id, "abcde-23456")));
  app_->settle();
  ASSERT_TRUE(expanded());
  EXPECT_EQ(field(card(), "Pairing ID")->value(), id.to_string());
  // The link's code as carried, not upper-cased.
  EXPECT_EQ(field(card(), "One-time code")->value(), "abcde-23456");
  // Unlike the Station link above, which stays in place, the pairing link is cleared once the card
  // has taken it.
  EXPECT_FALSE(context_.intents->current.peek().has_value());
  const auto* focus = app_->dom().find_script("review-station-pairing");
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->script, kReviewPairingFocusScript);
}

// Storing the pairing's credential needs the private Secret Service.
class WebPairingWithStore : public WebPairing {
 protected:
  void SetUp() override {
    if (std::getenv("TARNO_SECRET_SERVICE") == nullptr)
      GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service";
    WebPairing::SetUp();
  }
};

TEST_F(WebPairingWithStore, ReviewAndConfirmMakeThisComputerTheStation) {
  const auto issued = create_pairing("Studio Mac", "linux");
  const auto& intended = issued.pairing.intended_station;
  // Set before anything is stored, so `TearDown` removes the credential even if an assertion ends
  // the test halfway.
  paired_ = intended.station_id;
  mount();
  app_->click(toggle());
  // The account the Station will join.
  ASSERT_TRUE(settle_until(
      [&] { return !find_all_by_class(card(), "station-pairing-account").empty(); }));
  EXPECT_NE(app_->by_text(account_.org_name), nullptr);
  // White space alone is not enough to review.
  enter("   ", "   ");
  EXPECT_FALSE(enabled(review_button()));
  // Typed with blanks around the id and the code in lower case: the code is upper-cased in the
  // field, and the id must reach the service without the blanks.
  enter("  " + issued.pairing.id + " ", lower(issued.human_code));
  EXPECT_EQ(field(card(), "One-time code")->value(), upper(issued.human_code));
  ASSERT_TRUE(enabled(review_button()));
  review();
  ASSERT_TRUE(reviewing()) << ::testing::PrintToString(alerts());
  // The quotes belong to the search text, so an id sent with its blanks would not match.
  EXPECT_NE(last_body("/api/chat/stations/pairings/get").find("\"id\":\"" + issued.pairing.id + "\""),
            std::string::npos);
  EXPECT_EQ(review_facts(card()),
            (std::vector<std::pair<std::string, std::string>>{
                {"Station", "Studio Mac"},
                {"Platform", "linux"},
                {"Protocol", "v2"},
                {"Expires", issued.pairing.expires_at}}));

  app_->click(app_->by_role("button", "Confirm this computer"));
  ASSERT_TRUE(settle_until([&] { return !busy(); }));
  // The streamed `front()` is evaluated only when the expectation fails, that is, when there is an
  // alert to print.
  EXPECT_TRUE(alerts().empty()) << alerts().front();
  EXPECT_FALSE(expanded());
  EXPECT_NE(last_body("/api/chat/stations/pairings/confirm")
                .find("\"human_code\":\"" + issued.human_code + "\""),
            std::string::npos);
  EXPECT_EQ(service_pairing(issued.pairing.id)->status, "desktop_confirmed");
  const auto stored = station::load_config(context_.config_folder).value();
  EXPECT_EQ(stored.runner_id, intended.station_id);
  EXPECT_EQ(stored.owner_user_id, account_.user_id);
  EXPECT_EQ(stored.station_name, "Studio Mac");
  // Pairing stores the Station's identity but leaves it turned off until its setup is done.
  EXPECT_FALSE(stored.enabled);
  const auto token = station::load_native_install_token(intended.station_id);
  // Two layers: the outer result says whether the store could be read, the inner optional whether
  // it holds a token.
  ASSERT_TRUE(token);
  EXPECT_TRUE(token->has_value());
  // The page starts the new Station's setup at its name.
  EXPECT_EQ(field(body(), "Station name")->value(), "Studio Mac");
  // Opened again, the card is empty.
  app_->click(toggle());
  EXPECT_EQ(field(card(), "Pairing ID")->value(), "");
  EXPECT_EQ(field(card(), "One-time code")->value(), "");
}

// Storing the pairing rewrites the configuration, so it waits, like every supervisor operation,
// for the one that holds the lifecycle lock (here a resume about to save the configuration).
TEST_F(WebPairingWithStore, ConfirmingWaitsForTheOperationThatHoldsTheLifecycleLock) {
  const auto issued = create_pairing("Studio Mac", "linux");
  const auto& station = issued.pairing.intended_station.station_id;
  paired_ = station;
  mount();
  app_->click(toggle());
  enter(issued.pairing.id, issued.human_code);
  review();
  ASSERT_TRUE(reviewing()) << ::testing::PrintToString(alerts());

  // Stands in for a running supervisor operation. The lock stays taken until `held` is reset
  // below.
  auto held = supervisor_.lifecycle().try_lock();
  ASSERT_TRUE(held);
  app_->click(app_->by_role("button", "Confirm this computer"));
  // The service records the confirmation while the lock is still held; only the local storing has
  // to wait.
  ASSERT_TRUE(settle_until(
      [&] { return service_pairing(issued.pairing.id)->status == "desktop_confirmed"; }));
  const auto config = station::config_path(context_.config_folder);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  // Watches for something that must not happen: it ends early if the file appears and otherwise
  // after 300 ms. The result is ignored because the next check decides.
  settle_until([&] { return fs::exists(config) || std::chrono::steady_clock::now() > until; });
  EXPECT_FALSE(fs::exists(config));
  // The store was readable and empty, so the credential waits for the lock just as the
  // configuration does.
  EXPECT_EQ(station::load_native_install_token(station).value(), std::nullopt);
  EXPECT_TRUE(busy());

  held.reset();
  ASSERT_TRUE(settle_until([&] { return !busy(); }));
  EXPECT_TRUE(alerts().empty()) << alerts().front();
  EXPECT_EQ(station::load_config(context_.config_folder).value().runner_id, station);
}

}  // namespace web_pairing_panel_test
}  // namespace tarno::desktop::station_page::testing
