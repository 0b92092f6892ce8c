// One instance per user: a second start of the program hands its deep links to the first window
// and ends. Signed in against the local service, a Gate link given that way opens the Gate's page
// in the first window with the link's binding, through the deep-link queue, the notification
// centre and the routed pages.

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
#include "build_paths.hpp"
#include "core/domain/content_hash.hpp"
#include "desktop/desktop_intent/desktop_intent.hpp"
#include "desktop/entry/desktop_mode.hpp"
#include "desktop/platform/main_loop.hpp"
#include "desktop/platform/window.hpp"
#include "desktop/shell/app.hpp"
#include "desktop/shell/system_browser.hpp"
#include "json/value.hpp"
#include "reactive/hooks.hpp"
#include "reactive/root.hpp"
#include "reactive/script.hpp"
#include "test_service/service.hpp"
#include "test_service/state.hpp"
#include "window_fixture.hpp"

extern char** environ;

namespace tarno::desktop::platform {
namespace second_instance_window_test {

using namespace tarno::reactive;
using json = nlohmann::json;
using namespace std::chrono_literals;
constexpr auto limit = std::chrono::seconds(60);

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
  std::vector<std::string> argv_text = {::tarno::testing::build_path("TARNO_CHAT_EXECUTABLE")};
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
  ASSERT_TRUE(second) << "cannot start " << ::tarno::testing::build_path("TARNO_CHAT_EXECUTABLE");
  ASSERT_TRUE(ends_with_status_0(*second));
  ASSERT_TRUE(run_main_loop_until([&] { return received.size() >= links.size(); }, limit));
  EXPECT_EQ(received, links);
}

class SecondInstanceTest : public AppWindowTest {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    // The program's own window settings: its hooks and its single-instance id.
    open_app(entry::main_window_config({}));
  }
};

TEST_F(SecondInstanceTest, AGateLinkGivenToASecondStartOpensTheGateInTheFirstWindow) {
  ASSERT_TRUE(run_main_loop_until(
      [&] { return eval("return !!document.querySelector('form.auth-form');") == true; }, limit))
      << "no sign-in form";
  submit_demo_sign_in();
  ASSERT_TRUE(run_main_loop_until(
      [&] { return eval("return !!document.querySelector('.workbench-nav');") == true; }, limit))
      << "not signed in";

  // A pending demo Gate of the local service, linked with its own Passage and action hash.
  std::string id, passage, hash;
  for (const auto& g : service_->state().gates) {
    const auto& gate = g.view.gate.tree();
    if (gate.value("status", "") != "pending") continue;
    id = gate.value("id", "");
    const auto binding = gate.value("binding", json::object());
    passage = binding.value("passage_id", "");
    hash = binding.value("action_hash", "");
    break;
  }
  ASSERT_FALSE(id.empty()) << "no pending demo Gate";
  const std::string link =
      "tarno://gates/" + id + "?passage_id=" + passage + "&action_hash=" + hash;
  const auto second = start_program({link}, service_->origin());
  ASSERT_TRUE(second) << "cannot start " << ::tarno::testing::build_path("TARNO_CHAT_EXECUTABLE");
  ASSERT_TRUE(ends_with_status_0(*second));

  // The Gate page, its decision offered: the link names this Gate's own Passage and action.
  json seen;
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        seen = eval(
            "const bar = document.querySelector('.gate-decision-bar');"
            "if (!bar) return null;"
            "return [bar.classList.contains('gate-decision-blocked'),"
            "        bar.querySelectorAll('button').length];");
        return seen.is_array();
      },
      limit))
      << eval(
             "const m = document.getElementById('main-content');"
             "return m ? m.outerHTML.slice(0, 600) : document.body.innerHTML.slice(0, 600);")
             .dump();
  EXPECT_EQ(seen[0], false);
  EXPECT_GE(seen[1].get<int>(), 2);
  const auto png = save_screenshot(*window_, "gate.png", limit);
  ASSERT_TRUE(png) << png.error();
}

}  // namespace second_instance_window_test
}  // namespace tarno::desktop::platform
