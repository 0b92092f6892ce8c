/*
 * Drives the browser provider against a fake helper that records the commands it receives and
 * behaves as its settings file says. A test adjusts the policy or settings, makes a provider, runs
 * tools in a coroutine and then compares the results with the recorded commands and the session
 * folders left on disk. Tools of one Passage share one helper session, which starts with the first
 * tool that needs it and lasts until it is closed or its helper ends. Settings therefore have to
 * be written before the session starts, and tests that open one close it before they finish.
 */
#include "chat_runner/providers/browser_automation_provider.hpp"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "async_run.hpp"
#include "chat_runner/providers/chamber_registries.hpp"
#include "chat_runner/providers/sandbox_policy.hpp"
#include "fake_browser_boundary.hpp"
#include "json/value_tree.hpp"
#include "log_capture.hpp"
#include "provider_test_support.hpp"
#include "runtime/time.hpp"
#include "temp_folder.hpp"
#include "workspace_files.hpp"

namespace tarno::chat_runner::providers {
namespace {

namespace asio = boost::asio;
using testing::FakeBoundary;
using testing::outcome;

// Public: the coroutines of the tests reach into the fixture.
class BrowserProviderTest : public ::testing::Test {
 public:
  // Takes the policy as it is at the time of the call, so a test must change `fake.policy` first.
  // The clock is the fixture's `now`, which a test can move without waiting.
  std::shared_ptr<BrowserAutomationProvider> provider() {
    auto made =
        BrowserAutomationProvider::create(fake.policy, fake.hooks(), [this] { return now; });
    EXPECT_TRUE(made.has_value()) << made.error();
    return *made;
  }

  // `egress` stands for a Standard egress action with an exact-action Gate. It is off by default,
  // and in these tests only screenshots need it.
  ToolExecutionContext context(const core::ActionId& action, bool egress = false) const {
    ToolExecutionContext c;
    c.passage_id = passage;
    c.action_id = action;
    c.standard_egress_exact_gate = egress;
    return c;
  }

  FakeBoundary fake;
  core::PassageId passage = core::PassageId::new_v4();
  // Read by the provider through the lambda given in `provider()`, so the fixture must outlive the
  // provider and time stands still until a test advances it.
  std::chrono::steady_clock::time_point now{};
};

// The provider is taken by reference and has to live until the call is finished, while the other
// parameters are copied into the coroutine's frame. The token is never cancelled.
asio::awaitable<ProviderResult> call(const BrowserAutomationProvider& provider, std::string tool,
                                     std::string arguments, ToolExecutionContext context) {
  json::Value parsed = testing::arguments_of(arguments);
  runtime::CancellationToken token;
  co_return co_await provider.execute(std::move(tool), std::move(parsed), std::move(context),
                                      token);
}

// Eight calls on one Passage, where call i uses action ID i and stores result i. Calls 5 and 6 are
// meant to be refused in the middle of the session, and the close after them still has to work.
TEST_F(BrowserProviderTest, APassageSessionEndToEnd) {
  const auto actions = std::vector<core::ActionId>{
      core::ActionId::new_v4(), core::ActionId::new_v4(), core::ActionId::new_v4(),
      core::ActionId::new_v4(), core::ActionId::new_v4(), core::ActionId::new_v4(),
      core::ActionId::new_v4(), core::ActionId::new_v4()};
  std::vector<ProviderResult> results;
  // `run_async` blocks until the coroutine has ended, so the references to the fixture and the
  // local vectors stay valid throughout.
  testing::run_async([](BrowserProviderTest& t, const std::vector<core::ActionId>& ids,
                        std::vector<ProviderResult>& out) -> asio::awaitable<void> {
    auto browser = t.provider();
    const auto& p = *browser;
    // The host is given in mixed case. The result below shows it in lower case with the path and
    // query unchanged, so origins are compared in their canonical form.
    out.push_back(co_await call(p, "browser.open", R"({"url":"https://APP.example/login?next=1"})",
                                t.context(ids[0])));
    out.push_back(co_await call(p, "browser.snapshot", "{}", t.context(ids[1])));
    out.push_back(
        co_await call(p, "browser.click", R"({"selector":"#submit"})", t.context(ids[2])));
    out.push_back(
        co_await call(p, "browser.fill", R"({"selector":"#name","value":""})", t.context(ids[3])));
    // The same request twice, with and without the Gate. The first returns an artifact and the
    // second is refused before a command is sent, which is why no second capture is recorded.
    out.push_back(co_await call(p, "browser.screenshot", "{}", t.context(ids[4], true)));
    out.push_back(co_await call(p, "browser.screenshot", "{}", t.context(ids[5], false)));
    out.push_back(
        co_await call(p, "browser.open", R"({"url":"https://evil.example/"})", t.context(ids[6])));
    out.push_back(co_await call(p, "browser.close", "{}", t.context(ids[7])));
  }(*this, actions, results));

  const auto output = [&](std::size_t i) { return results.at(i)->output.tree(); };
  // Stops the test here if one of the six expected successes failed, because the lines below read
  // their outputs without checking again.
  for (std::size_t i : {0, 1, 2, 3, 4, 7})
    ASSERT_TRUE(results.at(i).has_value()) << i << results.at(i).error();
  EXPECT_EQ(output(0), (nlohmann::json{{"url", "https://app.example/login?next=1"},
                                       {"action_id", actions[0].to_string()}}));
  EXPECT_EQ(output(1).at("snapshot").at("url"), "https://app.example/login?next=1");
  EXPECT_EQ(output(2).at("clicked"), true);
  EXPECT_EQ(output(3).at("filled"), true);
  EXPECT_EQ(output(4), (nlohmann::json{{"captured", true}, {"action_id", actions[4].to_string()}}));
  ASSERT_EQ(results[4]->artifacts.size(), 1u);
  const auto& artifact = results[4]->artifacts[0];
  // The artifact's name comes from the action ID, so captures of different actions do not share a
  // name.
  EXPECT_EQ(artifact.name, "browser-" + simple_id(actions[4]) + ".png");
  EXPECT_EQ(artifact.media_type, "image/png");
  EXPECT_EQ(std::string(artifact.content.begin(), artifact.content.end()), "\x89PNG\r\n\x1a\nfake");
  EXPECT_EQ(
      outcome(results[5]),
      R"(Unavailable("browser screenshots require Standard egress and an exact-action Gate"))");
  EXPECT_EQ(
      outcome(results[6]),
      R"(InvalidArguments("browser destination is not an exact owner-approved HTTPS origin"))");
  EXPECT_EQ(output(7), (nlohmann::json{{"closed", true}, {"action_id", actions[7].to_string()}}));

  // One session served the Passage; close removed its folders.
  EXPECT_EQ(fake.commands_of("launch").size(), 1u);
  EXPECT_EQ(fake.session_folders(), 0u);
  // The command's ID joins the action ID and the tool name, which ties what the helper receives to
  // the signed action. The empty value is passed on as a real value, not treated as a missing
  // argument.
  const auto fill = fake.commands_of("fill").at(0);
  EXPECT_EQ(fill, (nlohmann::json{{"id", simple_id(actions[3]) + "-browser.fill"},
                                  {"action", "fill"},
                                  {"selector", "#name"},
                                  {"value", ""}}));
  const auto snapshot = fake.commands_of("snapshot").at(0);
  // The caller sent no arguments for the snapshot, so these settings are chosen by the provider.
  EXPECT_EQ(snapshot.at("interactive"), true);
  EXPECT_EQ(snapshot.at("maxDepth"), 12);
  EXPECT_EQ(snapshot.at("compact"), true);
  const auto screenshot = fake.commands_of("screenshot").at(0);
  EXPECT_EQ(screenshot.at("fullPage"), false);
  EXPECT_EQ(screenshot.at("format"), "png");
  // The helper writes the capture to a file, and the provider returns its bytes as an artifact.
  // The file itself must not remain after the session.
  EXPECT_FALSE(std::filesystem::exists(screenshot.at("path").get<std::string>()));
  // The page was checked after every tool that can move it and before every capture.
  EXPECT_EQ(fake.commands_of("url").size(), 5u);
}

TEST_F(BrowserProviderTest, APageThatLeavesTheApprovedOriginsIsRefusedEveryTime) {
  // Makes the helper report an address outside the approved origins although the requested one was
  // allowed, as after a redirect.
  fake.settings["escape_url"] = "https://evil.example/phish";
  fake.write_settings();
  std::vector<ProviderResult> results;
  testing::run_async(
      [](BrowserProviderTest& t, std::vector<ProviderResult>& out) -> asio::awaitable<void> {
        auto browser = t.provider();
        out.push_back(co_await call(*browser, "browser.open", R"({"url":"https://app.example/"})",
                                    t.context(core::ActionId::new_v4())));
        out.push_back(
            co_await call(*browser, "browser.snapshot", "{}", t.context(core::ActionId::new_v4())));
        co_await browser->close_passage(t.passage);
      }(*this, results));
  const std::string left = R"(Execution("browser navigation left the owner-approved origin"))";
  // The first refusal comes after the page was opened, the second before the snapshot is taken: no
  // snapshot command was recorded, so no content of the foreign page is read. The single launch
  // shows that both calls used the same session.
  EXPECT_EQ(outcome(results.at(0)), left);
  EXPECT_EQ(outcome(results.at(1)), left);
  EXPECT_TRUE(fake.commands_of("snapshot").empty());
  EXPECT_EQ(fake.commands_of("launch").size(), 1u);
}

TEST_F(BrowserProviderTest, OnePassageStartsOneSessionUnderConcurrentTools) {
  const auto other = core::PassageId::new_v4();
  testing::run_async([](BrowserProviderTest& t, core::PassageId second) -> asio::awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    auto browser = t.provider();
    auto elsewhere = t.context(core::ActionId::new_v4());
    elsewhere.passage_id = second;
    // Both calls find no session for the Passage and run together. One has to start it and the
    // other has to wait for it, so that they do not start two.
    auto [a, b] = co_await (call(*browser, "browser.open", R"({"url":"https://app.example/a"})",
                                 t.context(core::ActionId::new_v4())) &&
                            call(*browser, "browser.open", R"({"url":"https://app.example/b"})",
                                 t.context(core::ActionId::new_v4())));
    EXPECT_TRUE(a.has_value() && b.has_value());
    // A different Passage gets its own session, and its first tool need not be `browser.open`.
    auto c = co_await call(*browser, "browser.click", R"({"selector":"a"})", elsewhere);
    EXPECT_TRUE(c.has_value());
    co_await browser->close_passage(t.passage);
    co_await browser->close_passage(second);
  }(*this, other));
  // Three calls but two launches, one for each Passage. A third would mean that the concurrent
  // calls had each started a session.
  EXPECT_EQ(fake.commands_of("launch").size(), 2u);
  EXPECT_EQ(fake.session_folders(), 0u);
}

TEST_F(BrowserProviderTest, ScreenshotFileChecks) {
  // A daemon that leaves a link (to a file outside its folder) or a FIFO in place of the capture
  // gets nothing read through it.
  testing::TempFolder elsewhere;
  const auto secret = elsewhere / "secret.png";
  // The file begins like a real PNG, so a refusal cannot be put down to its content; it has to
  // come from the link.
  std::ofstream(secret) << "\x89PNG\r\n\x1a\nsecret";
  fake.settings["link_to"] = secret.string();
  for (const auto& [kind, expected] : std::vector<std::pair<std::string, std::string>>{
           {"empty", R"(Execution("browser screenshot exceeded its local size cap"))"},
           {"none", R"(Execution("browser screenshot was not created"))"},
           {"symlink", R"(Execution("browser screenshot could not be read"))"},
           {"fifo", R"(Execution("browser screenshot could not be read"))"}}) {
    // The settings are written before the round's provider is made, and the round closes its
    // session at the end, so each kind of capture is met by a newly started helper.
    fake.settings["screenshot"] = kind;
    fake.write_settings();
    const auto result =
        testing::run_async([](BrowserProviderTest& t) -> asio::awaitable<ProviderResult> {
          auto browser = t.provider();
          auto shot = co_await call(*browser, "browser.screenshot", R"({"full_page":true})",
                                    t.context(core::ActionId::new_v4(), true));
          co_await browser->close_passage(t.passage);
          co_return shot;
        }(*this));
    EXPECT_EQ(outcome(result), expected) << kind;
  }
}

// Gone, zombies included: a helper that ended but was never reaped still has its entry.
bool process_listed(pid_t pid) {
  return std::filesystem::exists("/proc/" + std::to_string(pid));
}

// The helper ending on its own (a crash, its session limit) is reaped at once, and its dead
// session is dropped: the Passage's next tool starts a new one instead of failing on it.
TEST_F(BrowserProviderTest, AHelperThatEndsOnItsOwnIsReapedAndItsSessionDropped) {
  // The file lies beside the folder of sessions and not in it, so it is not counted as a session
  // folder and does not vanish with one.
  const auto pid_file = fake.sessions().parent_path() / "helper.pid";
  fake.settings["end_after"] = {"snapshot"};
  fake.settings["pid_file"] = pid_file.string();
  fake.write_settings();
  // The initial values are ones the assertions reject, so a coroutine that never gets as far as
  // filling them in cannot pass by accident.
  struct Seen {
    std::vector<ProviderResult> results;
    pid_t helper = -1;
    bool left_listed = true;  // a zombie keeps its entry
    std::size_t folders_left = 99;
  } seen;
  testing::run_async(
      [](BrowserProviderTest& t, std::filesystem::path pids, Seen& out) -> asio::awaitable<void> {
        auto browser = t.provider();
        out.results.push_back(co_await call(*browser, "browser.open",
                                            R"({"url":"https://app.example/"})",
                                            t.context(core::ActionId::new_v4())));
        // Read after the first call, when the helper is running, and before the later
        // `browser.open` starts another one.
        std::ifstream(pids) >> out.helper;
        out.results.push_back(
            co_await call(*browser, "browser.snapshot", "{}", t.context(core::ActionId::new_v4())));
        const auto give_up = runtime::Clock::now() + std::chrono::seconds(10);
        // Waits for the process entry and the session folder to go, because they need not
        // disappear at the same moment. A process ID that could not be read counts as still
        // running, which leads to a failed assertion and not to a false success.
        while ((out.helper <= 0 || process_listed(out.helper) || t.fake.session_folders() > 0) &&
               runtime::Clock::now() < give_up)
          co_await runtime::sleep_for(std::chrono::milliseconds(10));
        // Looked up again after the loop, so the recorded state is right whether the wait
        // succeeded or ran out of time.
        out.left_listed = out.helper <= 0 || process_listed(out.helper);
        out.folders_left = t.fake.session_folders();
        out.results.push_back(co_await call(*browser, "browser.open",
                                            R"({"url":"https://app.example/b"})",
                                            t.context(core::ActionId::new_v4())));
        co_await browser->close_passage(t.passage);
      }(*this, pid_file, seen));
  ASSERT_EQ(seen.results.size(), 3u);
  EXPECT_TRUE(seen.results[0].has_value()) << outcome(seen.results[0]);
  EXPECT_TRUE(seen.results[1].has_value()) << outcome(seen.results[1]);
  EXPECT_GT(seen.helper, 0);
  EXPECT_FALSE(seen.left_listed) << "the helper is left a zombie";
  EXPECT_EQ(seen.folders_left, 0u);
  EXPECT_TRUE(seen.results[2].has_value()) << outcome(seen.results[2]);
  // The second launch belongs to the last call. Together with its success it shows that the dead
  // session was replaced and not used again.
  EXPECT_EQ(fake.commands_of("launch").size(), 2u);
}

// These requests must be turned down before a helper is involved, and the empty command list at
// the end proves it. The two incomplete contexts lack the Passage ID and the action ID in turn,
// and each has its own message.
TEST_F(BrowserProviderTest, RequestsWithoutASignedIdentityOrWithBadShapes) {
  auto browser = provider();
  const auto action = core::ActionId::new_v4();
  ToolExecutionContext no_passage;
  no_passage.action_id = action;
  ToolExecutionContext no_action;
  no_action.passage_id = passage;
  const struct {
    const char* tool;
    const char* arguments;
    ToolExecutionContext context;
    std::string expected;
  } cases[] = {
      {"browser.open", "[]", context(action),
       R"(InvalidArguments("browser.open arguments must be an object"))"},
      {"browser.open", R"({"url":"https://app.example/"})", no_passage,
       R"(Unavailable("browser automation requires signed Station protocol v2"))"},
      {"browser.open", R"({"url":"https://app.example/"})", no_action,
       R"(Unavailable("browser action identity is missing"))"},
      {"browser.close", R"({"force":true})", context(action),
       R"(InvalidArguments("browser.close contains unsupported field force"))"},
      {"browser.scroll", "{}", context(action), R"(UnknownTool("browser.scroll"))"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(testing::execute(*browser, c.tool, c.arguments, c.context)), c.expected)
        << c.tool << " " << c.arguments;
  // Closing a Passage that never had a session succeeds all the same.
  const auto closed = testing::execute(*browser, "browser.close", "{}", context(action));
  ASSERT_TRUE(closed.has_value()) << closed.error();
  EXPECT_EQ(closed->output.tree().at("closed"), true);
  EXPECT_TRUE(fake.commands().empty());
}

// The answer is still reused after 59,999 ms. One millisecond later it is exactly 60 seconds old
// and no longer valid, so the limit itself is exclusive. Moving the fixture's clock makes this
// exact without waiting.
TEST_F(BrowserProviderTest, TheProbeAnswerIsKeptForSixtySeconds) {
  const auto probes =
      testing::run_async([](BrowserProviderTest& t) -> asio::awaitable<std::vector<ProviderProbe>> {
        auto browser = t.provider();
        const runtime::CancellationToken never;
        std::vector<ProviderProbe> out;
        out.push_back(co_await browser->probe(never));
        t.now += std::chrono::milliseconds(59'999);
        out.push_back(co_await browser->probe(never));
        t.now += std::chrono::milliseconds(1);
        out.push_back(co_await browser->probe(never));
        co_return out;
      }(*this));
  ASSERT_EQ(probes.size(), 3u);
  EXPECT_EQ(probes[0].availability, ProviderAvailability::Available);
  EXPECT_EQ(probes[0].permissions.at(0).state, PermissionProbeState::Granted);
  EXPECT_TRUE(probes[0].permits_execution());
  EXPECT_EQ(probes[1], probes[0]);
  // A cached answer started nothing; the one at 60 seconds started a new probe session.
  EXPECT_EQ(fake.commands_of("launch").size(), 2u);
  for (const auto& launch : fake.commands_of("launch")) EXPECT_EQ(launch.at("headless"), true);
  // A probe removes its session folder itself; no Passage is closed here.
  EXPECT_EQ(fake.session_folders(), 0u);
}

// A probe whose helper never proves its containment ends as soon as its cancellation fires
// (not at the start-up limit, a minute here), and its answer is not kept: the next probe
// starts a helper again.
TEST_F(BrowserProviderTest, ACancelledProbeEndsAtOnceAndIsNotKept) {
  fake.settings["mode"] = "no-proof";
  fake.write_settings();
  auto browser = provider();
  runtime::CancellationToken cancel;
  std::chrono::steady_clock::time_point cancelled_at;
  // The probe blocks the calling thread, so the cancellation has to come from another one. A
  // session folder shows that the helper's start is under way, which keeps the token from being
  // cancelled before there is anything to interrupt.
  std::thread canceller([&] {
    if (!testing::eventually([&] { return fake.session_folders() > 0; }, std::chrono::seconds(20)))
      ADD_FAILURE() << "the probe started no helper";
    cancelled_at = std::chrono::steady_clock::now();
    cancel.cancel();
  });
  testing::probe(*browser, cancel);
  const auto ended_at = std::chrono::steady_clock::now();
  // `cancelled_at` is written by the other thread without a lock. Joining it first is what allows
  // it to be read below.
  canceller.join();
  // Measured from the cancellation and not from the start of the probe, since starting the helper
  // may take a while on a busy machine.
  EXPECT_LT(ended_at - cancelled_at, std::chrono::seconds(1));

  fake.settings["mode"] = "ok";
  fake.write_settings();
  // The fixture's clock has not moved, so a stored answer would still be valid here. Getting an
  // answer that permits execution, with one launch recorded, shows that the cancelled probe left
  // none.
  EXPECT_TRUE(testing::probe(*browser).permits_execution());
  EXPECT_EQ(fake.commands_of("launch").size(), 1u);
}

// A missing broker does not prevent the provider from being created. It shows up in the probe, as
// a denied browser boundary permission, and in the refusal when a tool is dispatched.
TEST_F(BrowserProviderTest, WithoutABrokerPinTheProbeAsksForSetupAndDispatchRefuses) {
  fake.policy.broker.reset();
  auto browser = provider();
  const auto first = testing::probe(*browser);
  EXPECT_EQ(first.availability, ProviderAvailability::Unavailable);
  EXPECT_EQ(first.permissions.at(0).state, PermissionProbeState::Denied);
  EXPECT_EQ(first.permissions.at(0).kind, PermissionKind::BrowserBoundary);
  EXPECT_FALSE(first.permits_execution());
  // Thirty seconds is within the sixty for which an answer is kept, and the answer must not have
  // changed.
  now += std::chrono::seconds(30);
  EXPECT_EQ(testing::probe(*browser), first);

  // The Chamber registry offers the browser tools once a policy is given.
  testing::TempFolder root;
  // The registry is built with the policy that has no broker. It still lists the browser tools
  // under this provider, so the refusal comes at dispatch and not from an unknown tool.
  const auto registry = ProviderRegistry::for_station(
      testing::workspace_of({root.path()}), {"browser.open", "browser.snapshot"}, false,
      SandboxPolicy{}, &fake.policy, nullptr, nullptr);
  ASSERT_TRUE(registry.has_value()) << registry.error();
  EXPECT_EQ(registry->provider_descriptor_for_tool("browser.snapshot")->id, kBrowserProviderId);
  const auto refused = testing::run_async(
      [](const ProviderRegistry& r, ToolExecutionContext c) -> asio::awaitable<ProviderResult> {
        json::Value args = testing::arguments_of(R"({"url":"https://app.example/"})");
        runtime::CancellationToken token;
        co_return co_await r.dispatch_with_context("browser.open", std::move(args), token, c);
      }(*registry, context(core::ActionId::new_v4())));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ProviderErrorKind::Unavailable);
  // A policy for a Chamber that allows no browser tool is ignored.
  const auto files =
      ProviderRegistry::for_station(testing::workspace_of({root.path()}), {"fs.read"}, false,
                                    SandboxPolicy{}, &fake.policy, nullptr, nullptr);
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(files->provider_descriptor_for_tool("browser.open"), nullptr);
}

TEST_F(BrowserProviderTest, ConstructionNeedsATimeoutAStorageRootAndCanonicalOrigins) {
  const std::string needs =
      R"(InvalidConfiguration("browser timeout and private storage root are required"))";
  auto no_timeout = fake.policy;
  no_timeout.command_timeout = std::chrono::nanoseconds(0);
  auto no_root = fake.policy;
  no_root.storage_root.clear();
  auto not_canonical = fake.policy;
  // In a policy the origin has to be written in lower case already and is refused otherwise,
  // whereas the address given to `browser.open` is brought into that form.
  not_canonical.allowed_origins = {"https://APP.example"};
  // Each policy is a copy of the working one with a single setting spoiled, so the message can be
  // traced to that setting. A missing timeout and a missing storage root share one message.
  const std::pair<BrowserPolicy, std::string> cases[] = {
      {no_timeout, needs},
      {no_root, needs},
      {not_canonical, R"(InvalidConfiguration("browser origin is not canonical"))"},
  };
  for (const auto& [policy, expected] : cases) {
    const auto made = BrowserAutomationProvider::create(policy);
    EXPECT_EQ(made ? std::string("ok") : made.error().debug(), expected);
  }
}

}  // namespace
}  // namespace tarno::chat_runner::providers
