// Drives the app through a day's use for scripts/measure-endurance: the app's own root in the
// app's window, built as tarno-chat's desktop mode builds them, signed in as the demo member of
// the local service, then rounds of what a user does all day: send a long message and let its
// reply stream, open another conversation, Activity, a Gate, a Passage, both Stations tabs, the
// Skills catalogue and a Skill, the command palette. The driver acts as the app's own scripts do
// (the page's isolated world), as the window tests do.
//
//   tarno-endurance-driver [--minutes N] [--round-seconds S] [--navigate-only | --stream-only]
//
// TARNO_SERVICE_ORIGIN names the local service, TARNO_DEMO_PASSWORD the demo member's password.
// Prints "pid=N", then one line per round with what the page and the bridge hold and the tokens
// streamed so far, then "done".

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/transport.hpp"
#include "desktop/entry/desktop_mode.hpp"
#include "desktop/entry/log_output.hpp"
#include "desktop/platform/main_loop.hpp"
#include "desktop/platform/window.hpp"
#include "desktop/recovery_review/review_session.hpp"
#include "desktop/shell/app.hpp"
#include "desktop/shell/system_browser.hpp"
#include "reactive/hooks.hpp"
#include "reactive/root.hpp"
#include "reactive/script.hpp"
#include "station/supervisor/station_supervisor.hpp"

namespace {

using namespace tarno;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto step_limit = seconds(120);
// Each look at the page is a script and a batch of its own: not too often.
constexpr auto poll_every = milliseconds(250);

struct HostProps {
  reactive::Scope** scope;
  std::string origin;
  bool operator==(const HostProps&) const = default;
};

// The app's root as the program renders it, with a scope to run scripts from.
reactive::Node app_host(reactive::Scope& cx, const HostProps& p) {
  *p.scope = &cx;
  return reactive::component(desktop::shell::app, desktop::shell::AppProps{p.origin});
}

class Driver {
 public:
  explicit Driver(reactive::Scope*& scope) : scope_(scope) {}

  // The script's value as JSON, or null when it failed or did not answer.
  Json eval(std::string script, Json arg = nullptr) {
    std::optional<reactive::ScriptResult> result;
    reactive::spawn(*scope_, reactive::eval_script(*scope_, std::move(script), arg.dump()),
                    [&result](reactive::ScriptResult r) { result = std::move(r); });
    if (!desktop::platform::run_main_loop_until([&] { return result.has_value(); }, step_limit) ||
        !*result)
      return nullptr;
    return Json::parse(**result, nullptr, false);
  }

  bool wait_for(const std::string& selector) {
    const auto until = Clock::now() + step_limit;
    while (Clock::now() < until) {
      if (eval("return !!document.querySelector(arg);", selector) == true) return true;
      pause(poll_every);
    }
    return fail("never shown: " + selector);
  }

  bool click(const std::string& selector) {
    if (!wait_for(selector)) return false;
    if (eval("const e = document.querySelector(arg); if (!e) return false; e.click(); return true;",
             selector) == true)
      return true;
    return fail("nothing to click: " + selector);
  }

  // The value, then the input event, as typing leaves a field.
  bool type(const std::string& selector, const std::string& text) {
    if (!wait_for(selector)) return false;
    if (eval("const e = document.querySelector(arg[0]); if (!e) return false;"
             "e.value = arg[1]; e.dispatchEvent(new Event('input', {bubbles: true}));"
             "return true;",
             Json::array({selector, text})) == true)
      return true;
    return fail("nothing to type into: " + selector);
  }

  bool press(const std::string& selector, const std::string& key) {
    if (eval("const e = document.querySelector(arg[0]); if (!e) return false;"
             "e.dispatchEvent(new KeyboardEvent('keydown', {key: arg[1], bubbles: true}));"
             "return true;",
             Json::array({selector, key})) == true)
      return true;
    return fail("no " + key + " for " + selector);
  }

  // The condition may read `arg`: a look with the same text each time costs the page no new
  // script to compile.
  bool until(const std::string& condition, const std::string& what, const Json& arg = nullptr) {
    const auto deadline = Clock::now() + step_limit;
    while (Clock::now() < deadline) {
      if (eval("return !!(" + condition + ");", arg) == true) return true;
      pause(poll_every);
    }
    return fail(what);
  }

  static void pause(milliseconds time) {
    desktop::platform::run_main_loop_until([] { return false; }, time);
  }

  bool fail(const std::string& what) {
    std::printf("failed=%s\n", Json(what).dump().c_str());
    std::fflush(stdout);
    ++failures_;
    return false;
  }

  int failures() const { return failures_; }

 private:
  reactive::Scope*& scope_;
  int failures_ = 0;
};

// 250 words, about 1.6 KB, different every round.
std::string long_message(int round) {
  static constexpr std::string_view words[] = {
      "station", "passage", "gate",    "review",  "folder", "chamber", "signed", "result",
      "journal", "recover", "model",   "session", "answer", "stream",  "window", "memory",
      "steady",  "hourly",  "measure", "growth",  "level",  "page",    "token",  "reply"};
  std::string text = "Round " + std::to_string(round);
  for (int i = 1; i < 250; ++i) {
    text += ' ';
    text += words[(i * 7 + round) % std::size(words)];
  }
  return text;
}

constexpr const char* page_counts_script = R"JS(
let text = 0;
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
while (walker.nextNode()) text++;
const held = __tarnoBridgeCounts();
const turns = document.querySelectorAll('#chat-transcript .chat-turn').length;
return {elements: document.getElementsByTagName('*').length, text, turns,
        bridge_nodes: held.nodes, bridge_listeners: held.listeners,
        bridge_scripts: held.scripts, bridge_files: held.files};
)JS";

// Resident and anonymous memory (KiB) of a process, from /proc.
std::pair<long, long> memory_of(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long rss = 0, anon = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) rss = std::atol(line.c_str() + 6);
    if (line.starts_with("RssAnon:")) anon = std::atol(line.c_str() + 8);
  }
  return {rss, anon};
}

// The web process this one started: a child whose command name begins so.
int web_process() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (!name.starts_with("WebKitWebProces")) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) return std::stoi(pid);
  }
  return 0;
}

struct Options {
  double minutes = 30;
  double round_seconds = 40;
  bool navigate_only = false;
  bool stream_only = false;  // only the messages, in one conversation
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--minutes" && i + 1 < argc) {
      o.minutes = std::atof(argv[++i]);
    } else if (a == "--round-seconds" && i + 1 < argc) {
      o.round_seconds = std::atof(argv[++i]);
    } else if (a == "--navigate-only") {
      o.navigate_only = true;
    } else if (a == "--stream-only") {
      o.stream_only = true;
    } else {
      return std::nullopt;
    }
  }
  if (o.minutes <= 0 || o.round_seconds < 0 || (o.navigate_only && o.stream_only))
    return std::nullopt;
  return o;
}

// One round; false when a step failed (the next round starts from the chat again).
bool round_of_use(Driver& d, int round, const Options& o, const std::string& first,
                  const std::string& second, Json& conversation, long& streamed_tokens) {
  const auto open_conversation = [&](const std::string& title) {
    return d.until(
               "[...document.querySelectorAll('.chat-conv')].some(c => c.textContent.includes(" +
                   Json(title).dump() + "))",
               "no conversation " + title) &&
           d.eval(
               "const c = [...document.querySelectorAll('.chat-conv')]"
               "  .find(c => c.querySelector('.chat-conv-t')?.textContent === arg);"
               "if (!c) return false; c.click(); return true;",
               title) == true &&
           d.until("document.querySelector('.chat-conv.active .chat-conv-t')?.textContent === " +
                       Json(title).dump(),
                   "conversation " + title + " did not open") &&
           d.wait_for("#chat-input");
  };

  if (!open_conversation(first)) return false;
  if (const char* x = std::getenv("ENDURANCE_PAGE_SCRIPT")) d.eval(x);
  if (!o.navigate_only) {
    const std::string message = long_message(round);
    if (!d.type("#chat-input", message) || !d.click(".chat-send")) return false;
    // The local service echoes the message back word by word.
    if (!d.until("(() => { const t = document.querySelectorAll("
                 "'#chat-transcript .chat-turn.assistant .chat-msg.md');"
                 "const last = t[t.length - 1];"
                 "return last && last.textContent.trim() === arg"
                 " && !document.querySelector('.chat-caret'); })()",
                 "the reply did not finish", message))
      return false;
    // The local service streams the reply one word a frame.
    streamed_tokens += std::ranges::count(message, ' ') + 1;
    // What the conversation the messages go to holds now.
    conversation = d.eval(page_counts_script);
  }
  if (o.stream_only) return true;
  if (!open_conversation(second)) return false;

  if (!d.click("a.workbench-destination[href='/chat/app/activity']") ||
      !d.wait_for(".workbench-activity-section .gate-card") ||
      !d.click("a[href^='/chat/app/gates/']") || !d.wait_for(".gate-decision-bar"))
    return false;
  if (!d.click("a.workbench-destination[href='/chat/app/activity']") ||
      !d.click("a[href^='/chat/app/passages/']") || !d.wait_for(".passage-page"))
    return false;
  if (!d.click("a.workbench-destination[href='/chat/app/stations']") ||
      !d.click(".desktop-station-switch [role=tab]:not(.active)") || !d.wait_for(".station-card") ||
      !d.click(".desktop-station-switch [role=tab]:not(.active)") ||
      !d.wait_for("main.station-page"))
    return false;
  if (!d.click("a.workbench-destination[href='/chat/app/skills']") || !d.click("a.skill-card") ||
      !d.wait_for(".workbench-version-list"))
    return false;
  // The palette: open, search, and Enter on the chat's row takes the user back to the chat.
  if (!d.click(".workbench-command-trigger") || !d.type("#workbench-command-input", "chat") ||
      !d.wait_for("#workbench-command-option-0[href='/chat/app']") ||
      !d.press("#workbench-command-input", "Enter") ||
      !d.wait_for(".chat-shell .chat-list .chat-conv"))
    return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  const char* origin = std::getenv("TARNO_SERVICE_ORIGIN");
  const char* password = std::getenv("TARNO_DEMO_PASSWORD");
  if (!options || origin == nullptr || *origin == '\0' || password == nullptr) {
    std::fprintf(stderr,
                 "usage: TARNO_SERVICE_ORIGIN=... TARNO_DEMO_PASSWORD=... %s [--minutes N] "
                 "[--round-seconds S] [--navigate-only | --stream-only]\n",
                 argv[0]);
    return 64;
  }
  desktop::entry::install_log_output();
  if (auto configured = api::configure_transport({.origin = origin}); !configured) {
    std::fprintf(stderr, "endurance: %s\n", configured.error().c_str());
    return 1;
  }
  desktop::shell::set_service_origin(origin);
  station::install_desktop_owner_reviews(desktop::recovery_review::desktop_owner_reviews());
  auto window = desktop::platform::Window::open(desktop::entry::main_window_config({}));
  if (!window) {
    std::fprintf(stderr, "endurance: %s\n", window.error().message.c_str());
    return 1;
  }
  bool painted = false;
  (*window)->on_first_paint([&painted] {
    painted = true;
    malloc_trim(0);  // as the app does after its first paint
  });
  reactive::Scope* scope = nullptr;
  reactive::Root root((*window)->renderer(), (*window)->dispatcher(), (*window)->timers());
  root.render(reactive::component(app_host, HostProps{&scope, origin}));
  std::printf("pid=%d\n", static_cast<int>(::getpid()));
  std::fflush(stdout);
  if (!desktop::platform::run_main_loop_until([&] { return painted && scope; }, step_limit)) {
    std::fprintf(stderr, "endurance: no first paint\n");
    return 1;
  }

  Driver d(scope);
  if (!d.type("input[name=email]", "demo@tarno.localhost") ||
      !d.type("input[name=password]", password) ||
      !d.until("document.querySelector('input[name=password]').value.length === " +
                   std::to_string(std::string_view(password).size()),
               "the password did not settle"))
    return 1;
  d.eval("document.querySelector('form.auth-form').requestSubmit(); return null;");
  // Two chat conversations (not the Task one) by their titles: the list's order follows activity.
  // An untitled one ("New chat") is left out: the service names it after its first exchange, and
  // the next round would not find it.
  const std::string chats =
      "[...document.querySelectorAll('.chat-shell .chat-list .chat-conv')]"
      "  .filter(c => !c.querySelector('.conv-type.task'))"
      "  .map(c => c.querySelector('.chat-conv-t').textContent)"
      "  .filter(t => t !== 'New chat')";
  // Read in the same look as they are counted: the list can be drawn again between two looks.
  Json titles;
  for (const auto until = Clock::now() + step_limit; Clock::now() < until;
       Driver::pause(poll_every)) {
    titles = d.eval("return " + chats + ".slice(0, 2);");
    if (titles.is_array() && titles.size() >= 2) break;
  }
  if (!titles.is_array() || titles.size() < 2) {
    std::fprintf(stderr, "endurance: fewer than two chat conversations\n");
    return 1;
  }
  std::printf("ready conversations=%s\n", titles.dump().c_str());
  std::fflush(stdout);

  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(options->minutes * 60));
  int failed_rounds = 0;
  long streamed_tokens = 0;
  for (int round = 1; Clock::now() < end; ++round) {
    const auto began = Clock::now();
    Json conversation;
    const bool ok =
        round_of_use(d, round, *options, titles[0], titles[1], conversation, streamed_tokens);
    if (!ok) {
      ++failed_rounds;
      // Start the next round from the chat.
      d.eval(
          "document.querySelector(\"a.workbench-destination[href='/chat/app']\")?.click();"
          "return null;");
    }
    const double took = std::chrono::duration<double>(Clock::now() - began).count();
    Json counts = d.eval(page_counts_script);
    if (!counts.is_object()) counts = Json::object();
    counts["round"] = round;
    counts["ok"] = ok;
    counts["seconds"] = std::round(took * 10) / 10;
    counts["minute"] =
        std::round(std::chrono::duration<double>(Clock::now() - start).count() / 6) / 10;
    if (!conversation.is_null()) counts["conversation"] = conversation;
    counts["streamed_tokens"] = streamed_tokens;
    counts["host_scripts"] = root.scripts_held();
    counts["live_batches"] = desktop::platform::live_edit_batches();
    const auto [ui_rss, ui_anon] = memory_of(::getpid());
    counts["ui_rss_kib"] = ui_rss;
    counts["ui_anon_kib"] = ui_anon;
    if (const int web = web_process(); web != 0) {
      const auto [web_rss, web_anon] = memory_of(web);
      counts["web_rss_kib"] = web_rss;
      counts["web_anon_kib"] = web_anon;
    }
    std::printf("round %s\n", counts.dump().c_str());
    std::fflush(stdout);
    const auto next = began + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(options->round_seconds));
    if (next > Clock::now())
      Driver::pause(std::chrono::duration_cast<milliseconds>(next - Clock::now()));
  }
  std::printf("done failed_rounds=%d failed_steps=%d\n", failed_rounds, d.failures());
  std::fflush(stdout);
  return 0;
}
