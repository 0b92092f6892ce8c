// A new user's walk in the real window, against the local service, a screenshot of each step
// under build/screenshots/walk-*.png: sign in typing at 10 ms per key, type a message the same
// way (it is sent exactly), watch the reply stream with the view at the bottom, make this
// computer a Station over a temporary folder through the setup wizard, start a Task in its
// Chamber (the local service runs its scripted plan there as signed actions), see the actions
// and the change journal on the Passage's page, request a recovery of the changed file, approve
// it in the owner's review dialog, and find the file restored. The Station's credentials need a
// store, so this runs only inside scripts/with-secret-service.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "api/endpoints.hpp"
#include "app_window.hpp"
#include "desktop/desktop_intent/desktop_intent.hpp"
#include "desktop/platform/main_loop.hpp"
#include "desktop/recovery_review/review_session.hpp"
#include "desktop/station_page/station_page_services.hpp"
#include "json/value_tree.hpp"
#include "page_script.hpp"
#include "station/config/config_file.hpp"
#include "station/credentials/native_token_store.hpp"
#include "station/supervisor/station_supervisor.hpp"
#include "station_gauge.hpp"
#include "test_service/state.hpp"
#include "x11_click.hpp"
#include "x11_typing.hpp"

namespace tarno::desktop::platform {
namespace station_at_work_window_test {

namespace fs = std::filesystem;
using json = nlohmann::json;
constexpr auto kPerKey = std::chrono::milliseconds(10);
constexpr auto kPatience = std::chrono::seconds(90);
constexpr const char* kOriginal = "# Plan\n\nShip the walk.\n";

template <class T, class Start>
api::CallResult<T> answer_of(Start start) {
  std::promise<api::CallResult<T>> promise;
  auto answer = promise.get_future();
  start([&promise](api::CallResult<T> a) { promise.set_value(std::move(a)); });
  // The answer arrives on the transport's thread; the window keeps drawing meanwhile.
  while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    run_main_loop_until([] { return false; }, std::chrono::milliseconds(20));
  return answer.get();
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class StationAtWorkWindowTest : public AppWindowTest {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    if (std::getenv("TARNO_SECRET_SERVICE") == nullptr)
      GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service";
    // Before anything makes the Station supervisor: the owner's reviews show in the window.
    ASSERT_TRUE(station::install_desktop_owner_reviews(recovery_review::desktop_owner_reviews()));
    folder_ = home_.path() / "Notes";
    fs::create_directories(folder_);
    std::ofstream(folder_ / "plan.md") << kOriginal;
    station_page::install_folder_picker(
        [folder = folder_](std::string, std::function<void(std::optional<fs::path>)> done) {
          done(folder);
        });
    open_app(app_window_config());
    service_->serve_stations(true);
    service_->sockets().set_chat_token_delay(std::chrono::milliseconds(30));
  }

  void TearDown() override {
    if (service_) service_->serve_stations(false);
    AppWindowTest::TearDown();  // the signed-in layout goes, and the Station with it
    station_page::install_folder_picker(nullptr);
    if (auto dir = station::config_dir())
      if (auto config = station::load_config(*dir); config && config->runner_id)
        (void)station::delete_native_token(*config->runner_id);
  }

  bool wait_for(const std::string& condition, std::chrono::milliseconds patience = kPatience) {
    return run_main_loop_until([&] { return eval("return " + condition + ";") == true; },
                               patience);
  }
  void click_button(const std::string& label) {
    ASSERT_TRUE(wait_for("[...document.querySelectorAll('button')].some(b => b.textContent === " +
                         json(label).dump() + " && !b.disabled)"))
        << "no enabled button " << label;
    eval("[...document.querySelectorAll('button')].find(b => b.textContent === " +
         json(label).dump() + " && !b.disabled).click(); return null;");
  }
  // The input of the labelled field, marked so that a selector finds it.
  std::string field(const std::string& label) {
    const auto mark = "walk-" + std::to_string(++marks_);
    EXPECT_TRUE(wait_for("[...document.querySelectorAll('label')].some(l => l.querySelector("
                         "'span') && l.querySelector('span').textContent === " +
                         json(label).dump() + ")"))
        << "no field " << label;
    eval("const l = [...document.querySelectorAll('label')].find(l => l.querySelector('span')"
         " && l.querySelector('span').textContent === arg[0]);"
         "l.querySelector('input, textarea').setAttribute('data-walk', arg[1]); return null;",
         json::array({label, mark}).dump());
    return "[data-walk=\"" + mark + "\"]";
  }
  void type_into(const std::string& selector, const std::string& text, bool replace = false) {
    ASSERT_TRUE(wait_for("!!document.querySelector(" + json(selector).dump() + ")")) << selector;
    const auto [x, y] = centre_in_view(*scope_, selector, limit);
    ASSERT_TRUE(x11_click_in_view(x, y));
    ASSERT_TRUE(wait_for("document.activeElement === document.querySelector(" +
                         json(selector).dump() + ")"))
        << "the click did not focus " << selector;
    if (replace) {
      ASSERT_TRUE(x11_press_key(XK_a, true));
    }
    ASSERT_TRUE(x11_type_text(text, kPerKey)) << text;
    // The keys are queued apart from the clicks: the next click waits until they have arrived.
    const auto value = "document.querySelector(" + json(selector).dump() + ").value";
    run_main_loop_until(
        [&] {
          return eval("return " + value + ".length >= " + std::to_string(text.size()) + ";") ==
                 true;
        },
        limit);
    run_main_loop_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(eval("return " + value + ";"), text);
  }
  // The element's top just under the page's bar, for the next screenshot.
  void show(const std::string& selector) {
    eval("const e = document.querySelector(arg); if (!e) return null;"
         "const bar = document.querySelector('.product-workbench-topbar');"
         "window.scrollBy(0, e.getBoundingClientRect().top - (bar ? bar.offsetHeight : 0) - 16);"
         "return null;",
         json(selector).dump());
  }
  // The classes on this computer's Station page that no rule of the loaded stylesheets names:
  // an element drawn with the browser's defaults.
  json unstyled() {
    return eval(
        "const named = new Set();"
        "const collect = (rules) => {"
        "  for (const r of rules) {"
        "    if (r.selectorText)"
        "      for (const m of r.selectorText.matchAll(/\\.([\\w-]+)/g)) named.add(m[1]);"
        "    if (r.cssRules) collect(r.cssRules);"
        "  }"
        "};"
        "for (const sheet of document.styleSheets) collect(sheet.cssRules);"
        "const missing = new Set();"
        "for (const e of document.querySelectorAll('main.station-page, main.station-page *'))"
        "  for (const c of e.classList) if (!named.has(c)) missing.add(c);"
        "return [...missing].sort();");
  }
  // A screenshot of the Station page, every element of which has a style of its own.
  void station_shot(const std::string& name) {
    EXPECT_EQ(unstyled(), json::array()) << "unstyled on " << name;
    shot(name);
  }
  // A screenshot once the frame on its way has reached the screen.
  void shot(const std::string& name) {
    run_main_loop_until([] { return false; }, std::chrono::milliseconds(400));
    const auto png = save_screenshot(*window_, "walk-" + name + ".png", limit);
    ASSERT_TRUE(png) << png.error();
    EXPECT_GT(measure_ink(*png, 3).value_or(Ink{}).share_unlike_corner, 0.005) << *png;
  }

  fs::path folder_;
  int marks_ = 0;
};

TEST_F(StationAtWorkWindowTest, FromSignInToARestoredFile) {
  // 1. Sign in, typing.
  type_into("input[name=email]", test_service::kDemoEmail);
  type_into("input[name=password]", service_->demo_password());
  ASSERT_TRUE(x11_press_key(XK_Return));
  ASSERT_TRUE(wait_for("!!document.querySelector('#chat-input')")) << "the sign-in failed";
  shot("01-signed-in");

  // 2. A message typed at 10 ms per key is sent exactly; the reply streams with the view at the
  // bottom.
  const std::string message =
      "Hello from a new user: what can you do? Answer word by word, so that the reply streams "
      "for a while.";
  type_into("#chat-input", message);
  ASSERT_TRUE(x11_press_key(XK_Return));
  const std::string from_bottom =
      "(() => { const el = document.getElementById('chat-transcript');"
      "  return el ? el.scrollHeight - el.scrollTop - el.clientHeight : -1; })()";
  ASSERT_TRUE(wait_for("document.querySelectorAll('.chat-turn.assistant .chat-msg').length > 0"));
  shot("02-reply-streaming");
  ASSERT_TRUE(wait_for("[...document.querySelectorAll('.chat-turn.assistant .chat-msg')].pop()"
                       ".textContent.trim() === " + json(message).dump()));
  EXPECT_EQ(eval("return [...document.querySelectorAll('.chat-turn.user .chat-msg')].pop()"
                 ".textContent.trim();"),
            message);
  ASSERT_TRUE(wait_for(from_bottom + " <= 2")) << eval("return " + from_bottom + ";");
  // Two more, whose replies bring a tool card and two sub-agent cards: the view stays on the
  // latest of them.
  for (const std::string more : {"/tool find the onboarding checklist for new members",
                                  "/agents plan the launch in two parts and report back"}) {
    const auto replies = eval("return document.querySelectorAll('.chat-turn.assistant').length;");
    type_into("#chat-input", more);
    ASSERT_TRUE(x11_press_key(XK_Return));
    ASSERT_TRUE(wait_for("document.querySelectorAll('.chat-turn.assistant').length > " +
                         replies.dump()));
    ASSERT_TRUE(wait_for("document.querySelector('.chat-transcript').getAttribute('aria-busy')"
                         " === 'false'"));
    ASSERT_TRUE(wait_for(from_bottom + " <= 2")) << eval("return " + from_bottom + ";");
  }
  EXPECT_TRUE(wait_for("document.querySelector('.chat-sub:last-of-type') !== null && "
                       "document.getElementById('chat-transcript').scrollHeight > "
                       "document.getElementById('chat-transcript').clientHeight"))
      << "the replies did not fill the view";
  shot("03-reply-done");

  // 3. This computer becomes a Station over the folder, step by step through the wizard.
  eval("document.querySelector('a[href=\"/chat/app/stations\"]').click(); return null;");
  ASSERT_TRUE(wait_for("!!document.querySelector('main.station-page .station-progress')"));
  type_into("input[name=station_name]", "Walk Studio", true);
  show(".station-setup");
  station_shot("04-wizard-name");
  click_button("Continue");
  type_into(field("Chamber name"), "Notes");
  click_button("Choose Folder");
  ASSERT_TRUE(wait_for("!!document.querySelector('.station-selected-root')"));
  show(".station-setup");
  station_shot("05-wizard-chamber");
  click_button("Continue");
  ASSERT_TRUE(wait_for("!!document.querySelector('input[value=\"Write files\"]')"));
  eval("for (const v of ['Read files', 'Write files'])"
       "  document.querySelector(`input[value=\"${v}\"]`).click();"
       "return null;");
  ASSERT_TRUE(wait_for("document.querySelector('input[value=\"Write files\"]').checked"));
  show(".station-setup");
  station_shot("06-wizard-capabilities");
  click_button("Continue");
  ASSERT_TRUE(wait_for("!!document.querySelector('input[name=station_data_mode]')"));
  show(".station-setup");
  station_shot("07-wizard-data-handling");
  click_button("Continue");
  ASSERT_TRUE(wait_for("!!document.querySelector('input[name=station_sharing_mode]')"));
  show(".station-setup");
  station_shot("08-wizard-sharing");
  click_button("Continue");
  ASSERT_TRUE(wait_for("!!document.querySelector('input[name=station_availability_mode]')"));
  show(".station-setup");
  station_shot("09-wizard-availability");
  click_button("Continue");
  ASSERT_TRUE(wait_for("!!document.querySelector('dl.station-review')"));
  show(".station-setup");
  station_shot("10-wizard-review");
  click_button("Make Station Available");
  ASSERT_TRUE(wait_for("!!document.querySelector('.station-active-grid') && "
                       "!!document.querySelector('.station-page-head .station-state.pass')"))
      << eval("return document.querySelector('main').innerText;");
  show(".station-active-grid");
  station_shot("11-station-on");
  expect_station_gauge_whole(
      [&](const std::string& script, const std::string& arg) { return eval(script, arg); });

  // 4. A Task in its Chamber, prepared and started as the composer does.
  const auto config = station::load_config(*station::config_dir());
  ASSERT_TRUE(config && config->runner_id && config->chambers.size() == 1);
  const std::string station_id = *config->runner_id;
  const std::string chamber_id = config->chambers[0].id.to_string();
  auto state = service_->state();
  const auto* demo = test_service::member_by_email(state, test_service::kDemoEmail);
  ASSERT_NE(demo, nullptr);
  const api::SecretText token(demo->token);
  std::string conversation;
  for (const auto& c : state.conversations)
    if (c.owner == demo->user_id && c.task) conversation = c.view.id;
  const auto created = answer_of<api::PassageView>([&](auto done) {
    api::chat_create_passage(token, api::NewPassageView{conversation, "walk-task-1"},
                             std::move(done));
  });
  ASSERT_TRUE(created) << created.error().display_text();
  const std::string passage = created->id;
  const json body{{"intended_outcome", "Tidy the notes in the Notes folder."},
                  {"environment",
                   {{"kind", "station"}, {"station_id", station_id}, {"chamber_id", chamber_id}}},
                  {"required_capabilities", {"filesystem.read", "filesystem.write"}}};
  const auto drafted = answer_of<api::PassageContractView>([&](auto done) {
    api::chat_draft_passage_contract(token, passage, tarno::json::Value(body), std::move(done));
  });
  ASSERT_TRUE(drafted) << drafted.error().display_text();
  const std::string contract_hash = drafted->contract.tree()["contract_hash"].get<std::string>();
  const auto act = [&](std::string action, std::optional<std::uint32_t> revision) {
    return answer_of<api::PassageView>([&](auto done) {
      api::chat_passage_action(token, passage, action, std::optional<std::string>("draft"),
                               revision, "walk-" + action, std::move(done));
    });
  };
  ASSERT_TRUE(act("accept", 1u));
  const auto simulated = answer_of<api::PassagePolicySimulationView>([&](auto done) {
    api::chat_simulate_passage_plan(token, passage, contract_hash, std::move(done));
  });
  ASSERT_TRUE(simulated && simulated->eligible);
  const auto planned = answer_of<api::PassagePlanView>([&](auto done) {
    api::chat_generate_passage_plan(token, passage, contract_hash, "walk-plan", std::move(done));
  });
  ASSERT_TRUE(planned) << planned.error().display_text();
  const auto started = act("start", std::nullopt);
  ASSERT_TRUE(started) << started.error().display_text();

  // 5. The Passage's page: the Station's actions as its events, and the change journal.
  desktop_intent::enqueue_url("tarno://passages/" + passage);
  ASSERT_TRUE(wait_for("document.querySelectorAll('.change-journal-list > li').length === 2"))
      << eval("return document.querySelector('main') && document.querySelector('main').innerText;");
  ASSERT_TRUE(wait_for("document.querySelectorAll('.passage-event-list li').length >= 10"));
  EXPECT_EQ(file_text(folder_ / "plan.md"), std::string(kOriginal) + "\nReviewed by Tarno.\n");
  EXPECT_TRUE(fs::exists(folder_ / "tarno-notes.md"));
  // The plan the owner accepted lists the actions the Station then ran, step by step.
  {
    const auto walked = service_->state();
    const auto task = std::ranges::find_if(
        walked.task_passages,
        [&](const test_service::TaskPassage& p) { return p.view.id == passage; });
    ASSERT_NE(task, walked.task_passages.end());
    ASSERT_TRUE(task->plan);
    json planned = json::array(), ran = json::array();
    for (const auto& step : task->plan->plan.tree()["steps"])
      planned.push_back({step["id"], step["input"]["tool"]});
    for (const auto& e : task->events)
      if (e.event_type == "step.started")
        ran.push_back({e.metadata.tree()["step_id"], e.metadata.tree()["tool"]});
    EXPECT_EQ(ran, planned);
  }
  shot("12-passage");
  show(".passage-plan-panel");
  shot("12-passage-plan");
  show(".passage-event-list");
  shot("13-passage-actions");
  show(".change-journal-panel");
  shot("14-change-journal");

  // 6. A recovery of the changed file (the second change), approved by the owner.
  eval("document.querySelectorAll('.change-journal-list > li')[1]"
       ".querySelector('input[name=recovery_entry]').click(); return null;");
  click_button("Request recovery review");
  ASSERT_TRUE(wait_for("!!document.querySelector('.native-recovery-dialog')"))
      << "no owner review dialog";
  shot("15-review-dialog");
  // The dialog's buttons arm a moment after it shows (a click meant for an earlier review must
  // decide nothing): wait past that before approving.
  (void)run_main_loop_until([] { return false; }, std::chrono::milliseconds(1500));
  eval("document.querySelector('.native-recovery-approve').click(); return null;");
  ASSERT_TRUE(run_main_loop_until([&] { return file_text(folder_ / "plan.md") == kOriginal; },
                                  kPatience))
      << "the file was not restored: " << file_text(folder_ / "plan.md");
  ASSERT_TRUE(wait_for("[...document.querySelectorAll('.change-journal-list .workbench-state')]"
                       ".some(s => s.textContent === 'Restored')"));
  EXPECT_TRUE(fs::exists(folder_ / "tarno-notes.md")) << "a change not under review was undone";
  show(".change-journal-panel");
  shot("16-restored");
}

}  // namespace station_at_work_window_test
}  // namespace tarno::desktop::platform
