// A pending recovery review in the real window: the opening script focuses the deny button,
// makes the page behind inert and traps Tab and Shift+Tab inside the dialog; a screenshot is
// saved under build/screenshots.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/main_loop.hpp"
#include "desktop/platform/window.hpp"
#include "desktop/recovery_review/owner_review_brokers.hpp"
#include "desktop/recovery_review/review_session.hpp"
#include "page_script.hpp"
#include "reactive/reactive.hpp"
#include "window_fixture.hpp"
#include "x11_click.hpp"
#include "x11_shift_key.hpp"

namespace tarno::desktop::platform {
namespace review_window_test {

using namespace tarno::reactive;
using namespace tarno::desktop::recovery_review;
using json = nlohmann::json;
// Drives the owner's review dialog from two sides at once. Worker threads call the recovery broker
// and stay in that call, while the main thread runs the window's main loop, evaluates scripts in
// the page and sends real X11 clicks and keys. The fixture's brokers join the two: the page gets
// them as context, and the test submits reviews through them. The session must be closed before
// the worker calls are waited for. This limit bounds each single wait, not the whole test.
constexpr auto limit = std::chrono::seconds(60);

// Compared by pointer value, so props naming the same fixture fields are equal whatever those
// fields hold.
struct PageProps {
  Scope** scope;
  ReviewBrokers* brokers;
  bool operator==(const PageProps&) const = default;
};

// Hands its own Scope back through the props, because the fixture's scripts run through that
// Scope; scope_ stays null until this has run.
Node review_page(Scope& cx, const PageProps& p) {
  *p.scope = &cx;
  provide_context(cx, *p.brokers);
  return fragment({
      head_stylesheet("/ui/styling/tarno.css"),
      head_stylesheet("/ui/styling/console.css"),
      head_stylesheet("/station.css"),
      h("div")
          .cls("review-host")
          .children({
              h("main").children({
                  h("h1").child("Activity"),
                  h("button").attr("type", "button").cls("behind").child("Behind the dialog"),
              }),
              component(recovery_review_center),
              component(local_release_review_center),
          }),
  });
}

// Fresh ids make every call a distinct review. The deadline lies 3,600,000 ms, one hour, ahead,
// well past the 60-second waits, and uses the same clock the brokers are made with.
LocalRecoveryReview review(std::uint64_t targets) {
  LocalRecoveryReview r;
  r.review_id = core::Uuid::new_v4();
  r.station_id = core::StationId::new_v4();
  r.passage_id = core::PassageId::new_v4();
  r.target_count = targets;
  r.deadline_ms = unix_time_ms() + 3'600'000;
  r.operation = "restore";
  return r;
}

class ReviewWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    begin_session(brokers_);
    auto opened = open_page(app_window_config(), root_,
                            component(review_page, PageProps{&scope_, &brokers_}), limit);
    ASSERT_TRUE(opened) << opened.error();
    window_ = std::move(*opened);
  }
  // Runs even when SetUp stopped early, so calls_, root_ and window_ may be empty. The order
  // matters: the session closes first so that pending calls can return, the calls end while
  // brokers_ still exists, and the page goes before its window.
  void TearDown() override {
    close_session(brokers_);
    for (auto& call : calls_) call.wait();
    root_.reset();
    window_.reset();
  }

  void arrive(const LocalRecoveryReview& r) {
    // An explicit async launch: a deferred call would not start until TearDown waits on it, and no
    // dialog would appear. The review is captured by copy because callers pass a temporary.
    calls_.push_back(std::async(std::launch::async,
                                [this, r] { return brokers_.recovery->review_recovery(r); }));
  }

  json eval(const std::string& script) { return eval_json_in_app(*scope_, script, "null", limit); }
  // Takes a JavaScript expression, not statements. Only a real boolean true counts, hence the `!!`
  // in conditions that yield an object.
  bool wait_for(const std::string& condition) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (eval("return " + condition + ";") == true) return true;
      // The predicate is constant false, so this runs the loop for the full 50 ms and lets the
      // page progress between polls.
      run_main_loop_until([] { return false; }, std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string focused_class() {
    const json c = eval("return document.activeElement ? document.activeElement.className : '';");
    // An SVG element's className is an object, so a non-string answer becomes empty text.
    return c.is_string() ? c.get<std::string>() : "";
  }

  ReviewBrokers brokers_ = make_review_brokers(unix_time_ms);
  std::vector<std::future<OwnerReviewDecision>> calls_;
  std::unique_ptr<Window> window_;
  std::optional<Root> root_;
  Scope* scope_ = nullptr;
};

constexpr const char* deny_focused =
    "!!document.activeElement && document.activeElement.classList.contains('native-recovery-deny')";
constexpr const char* approve_focused =
    "!!document.activeElement && "
    "document.activeElement.classList.contains('native-recovery-approve')";

TEST_F(ReviewWindowTest, APendingRecoveryReviewTakesFocusAndTrapsTab) {
  arrive(review(1));
  ASSERT_TRUE(wait_for("!!document.querySelector('.native-recovery-dialog[role=\"dialog\"]')"));
  EXPECT_TRUE(wait_for(deny_focused)) << "the opening script did not focus the deny button";
  EXPECT_EQ(eval("return document.querySelector('main').inert;"), true);
  EXPECT_EQ(eval("return document.body.style.overflow;"), "hidden");

  // Keyboard focus for the window: a click on plain text inside the dialog, which leaves the
  // deny button. A second review arriving runs the opening script again and brings it back.
  const auto [x, y] = centre_in_view(*scope_, ".native-recovery-privacy p", limit);
  ASSERT_TRUE(x11_click_in_view(x, y));
  // The parentheses make the negation cover the whole conjunction, not just its first operand.
  ASSERT_TRUE(wait_for("!(" + std::string(deny_focused) + ")")) << "the click did not arrive";
  arrive(review(2));
  ASSERT_TRUE(
      wait_for("document.querySelector('.native-recovery-queue')?.textContent === '1 / 2'"));
  // Fatal on failure, because the key steps below count from the deny button.
  ASSERT_TRUE(wait_for(deny_focused)) << focused_class();

  ASSERT_TRUE(x11_press_key(XK_Tab));
  EXPECT_TRUE(wait_for(approve_focused)) << focused_class();
  ASSERT_TRUE(x11_press_key(XK_Tab));
  EXPECT_TRUE(wait_for(deny_focused)) << "Tab left the dialog: " << focused_class();
  // From deny, the first stop, going backwards must wrap round to approve, the last.
  ASSERT_TRUE(x11_press_shifted_key(XK_Tab));
  EXPECT_TRUE(wait_for(approve_focused)) << "Shift+Tab left the dialog: " << focused_class();

  // Let the stylesheet apply before the picture.
  ASSERT_TRUE(wait_for(
      "getComputedStyle(document.querySelector('.native-recovery-dialog')).position === 'fixed'"));
  const auto png = save_screenshot(*window_, "recovery-review.png", limit);
  ASSERT_TRUE(png) << png.error();
  const auto ink = measure_ink(*png, 3);
  ASSERT_TRUE(ink) << "unreadable: " << *png;
  EXPECT_GT(ink->colours, 20U) << *png;
  EXPECT_GT(ink->bright, 50U) << *png;

  // Closing the session takes the dialog away and gives the page back.
  close_session(brokers_);
  // Both reviews are still undecided here, so it is the closing alone that removes the dialog;
  // TearDown then closes the session again and collects the two calls.
  EXPECT_TRUE(wait_for("!document.querySelector('.native-recovery-dialog')"));
  EXPECT_TRUE(wait_for("document.querySelector('main').inert === false"));
  EXPECT_TRUE(wait_for("document.body.style.overflow !== 'hidden'"));
}

}  // namespace review_window_test
}  // namespace tarno::desktop::platform
