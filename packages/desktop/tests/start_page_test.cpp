/*
 * Checks what the start page says about the service it is given: its origin, and whether it
 * answers. The probe is a callback in the properties that returns a future, so a test can hold the
 * answer back, give it at once or count the questions, with no network involved. The page is then
 * read through its test ids and roles.
 */
#include "desktop/start_page.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "reactive/test_app.hpp"

namespace tarno::desktop {
namespace start_page_test {

using namespace tarno::reactive;

std::string status_text(const TestApp& app) {
  const auto* status = app.by_test_id("service-status");
  return status ? status->text_content() : "(no status)";
}

TEST(StartPage, SaysWhichServiceItReachesAndWhetherItAnswers) {
  std::optional<Promise<ServiceReach>> pending;
  int asked = 0;
  StartPageProps props{"http://127.0.0.1:4100", "", [&] {
                         ++asked;
                         auto [promise, future] = make_promise<ServiceReach>();
                         pending = promise;
                         // A structured binding is not moved implicitly on return, hence the
                         // explicit move.
                         return std::move(future);
                       }};
  TestApp app(component(start_page, props));
  EXPECT_EQ(app.by_test_id("service-origin")->text_content(), "http://127.0.0.1:4100");
  EXPECT_EQ(status_text(app), "Asking…");

  pending->resolve(ServiceReach{false, "error reaching server to call server function: refused "});
  // Lets the resolved answer reach the document before it is read.
  app.settle();
  EXPECT_EQ(status_text(app),
            "Does not answer: error reaching server to call server function: refused ");
  EXPECT_NE(app.by_role("alert"), nullptr);
  // Drawing the page again with the answer must not ask a second time.
  EXPECT_EQ(asked, 1);
}

TEST(StartPage, AnAnsweringService) {
  StartPageProps props{"https://service.example", "", [] {
                         return ready_future(ServiceReach{true, {}});
                       }};
  TestApp app(component(start_page, props));
  EXPECT_EQ(status_text(app), "Answers.");
}

TEST(StartPage, NoOriginOrARefusedOneIsNeverAsked) {
  int asked = 0;
  // Would answer that the service is reachable, so a wrong question shows in the status as well as
  // in the count.
  auto probe = [&] {
    ++asked;
    return ready_future(ServiceReach{true, {}});
  };
  {
    TestApp app(component(start_page, StartPageProps{"", "", probe}));
    EXPECT_EQ(app.by_test_id("service-origin")->text_content(), "none");
    EXPECT_TRUE(status_text(app).starts_with("No service is set.")) << status_text(app);
  }
  {
    // The second property is the reason for a refusal. It takes precedence over the origin, which
    // is set here.
    TestApp app(component(start_page, StartPageProps{"http://example.com", "not loopback", probe}));
    EXPECT_EQ(status_text(app), "Refused: not loopback");
  }
  EXPECT_EQ(asked, 0);
}

}  // namespace start_page_test
}  // namespace tarno::desktop
