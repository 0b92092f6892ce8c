// One instance per user: a second start of the program hands its deep links to the first window
// and ends. Signed in against the local service, a Gate link given that way opens the Gate's page
// in the first window with the link's binding; that needs the deep-link queue, the notification
// centre and the routed pages, and skips, saying which, while those are still stand-ins.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/transport.hpp"
#include "app_window.hpp"
#include "core/domain/content_hash.hpp"
#include "desktop/desktop_intent/desktop_intent.hpp"
#include "desktop/entry/desktop_mode.hpp"
#include "desktop/platform/main_loop.hpp"
#include "desktop/platform/window.hpp"
#include "desktop/shell/app.hpp"
#include "desktop/shell/system_browser.hpp"
#include "reactive/hooks.hpp"
#include "reactive/root.hpp"
#include "reactive/script.hpp"
#include "test_service/service.hpp"
#include "window_fixture.hpp"

extern char** environ;

namespace tarno::desktop::platform {
namespace {

using namespace tarno::reactive;
using json = nlohmann::json;
using namespace std::chrono_literals;
constexpr auto limit = std::chrono::seconds(60);

constexpr const char* gate_id = "3b0c5a7e-1d2f-4e6a-8b9c-0d1e2f3a4b5c";
constexpr const char* passage_id = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
constexpr const char* action_hash =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Starts the program with `arguments`, the environment of this process and the service origin.
std::optional<pid_t> start_program(const std::vector<std::string>& arguments,
                                   const std::string& origin) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with("TARNO_SERVICE_ORIGIN=")) env_text.emplace_back(*e);
  env_text.push_back("TARNO_SERVICE_ORIGIN=" + origin);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_text = {TARNO_CHAT_EXECUTABLE};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0)
    return std::nullopt;
  return pid;
}

// Waits for the child while this process's main loop runs (the first instance answers the second
// over the session bus); true when it exited with 0.
::testing::AssertionResult ends_with_status_0(pid_t pid) {
  int status = 0;
  const bool ended =
      run_main_loop_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return ::testing::AssertionFailure() << "the second instance did not end";
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return ::testing::AssertionFailure() << "the second instance ended with wait status " << status;
  return ::testing::AssertionSuccess();
}

TEST(SingleInstance, ASecondStartHandsItsLinksToTheFirstAsTheyWereGiven) {
  TARNO_SKIP_WITHOUT_XVFB();
  TempHome home;
  std::vector<std::string> received;
  auto config = entry::main_window_config({});
  config.open_urls_hook = [&](std::vector<std::string> urls) {
    received.insert(received.end(), urls.begin(), urls.end());
  };
  auto first = Window::open(std::move(config));
  ASSERT_TRUE(first) << first.error().message;

  // Query order, percent-escapes and letter case stay as typed; the rest is not a link.
  const std::vector<std::string> links = {"tarno://gates/AB?b=1&a=%2f", "tarno:pair?code=x y"};
  const auto second = start_program(
      {links[0], "--print-first-paint", "TARNO://stations/1", links[1], "https://example.com/"},
      "http://127.0.0.1:9");
  ASSERT_TRUE(second) << "cannot start " << TARNO_CHAT_EXECUTABLE;
  ASSERT_TRUE(ends_with_status_0(*second));
  ASSERT_TRUE(run_main_loop_until([&] { return received.size() >= links.size(); }, limit));
  EXPECT_EQ(received, links);
}

class SecondInstanceTest : public AppWindowTest {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    // The program's own window settings: its hooks and its single-instance id.
    open_app(entry::main_window_config({}), false);
  }
};

TEST_F(SecondInstanceTest, AGateLinkGivenToASecondStartOpensTheGateInTheFirstWindow) {
  ASSERT_TRUE(run_main_loop_until(
      [&] { return eval("return !!document.querySelector('form.auth-form');") == true; }, limit))
      << "no sign-in form";
  submit_demo_sign_in();
  ASSERT_TRUE(run_main_loop_until(
      [&] { return eval("return !!document.querySelector('.workbench-nav');") == true; },
      limit))
      << "not signed in";

  const std::string link = std::string("tarno://gates/") + gate_id + "?passage_id=" + passage_id +
                           "&action_hash=" + action_hash;
  const auto second = start_program({link}, service_->origin());
  ASSERT_TRUE(second) << "cannot start " << TARNO_CHAT_EXECUTABLE;
  ASSERT_TRUE(ends_with_status_0(*second));

  // The Gate page, with the binding the link carried.
  json seen;
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        seen = eval(
            "const page = document.querySelector('[data-pending-page=\"gate_workbench_page\"]');"
            "if (!page) return null;"
            "const binding = page.querySelector('[data-passage-id]');"
            "return [page.dataset.selection, binding ? binding.dataset.passageId : null,"
            "        binding ? binding.dataset.actionHash : null];");
        return seen.is_array() && seen[0] == gate_id;
      },
      limit))
      << eval(
             "const m = document.getElementById('main-content');"
             "return m ? m.outerHTML.slice(0, 600) : document.body.innerHTML.slice(0, 600);")
             .dump();
  EXPECT_EQ(seen[1], passage_id);
  EXPECT_EQ(seen[2], action_hash);
}

}  // namespace
}  // namespace tarno::desktop::platform
