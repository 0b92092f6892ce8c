/*
 * Tests window observation: which applications a policy accepts, the order in which
 * computer.screenshot refuses a call, and how a window is found and captured on X11. The window
 * tests open coloured windows on a virtual display and read pixels back from the PNG; without Xvfb
 * they are skipped. x11_resolve_target looks a window up by class, title and index and raises it,
 * x11_confirm_target checks that a given window number still is that target, and x11_capture_png
 * reads the window only if all of it is visible. The macOS script is checked as text without being
 * run. The last two tests use a display that does not answer and no display at all.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <thread>

#include "chat_runner/providers/computer/computer_observe_provider.hpp"
#include "chat_runner/providers/computer/window_lookup_script.hpp"
#include "chat_runner/providers/computer/x11_windows.hpp"
#include "provider_test_support.hpp"
#include "temp_folder.hpp"
#include "x11_fixture.hpp"

namespace tarno::chat_runner::providers {
namespace {

using testing::SilentDisplay;
using testing::TempFolder;

// Serves as window class when a test window is opened and as bundle_id in requests: on X11 the
// class takes the part of the application id.
constexpr std::string_view kApp = "org.tarno.TestWindow";

// Meant for valid id lists: a refused one makes value() fail instead of handing back an error to
// compare. Captures go into a folder below the given root.
ComputerPolicy observe_policy_at(const std::filesystem::path& root,
                                 std::vector<std::string> ids = {std::string(kApp)}) {
  return ComputerPolicy::with_allowed_bundle_ids(ComputerPolicy{.storage_root = root}, ids).value();
}

// Meets every condition a screenshot places on its context, so a test can take away a single one
// and see the refusal that belongs to it.
ToolExecutionContext observe_context() {
  return ToolExecutionContext{.passage_id = core::PassageId::new_v4(),
                              .action_id = core::ActionId::new_v4(),
                              .action_hash = core::ContentHash::digest("action"),
                              .standard_egress_exact_gate = true};
}

TEST(ComputerPolicy, AllowedBundleIds) {
  // For lists that must be refused; it reads the error without checking that there is one.
  const auto refused = [](std::vector<std::string> ids) {
    return ComputerPolicy::with_allowed_bundle_ids(ComputerPolicy{}, ids).error().message();
  };
  EXPECT_EQ(refused({}),
            "invalid provider configuration: computer policy requires 1 to 64 exact "
            "application bundle IDs");
  // All 65 entries are equal, yet the message is about the number, so the count is checked before
  // duplicates are.
  EXPECT_EQ(refused(std::vector<std::string>(65, "a")),
            "invalid provider configuration: computer policy requires 1 to 64 exact application "
            "bundle IDs");
  // One list for each rule: a duplicate, an underscore, a slash, an empty id and an id of 256
  // characters, one more than the longest accepted below.
  for (const auto& ids : std::vector<std::vector<std::string>>{
           {"a", "a"}, {"my_app"}, {"org/x"}, {""}, {std::string(256, 'a')}})
    EXPECT_EQ(refused(ids),
              "invalid provider configuration: computer policy contains an invalid "
              "or duplicate application bundle ID");
  const auto policy = observe_policy_at("/tmp", {"com.Example-1", std::string(255, 'a')});
  EXPECT_TRUE(policy.authorize_target("com.Example-1"));
  // Approval compares the id exactly: the approved one has a capital E, and the same id in lower
  // case is turned down.
  EXPECT_EQ(policy.authorize_target("com.example-1").error(),
            ProviderError(
                ProviderError::Unavailable{"target application is not approved by this Chamber"}));
}

// Needs no display, because each of these calls is refused before a window is looked up.
TEST(ComputerObserve, RefusesBeforeLookingAtTheWindow) {
  TempFolder folder;
  const ComputerObserveProvider provider(observe_policy_at(folder.path()));
  // Two contexts with one flaw each: the first lacks the exact-action Gate, the second has no
  // action id.
  auto no_gate = observe_context();
  no_gate.standard_egress_exact_gate = false;
  auto unsigned_context = observe_context();
  unsigned_context.action_id.reset();
  const auto invalid = [](std::string text) {
    return ProviderError(ProviderError::InvalidArguments{std::move(text)}).debug();
  };
  // The rows fix the order of the checks. Without the Gate even the non-object [1] is refused for
  // the Gate, and without an action id the empty object is refused for that, so the context comes
  // before the arguments. Of the unsupported fields zeta and display, the alphabetically first is
  // reported, not the first one written. An index of 0 or 17 is out of range, but -1, 1.5 and "2"
  // do not count as integers at all.
  const struct {
    std::string tool;
    std::string arguments;
    ToolExecutionContext context;
    std::string error;
  } cases[] = {
      {"computer.click", "{}", observe_context(),
       ProviderError(ProviderError::UnknownTool{"computer.click"}).debug()},
      {"computer.screenshot", "[1]", no_gate,
       ProviderError(ProviderError::Unavailable{
                         "screen capture requires Standard egress and an exact-action Gate"})
           .debug()},
      {"computer.screenshot", "{}", unsigned_context,
       ProviderError(
           ProviderError::Unavailable{"computer tools require signed Station protocol v2"})
           .debug()},
      {"computer.screenshot", "[]", observe_context(),
       invalid("computer.screenshot arguments must be an object")},
      {"computer.screenshot", R"({"zeta":1,"display":2,"bundle_id":"a"})", observe_context(),
       invalid("computer.screenshot contains unsupported field display")},
      {"computer.screenshot", R"({"window_title":"x"})", observe_context(),
       invalid("computer.screenshot requires 'bundle_id'")},
      {"computer.screenshot", R"({"bundle_id":"my_app","window_title":"x"})", observe_context(),
       invalid("target bundle_id is invalid")},
      {"computer.screenshot", R"({"bundle_id":"a"})", observe_context(),
       invalid("computer.screenshot requires 'window_title'")},
      {"computer.screenshot", R"({"bundle_id":"a","window_title":"   "})", observe_context(),
       invalid("target window_title is invalid")},
      {"computer.screenshot",
       R"({"bundle_id":"a","window_title":")" + std::string(513, 'x') + R"("})", observe_context(),
       invalid("target window_title is invalid")},
      {"computer.screenshot", R"({"bundle_id":"a","window_title":"a\u0000b"})", observe_context(),
       invalid("target window_title is invalid")},
      {"computer.screenshot", R"({"bundle_id":"a","window_title":"x","window_index":0})",
       observe_context(), invalid("target window_index must be 1 to 16")},
      {"computer.screenshot", R"({"bundle_id":"a","window_title":"x","window_index":17})",
       observe_context(), invalid("target window_index must be 1 to 16")},
      {"computer.screenshot", R"({"bundle_id":"a","window_title":"x","window_index":1.5})",
       observe_context(), invalid("target window_index must be an integer")},
      {"computer.screenshot", R"({"bundle_id":"a","window_title":"x","window_index":-1})",
       observe_context(), invalid("target window_index must be an integer")},
      {"computer.screenshot", R"({"bundle_id":"a","window_title":"x","window_index":"2"})",
       observe_context(), invalid("target window_index must be an integer")},
      {"computer.screenshot", R"({"bundle_id":"org.other.App","window_title":"x"})",
       observe_context(),
       ProviderError(
           ProviderError::Unavailable{"target application is not approved by this Chamber"})
           .debug()},
  };
  for (const auto& c : cases) {
    const auto result = testing::execute(provider, c.tool, c.arguments, c.context);
    EXPECT_EQ(testing::outcome(result), c.error) << c.arguments;
  }
}

TEST(WindowLookupScript, EscapesAndFillsTheMacosScript) {
  // A backslash and a quote each get a backslash in front, so the five characters a\b"c become
  // seven.
  EXPECT_EQ(escape_script_text(R"(a\b"c)"), R"(a\\b\"c)");
  // The title holds quotes and a backslash. Left unescaped, a quote would end the AppleScript
  // string early and the rest of the title would be read as script.
  const auto script = observation_script({"com.example.App", R"(Say "hi" \ there)", 2});
  EXPECT_NE(script.find("whose bundle identifier is \"com.example.App\"\n"), std::string::npos);
  EXPECT_NE(script.find(R"(whose name is "Say \"hi\" \\ there")"), std::string::npos);
  // The index appears twice: the script first raises an error if there are fewer windows than
  // asked for, and only then takes that item.
  EXPECT_NE(script.find("if (count of targetWindows) < 2 then error"), std::string::npos);
  EXPECT_NE(script.find("set targetWindow to item 2 of targetWindows\n"), std::string::npos);
  EXPECT_EQ(script.substr(0, 32), "tell application \"System Events\"");
  // 13 line breaks make 14 lines, since the text ends with "end tell" and no break after it.
  // Together with the two neighbouring checks this pins the script's outline.
  EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 13);
  EXPECT_TRUE(script.ends_with("& \"|\" & (windowNumber as text)\nend tell"));
}

TEST(WindowLookupScript, ParsesTheLookupLine) {
  // The window number comes last, as in the script's output line, so it is 4711 here. Spaces and
  // line breaks around the line are dropped, and a window left of the main screen has a negative
  // position.
  EXPECT_EQ(parse_target_window("  812|-1440|25|1280|800|4711\n").value(),
            (ObservedWindow{812, -1440, 25, 1280, 800, 4711}));
  // Each field may also have its own spaces and a plus sign.
  EXPECT_EQ(parse_target_window("+1| +2 |3|+4|5|6").value(), (ObservedWindow{1, 2, 3, 4, 5, 6}));
  // Wrong input is five or seven fields, an empty line, a letter, a negative size, or a number too
  // large for its field: 4294967296 is 2^32 in the last one, 2147483648 is 2^31 in the first. All
  // of them give the same error.
  for (const char* bad : {"812|-1440|25|1280|800", "1|2|3|-5|6|7", "1|2|3|4|5|6|7", "",
                          "a|2|3|4|5|6", "1|2|3|4|5|4294967296", "2147483648|2|3|4|5|6"})
    EXPECT_EQ(parse_target_window(bad).error(),
              ProviderError(ProviderError::Execution{"target-window query returned invalid data"}))
        << bad;
}

class ComputerObserveX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the bodies can use windows_
    // without checking it.
    if (!display_.usable()) GTEST_SKIP() << "Xvfb is not available";
    windows_.emplace();
  }
  // The app's "Notes" window with another application's small green window over part of it,
  // which `notes` names for the lookup that raises it.
  std::uint32_t open_notes_under_another() {
    // With the fixture's defaults this window is 64 wide at x 20, so it spans x 20 to 83. The
    // second window starts at x 60 and is opened later, which puts it on top of the right-hand
    // part.
    const auto window = windows_->open({.class_name = std::string(kApp), .title = "Notes"});
    windows_->open({.class_name = "org.other.App",
                    .title = "Secret",
                    .width = 30,
                    .height = 30,
                    .background = 0x00ff00,
                    .x = 60,
                    .y = 50});
    // With the window number a test can capture the window directly, without the lookup that would
    // raise it first.
    return window;
  }
  const TargetRequest notes{std::string(kApp), "Notes", 1};
  const ProviderError hidden = ProviderError::Execution{"target window is covered or off screen"};

  // The order of the members matters: they are destroyed in reverse, so the test windows go away
  // while their display is still running. windows_ is optional because it can be created only once
  // the display is known to work.
  testing::VirtualDisplay display_;
  std::optional<testing::TestWindows> windows_;
  TempFolder folder_;
};

TEST_F(ComputerObserveX11, CapturesTheWindowByClassTitleAndIndex) {
  // The window titled "Other" is a decoy between the two called "Notes". If titles were ignored,
  // index 2 would land on it and give green instead of the expected red.
  windows_->open({.class_name = std::string(kApp), .title = "Notes", .background = 0xff0000});
  windows_->open({.class_name = std::string(kApp), .title = "Other", .background = 0x00ff00});
  windows_->open({.class_name = std::string(kApp),
                  .title = "Notes",
                  .width = 80,
                  .height = 40,
                  .background = 0x00ff00,
                  .x = 200});
  const ComputerObserveProvider provider(observe_policy_at(folder_.path()));
  const auto probed = testing::probe(provider);
  EXPECT_TRUE(probed.permits_execution());
  EXPECT_EQ(probed.message, "Screen Recording and Accessibility are ready");

  // One context serves all captures below. Unlike input actions, a screenshot may be repeated with
  // the same action id.
  const auto context = observe_context();
  const auto id = compact_id(*context.action_id);
  // Front-most first: index 1 is the green window opened last, index 2 the red one.
  const struct {
    const char* arguments;
    std::uint32_t width, height, background;
  } cases[] = {
      {R"({"bundle_id":"org.tarno.TestWindow","window_title":"Notes"})", 80, 40, 0x00ff00},
      {R"({"bundle_id":"org.tarno.TestWindow","window_title":"Notes","window_index":2})", 64, 48,
       0xff0000},
  };
  for (const auto& c : cases) {
    const auto result = testing::execute(provider, "computer.screenshot", c.arguments, context);
    ASSERT_TRUE(result) << testing::outcome(result);
    ASSERT_EQ(result->artifacts.size(), 1u);
    const auto& artifact = result->artifacts[0];
    EXPECT_EQ(artifact.name, "window-" + id + ".png");
    EXPECT_EQ(artifact.media_type, "image/png");
    const auto png = testing::decode_png(artifact.content);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, c.width);
    EXPECT_EQ(png->height, c.height);
    // The two opposite corners show that the image reaches from edge to edge. The blue square
    // covers 8 to 23 in both directions, so (23, 23) is its last pixel and (24, 24) is background
    // again; a shifted or scaled image would fail here.
    EXPECT_EQ(png->at(0, 0), c.background);
    EXPECT_EQ(png->at(c.width - 1, c.height - 1), c.background);
    EXPECT_EQ(png->at(8, 8), 0x0000ffu);
    EXPECT_EQ(png->at(23, 23), 0x0000ffu);
    EXPECT_EQ(png->at(24, 24), c.background);
  }
  // Only the JSON is compared this time, not the pixels: the lookups above raise windows and so
  // can change the stacking that the index counts.
  const auto value =
      testing::execute(provider, "computer.screenshot", cases[1].arguments, context)->output.tree();
  EXPECT_EQ(value, nlohmann::json::parse(
                       R"({"captured":true,"action_id":")" + context.action_id->to_string() +
                       R"(","target_bundle_id":"org.tarno.TestWindow",)"
                       R"("target_window_title":"Notes","target_window_index":2})"));
  // The capture folder stays private; no capture file is left behind.
  const auto folder = folder_.path() / "computer-capture";
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask removes the file type bits. What remains must be 0700, which gives access to the
  // owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(ComputerObserveX11, RefusesWhatItMayNotOrCannotTarget) {
  // All three windows have the title "Notes", so the refusals below depend on application,
  // spelling and index, not on a missing title.
  windows_->open({.class_name = std::string(kApp), .title = "Notes"});
  windows_->open({.class_name = "org.other.App", .title = "Notes"});
  windows_->open({.class_name = "under_score", .title = "Notes"});
  const ComputerObserveProvider provider(observe_policy_at(folder_.path()));
  const auto unavailable_window =
      ProviderError(ProviderError::Execution{"the exact target application/window is unavailable"})
          .debug();
  // Titles are compared with case, so "notes" finds nothing. Index 2 fails because only one of the
  // three windows belongs to the requested application; the others do not count towards the index.
  const struct {
    const char* arguments;
    std::string error;
  } cases[] = {
      {R"({"bundle_id":"org.other.App","window_title":"Notes"})",
       ProviderError(
           ProviderError::Unavailable{"target application is not approved by this Chamber"})
           .debug()},
      // A class name outside the bundle-id alphabet cannot even be named.
      {R"({"bundle_id":"under_score","window_title":"Notes"})",
       ProviderError(ProviderError::InvalidArguments{"target bundle_id is invalid"}).debug()},
      {R"({"bundle_id":"org.tarno.TestWindow","window_title":"notes"})", unavailable_window},
      {R"({"bundle_id":"org.tarno.TestWindow","window_title":"Notes","window_index":2})",
       unavailable_window},
  };
  for (const auto& c : cases)
    EXPECT_EQ(testing::outcome(testing::execute(provider, "computer.screenshot", c.arguments,
                                                observe_context())),
              c.error)
        << c.arguments;

  // The request names an existing, approved window, so the cancelled token is the one reason for
  // it to fail.
  runtime::CancellationToken cancelled;
  cancelled.cancel();
  EXPECT_EQ(testing::outcome(
                testing::execute(provider, "computer.screenshot",
                                 R"({"bundle_id":"org.tarno.TestWindow","window_title":"Notes"})",
                                 observe_context(), cancelled)),
            "Cancelled");
}

TEST_F(ComputerObserveX11, TheSecondLookIsAtTheSameWindow) {
  const TargetRequest target{std::string(kApp), "Notes", 1};
  const auto first = windows_->open({.class_name = std::string(kApp), .title = "Notes"});
  const auto found = x11_resolve_target(target, {});
  ASSERT_TRUE(found) << found.error().debug();
  // A window opened without a pid carries that of the test process, and the remaining values are
  // the fixture's default size and position.
  EXPECT_EQ(found->window_number, first);
  EXPECT_EQ(found->pid, ::getpid());
  EXPECT_EQ(found->width, 64u);
  EXPECT_EQ(found->x, 20);
  // Confirming by window number must give back exactly the record that the lookup gave.
  EXPECT_EQ(x11_confirm_target(first, target, {}).value(), *found);
  // Closed and opened again: another window, though of the same application and title.
  windows_->close(first);
  windows_->open({.class_name = std::string(kApp), .title = "Notes"});
  // The new window matches by application and title, so the lookup finds it, but its number is not
  // the one seen first. Confirming has to fail, or a window swapped in between the two looks would
  // pass for the first.
  EXPECT_FALSE(x11_confirm_target(first, target, {}));
  EXPECT_TRUE(x11_resolve_target(target, {}));
  // Two processes of one application: not unique, as on macOS.
  windows_->open({.class_name = std::string(kApp), .title = "Other", .pid = 1});
  // The added window has a different title and still makes the lookup fail: the application has to
  // belong to one process before titles matter.
  EXPECT_EQ(x11_resolve_target(target, {}).error(),
            ProviderError(
                ProviderError::Execution{"the exact target application/window is unavailable"}));
}

// The capture is of the window's own pixels or nothing: where another window lies over it, or
// the screen ends, the X server hands back whatever the screen shows there.
TEST_F(ComputerObserveX11, AWindowThatIsNotWhollyVisibleIsNotCaptured) {
  const auto window = open_notes_under_another();
  // Captures by number without a lookup, so the window stays underneath. Success is turned into
  // the text "captured", so that an unexpected image gives a readable failure.
  const auto covered = x11_capture_png(window, {});
  EXPECT_EQ(covered ? std::string("captured") : covered.error().debug(), hidden.debug());
  // Raised by the lookup, it lies on top and is captured whole.
  ASSERT_TRUE(x11_resolve_target(notes, {}));
  // Same window number as before; the lookup in between has changed nothing but the stacking.
  const auto raised = x11_capture_png(window, {});
  ASSERT_TRUE(raised) << raised.error().debug();
  // The capture comes back as a range of characters while the decoder takes bytes, so it is copied
  // over element by element.
  const auto png = testing::decode_png(std::vector<std::uint8_t>(raised->begin(), raised->end()));
  ASSERT_TRUE(png);
  // The last pixel of the 64 by 48 window, on the side where the green window lay. Red means that
  // the window's own content was read.
  EXPECT_EQ(png->at(63, 47), 0xff0000u);
  // Partly beyond the screen's edge (640 wide).
  const auto edge =
      windows_->open({.class_name = std::string(kApp), .title = "Edge", .x = 600, .y = 30});
  // The window starts at x 600 and is 64 wide, so it would end at 664 and its last 24 columns lie
  // off the screen. Nothing covers it, but it is refused with the same error.
  const auto beyond = x11_capture_png(edge, {});
  EXPECT_EQ(beyond ? std::string("captured") : beyond.error().debug(), hidden.debug());
}

// Under a compositing window manager, which redirects every window and covers the screen with
// its overlay window: a window on top is still captured whole, and one that another window
// covers is still refused.
TEST_F(ComputerObserveX11, UnderACompositingManagerTheSameWindowsAreCapturedOrRefused) {
  // Has to stay in scope for the whole test, since the compositor is meant to be running during
  // both captures.
  const testing::Compositor compositor;
  if (!compositor.running()) GTEST_SKIP() << "picom is not available";
  const auto window = open_notes_under_another();
  const auto covered = x11_capture_png(window, {});
  EXPECT_EQ(covered ? std::string("captured") : covered.error().debug(), hidden.debug());
  ASSERT_TRUE(x11_resolve_target(notes, {}));
  const auto raised = x11_capture_png(window, {});
  ASSERT_TRUE(raised) << raised.error().debug();
  const auto png = testing::decode_png(std::vector<std::uint8_t>(raised->begin(), raised->end()));
  ASSERT_TRUE(png);
  // Both corners and one pixel of the blue square are checked, so neither a blank image nor one
  // taken from the overlay window would pass.
  EXPECT_EQ(png->at(0, 0), 0xff0000u);
  EXPECT_EQ(png->at(63, 47), 0xff0000u);
  EXPECT_EQ(png->at(8, 8), 0x0000ffu);
}

TEST(X11Connection, ASilentDisplayIsBoundedAndCancellable) {
  // A display that can be connected to but gives no reply, so the lookup has to end by
  // cancellation or by its own time limit.
  SilentDisplay display;
  ASSERT_TRUE(display.bound());
  const TargetRequest target{std::string(kApp), "Notes", 1};
  runtime::CancellationToken token;
  // The token is captured by copy; cancelling the copy must reach the original that the lookup
  // holds, because copies share their state. The 200 ms give the lookup time to be waiting
  // already.
  std::thread canceller([token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    token.cancel();
  });
  const auto cancelled = x11_resolve_target(target, token);
  // Joined before anything else, since destroying a thread that is still joinable ends the whole
  // program.
  canceller.join();
  // Must read "Cancelled" and not the unavailable error below, which would mean that the lookup
  // ran into its own limit instead of noticing the token.
  EXPECT_EQ(cancelled ? std::string("found") : cancelled.error().debug(), "Cancelled");
  const ProviderError unreachable =
      ProviderError::Unavailable{"X11 target-window service is unavailable"};
  // Nobody cancels this time, so the lookup has to give up by itself and report the service as
  // unavailable instead of hanging.
  const auto bounded = x11_resolve_target(target, {});
  EXPECT_EQ(bounded ? std::string("found") : bounded.error().debug(), unreachable.debug());
  EXPECT_FALSE(x11_display_reachable());
}

TEST(ComputerObserveNoDisplay, ReportsItselfUnavailable) {
  const char* saved = std::getenv("DISPLAY");
  // Copied before the variable is removed, because the pointer from getenv may no longer be valid
  // after that. An unset variable becomes nullopt, which differs from one set to an empty string.
  const std::optional<std::string> previous =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  ::unsetenv("DISPLAY");
  TempFolder folder;
  const ComputerObserveProvider provider(observe_policy_at(folder.path()));
  const auto probed = testing::probe(provider);
  EXPECT_FALSE(probed.permits_execution());
  EXPECT_EQ(probed.message, std::string(kNoX11Display));
  // The provider reports two permissions, and both indexes below depend on that number.
  ASSERT_EQ(probed.permissions.size(), 2u);
  EXPECT_EQ(probed.permissions[0].kind, PermissionKind::ScreenRecording);
  EXPECT_EQ(probed.permissions[1].state, PermissionProbeState::Denied);
  // Executing gives the same text as the probe, so a caller that skipped the probe still learns
  // the reason.
  EXPECT_EQ(
      testing::outcome(testing::execute(
          provider, "computer.screenshot",
          R"({"bundle_id":"org.tarno.TestWindow","window_title":"Notes"})", observe_context())),
      ProviderError(ProviderError::Unavailable{std::string(kNoX11Display)}).debug());
  // Puts the variable back for later tests in the same process. If it was not set before, it stays
  // unset.
  if (previous) ::setenv("DISPLAY", previous->c_str(), 1);
}

}  // namespace
}  // namespace tarno::chat_runner::providers
