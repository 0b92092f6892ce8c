// Typing in the real window at 10 ms per key, faster than the host answers each key: every
// character arrives in the field it was typed into, also when a click into the next field
// follows the last key at once, in the sign-in form (the sign-in succeeds with the typed
// password), the chat composer (the message sent is the one typed), the Task panel and the
// Station setup wizard; and a burst of two thousand keys at 1 ms each is sent whole. A field the
// user is typing in is never set back to an older value than the one it holds. A click waits for
// the keys typed before it however long the web process is stopped, while keys after a press the
// page never hears of wait only a short while. A key with the Task panel open costs about what it
// costs in the plain composer, and draws only its field.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_window.hpp"
#include "desktop/platform/main_loop.hpp"
#include "page_script.hpp"
#include "view_draws.hpp"
#include "web_processes.hpp"
#include "x11_click.hpp"
#include "x11_typing.hpp"

namespace tarno::desktop::platform {
namespace typing_window_test {

using json = nlohmann::json;
constexpr auto kPerKey = std::chrono::milliseconds(10);

class TypingWindowTest : public AppWindowTest {
 protected:
  void SetUp() override {
    TARNO_SKIP_WITHOUT_XVFB();
    open_app(app_window_config());
  }

  // Where an element's centre is in the view, to click it later without asking again.
  std::pair<int, int> centre(const std::string& selector) {
    EXPECT_TRUE(wait_for("!!document.querySelector(" + json(selector).dump() + ")")) << selector;
    return centre_in_view(*scope_, selector, limit);
  }

  // A real click into the field, so the keys go to it, then the text key by key.
  void type_into(const std::string& selector, const std::string& text, bool replace = false,
                 std::chrono::milliseconds per_key = kPerKey) {
    ASSERT_TRUE(wait_for("!!document.querySelector(" + json(selector).dump() + ")")) << selector;
    // A page still settling on a loaded machine can move the field between reading its place
    // and the click landing; then it is clicked again where it is now.
    const auto focused = "return document.activeElement === document.querySelector(" +
                         json(selector).dump() + ");";
    bool in_field = false;
    for (int attempt = 0; attempt < 3 && !in_field; ++attempt) {
      eval("document.querySelector(arg).scrollIntoView({block: 'nearest'}); return null;",
           json(selector).dump());
      const auto [x, y] = centre_in_view(*scope_, selector, limit);
      ASSERT_TRUE(x11_click_in_view(x, y));
      in_field = run_main_loop_until([&] { return eval(focused) == true; }, limit / 3);
    }
    ASSERT_TRUE(in_field) << "the click did not focus " << selector;
    if (replace) {
      ASSERT_TRUE(x11_press_key(XK_a, true));
    }
    ASSERT_TRUE(x11_type_text(text, per_key)) << "a character has no key: " << text;
  }

  // The field's value once it is the one typed (and stays so a little while), or `wait` has
  // passed. A field that holds part of the text has not been given up on: on a busy machine the
  // keys, and a click held until the keys before it are in, can take many seconds to arrive. A
  // long burst takes the page a while to take in.
  json settled_value(const std::string& selector, const std::string& typed,
                     std::chrono::milliseconds wait = limit) {
    const auto value = "return document.querySelector(" + json(selector).dump() + ").value;";
    run_main_loop_until([&] { return eval(value) == typed; }, wait);
    run_main_loop_until([] { return false; }, std::chrono::milliseconds(500));
    return eval(value);
  }
};

// How long each key took to come back from the app as the field's new value: from the key's
// input event in the page to the first batch that sets the field to that text or a later one.
// Installed before typing, read (and removed) after.
constexpr const char* kEditProbe = R"(
const field = document.querySelector(arg);
const probe = {keys: [], edits: [], apply: globalThis.__tarnoApply};
globalThis.__typingProbe = probe;
field.addEventListener('input', () => probe.keys.push([performance.now(), field.value]));
globalThis.__tarnoApply = (batch) => {
  const failures = probe.apply(batch);
  const now = performance.now();
  for (const e of JSON.parse(batch))
    if (e.op === 'set_property' && e.name === 'value' && typeof e.value === 'string')
      probe.edits.push([now, e.value]);
  return failures;
};
return null;)";
constexpr const char* kEditTimes = R"(
const probe = globalThis.__typingProbe;
globalThis.__tarnoApply = probe.apply;
return probe.keys.map(([t, v]) => {
  const edit = probe.edits.find(([at, value]) => at >= t && value.startsWith(v));
  return edit ? edit[0] - t : null;
});)";

// Sixty characters into one field, then a click straight into the next with no pause: both hold
// exactly what was typed into them, in the sign-in form and in the Task panel.
TEST_F(TypingWindowTest, EveryKeyTypedAtTenMillisecondsArrivesWhereItWasTyped) {
  // The sign-in form: the address, straight into the password, then the address replaced; the
  // typed address and password sign the demo member in.
  const std::string address = "a.rather.long.address.for.someone.new@tarno-demo.example.org";
  ASSERT_EQ(address.size(), 60u);
  const auto password_box = centre("input[name=password]");
  type_into("input[name=email]", address);
  ASSERT_TRUE(x11_click_in_view(password_box.first, password_box.second));
  ASSERT_TRUE(x11_type_text(service_->demo_password(), kPerKey));
  EXPECT_EQ(settled_value("input[name=password]", service_->demo_password()),
            service_->demo_password());
  EXPECT_EQ(settled_value("input[name=email]", address), address);
  type_into("input[name=email]", test_service::kDemoEmail, true);
  EXPECT_EQ(settled_value("input[name=email]", test_service::kDemoEmail), test_service::kDemoEmail);
  ASSERT_TRUE(x11_press_key(XK_Return));
  ASSERT_TRUE(wait_for("!!document.querySelector('#chat-input')")) << "the sign-in failed";

  // The composer: the message sent, and echoed back by the service, is the one typed.
  const std::string message = "Hello from a new user: what can you do? Tell me, Tarno!";
  type_into("#chat-input", message);
  EXPECT_EQ(settled_value("#chat-input", message), message);
  ASSERT_TRUE(x11_press_key(XK_Return));
  json sent;
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        sent = eval(
            "const text = (q) => [...document.querySelectorAll(q)].map(e => e.textContent.trim());"
            "return [text('.chat-turn.user .chat-msg').pop() || null,"
            "        text('.chat-turn.assistant .chat-msg').pop() || null];");
        return sent.is_array() && sent[1] == message;
      },
      limit))
      << sent.dump();
  EXPECT_EQ(sent[0], message);

  // The Task panel: the acceptance statement, then straight into the message. The mode switch is
  // locked until the reply has ended, which on a busy machine can come well after its text.
  ASSERT_TRUE(wait_for("document.querySelectorAll('.chat-mode')[1]?.disabled === false"))
      << "the reply never ended";
  eval("document.querySelectorAll('.chat-mode')[1].click(); return null;");
  const std::string acceptance_field = "textarea[name=task_acceptance_criterion]";
  const std::string acceptance = "The summary lists every note in the folder, newest first ok.";
  ASSERT_EQ(acceptance.size(), 60u);
  // A first key shows the budget, which moves what lies below: the message is found where it
  // then is, and the sixty keys replace that key as one run.
  type_into(acceptance_field, "x");
  settled_value(acceptance_field, "x");
  const auto message_box = centre("#chat-input");
  eval(kEditProbe, json(acceptance_field).dump());
  type_into(acceptance_field, acceptance, true);
  ASSERT_TRUE(x11_click_in_view(message_box.first, message_box.second));
  const std::string outcome = "Summarise my notes folder and list what changed this week.";
  ASSERT_TRUE(x11_type_text(outcome, kPerKey));
  EXPECT_EQ(settled_value("#chat-input", outcome), outcome);
  EXPECT_EQ(settled_value(acceptance_field, acceptance), acceptance);
  // What each key cost, for the record (times are not asserted).
  const json times = eval(kEditTimes);
  std::vector<double> ms;
  for (const auto& t : times)
    if (t.is_number()) ms.push_back(t.get<double>());
  std::ranges::sort(ms);
  if (!ms.empty())
    std::printf("Task panel, key to its edit over %zu keys: median %.1f ms, 90th %.1f ms\n",
                ms.size(), ms[ms.size() / 2], ms[ms.size() * 9 / 10]);
  const auto png = save_screenshot(*window_, "typing-task-panel.png", limit);
  ASSERT_TRUE(png) << png.error();

  // The Station setup wizard: the Station name replaces the suggested one, key by key.
  eval("document.querySelector('a[href=\"/chat/app/stations\"]').click(); return null;");
  const std::string name = "Studio of Ada Lovelace, 2nd floor";
  type_into("input[name=station_name]", name, true);
  EXPECT_EQ(settled_value("input[name=station_name]", name), name);
}

// A web process stopped mid-typing (as on a machine busy elsewhere): the keys typed meanwhile,
// a click into the next field and the keys after it wait however long the page stays silent,
// well past the wait for a press the page never reports, and once it runs again each key lands
// in the field it was typed into.
TEST_F(TypingWindowTest, AClickWaitsForTheKeysBeforeItWhileTheWebProcessIsStopped) {
  const std::string before = "ada.lovelace@", during = "analytical-engine.example",
                    password = "Difference.Engine.2";
  const auto password_box = centre("input[name=password]");
  type_into("input[name=email]", before);
  ASSERT_EQ(settled_value("input[name=email]", before), before);
  {
    const StoppedWebProcesses stopped;
    ASSERT_FALSE(stopped.stopped().empty()) << "no web process to stop";
    ASSERT_TRUE(x11_type_text(during, kPerKey));
    ASSERT_TRUE(x11_click_in_view(password_box.first, password_box.second));
    ASSERT_TRUE(x11_type_text(password, kPerKey));
    run_main_loop_until([] { return false; }, std::chrono::milliseconds(2500));
  }
  EXPECT_EQ(settled_value("input[name=email]", before + during), before + during);
  EXPECT_EQ(settled_value("input[name=password]", password), password);
}

// A press the page never hears of (one into a frame inside it, whose own document takes it)
// holds the keys typed after the next click only a short while: they land in the field clicked.
TEST_F(TypingWindowTest, KeysAfterAPressThePageNeverReportsStillArrive) {
  eval(
      "const frame = document.createElement('iframe'); frame.id = 'unheard';"
      "frame.style.cssText = 'position: fixed; right: 0; bottom: 0; width: 160px; height: 120px;"
      " border: 0'; document.body.append(frame); return null;");
  const auto frame = centre("#unheard");
  const auto email_box = centre("input[name=email]");
  const std::string address = "ada.lovelace@analytical-engine.example";
  ASSERT_TRUE(x11_click_in_view(frame.first, frame.second));
  ASSERT_TRUE(x11_click_in_view(email_box.first, email_box.second));
  const auto typed = std::chrono::steady_clock::now();
  ASSERT_TRUE(x11_type_text(address, kPerKey));
  const bool arrived = wait_for("document.querySelector('input[name=email]').value === " +
                                json(address).dump());
  std::printf("The keys after a press the page never reported, from the first: %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count());
  ASSERT_TRUE(arrived) << "the keys never arrived";
  EXPECT_EQ(settled_value("input[name=email]", address), address);
}

// What a key costs from its press to the pixels that show it. The test stamps the press on the
// wall clock just before sending it; the page stamps, on the same clock, the frame after the
// key's input event (the typed character drawn) and the frame after the first batch of the app
// that sets the field to the text typed so far (the app's answer drawn).
constexpr const char* kKeyCostProbe = R"(
const now = () => performance.timeOrigin + performance.now();
const afterFrame = (stamp) => requestAnimationFrame(() => setTimeout(() => stamp(now()), 0));
const probe = {inputs: [], answers: [], apply: globalThis.__tarnoApply};
globalThis.__keyCostProbe = probe;
probe.listener = (e) => {
  if (typeof e.target.value !== 'string') return;
  const input = [now(), e.target.value, null];
  probe.inputs.push(input);
  afterFrame((at) => { input[2] = at; });
};
document.addEventListener('input', probe.listener, true);
globalThis.__tarnoApply = (batch) => {
  const failures = probe.apply(batch);
  const values = [];
  for (const e of JSON.parse(batch))
    if (e.op === 'set_property' && e.name === 'value' && typeof e.value === 'string')
      values.push(e.value);
  if (values.length > 0) {
    const answer = [now(), null, values];
    probe.answers.push(answer);
    afterFrame((at) => { answer[1] = at; });
  }
  return failures;
};
return null;)";
constexpr const char* kKeyCostTimes = R"(
const probe = globalThis.__keyCostProbe;
globalThis.__tarnoApply = probe.apply;
document.removeEventListener('input', probe.listener, true);
delete globalThis.__keyCostProbe;
return {inputs: probe.inputs, answers: probe.answers};)";

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// One key: ms from its press, and the pixels the view drew until the next key.
struct KeyCost {
  double typed_drawn = 0;   // the frame after its input event
  double answer_drawn = 0;  // the frame after the app's answer
  double app = 0;           // from the input event to the answer applied in the page
  double pixels = 0;
};

struct KeyCosts {
  std::vector<KeyCost> keys;
  double median_of(double KeyCost::* field) const {
    std::vector<double> v;
    for (const auto& k : keys) v.push_back(k.*field);
    return median(v);
  }
  void print(const char* where) const {
    std::printf(
        "%s, %zu keys, medians: press to the typed character drawn %.1f ms, to the app's answer "
        "drawn %.1f ms (input event to answer %.1f ms); %.0f pixels drawn per key\n",
        where, keys.size(), median_of(&KeyCost::typed_drawn), median_of(&KeyCost::answer_drawn),
        median_of(&KeyCost::app), median_of(&KeyCost::pixels));
  }
};

// A key in the Task panel's acceptance statement, or in the message with the panel open, costs
// about what a key costs in the plain composer, and no key redraws more than its field's
// neighbourhood (each key used to redraw the whole conversation pane, the panel with it). Fifty
// keys each, a fifth of a second apart, in interleaved rounds so that a busy machine weighs on
// the three alike; each field is clicked and left to settle before its keys.
TEST_F(TypingWindowTest, AKeyWithTheTaskPanelOpenCostsAboutWhatItCostsInThePlainComposer) {
  submit_demo_sign_in();
  ASSERT_TRUE(wait_for("!!document.querySelector('#chat-input')")) << "the sign-in failed";
  const std::string acceptance_field = "textarea[name=task_acceptance_criterion]";
  const ViewDraws draws;
  ASSERT_TRUE(draws.watching());
  constexpr auto kSpacing = std::chrono::milliseconds(200);
  const auto settle = [] { run_main_loop_until([] { return false; }, std::chrono::seconds(1)); };
  const auto intent = [&](bool task) {
    eval("document.querySelectorAll('.chat-mode')[arg].click(); return null;", task ? "1" : "0");
    ASSERT_TRUE(wait_for(std::string(task ? "!!" : "!") +
                         "document.querySelector('.chat-task-context')"));
  };
  // Ten keys into a field; the cost of each key whose answer came back.
  const auto keys_into = [&](const std::string& selector, std::string_view keys, KeyCosts& costs) {
    type_into(selector, "");
    settle();
    const json before = eval("return document.querySelector(arg).value;", json(selector).dump());
    std::string typed = before.is_string() ? before.get<std::string>() : std::string();
    eval(kKeyCostProbe);
    struct Press {
      double wall_ms;
      std::chrono::steady_clock::time_point at;
      std::string value;
    };
    std::vector<Press> presses;
    for (const char c : keys) {
      typed += c;
      presses.push_back({std::chrono::duration<double, std::milli>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count(),
                         std::chrono::steady_clock::now(), typed});
      ASSERT_TRUE(x11_type_text(std::string(1, c), kSpacing));
    }
    // Read once the app's answer to the last key is drawn: no answer is on its way any more (a
    // busy machine takes its time).
    const std::string last_answer_drawn =
        "globalThis.__keyCostProbe.answers.some(a => a[1] !== null && a[2].includes(" +
        json(typed).dump() + ")) && globalThis.__keyCostProbe.inputs.every(i => i[2] !== null)";
    ASSERT_TRUE(wait_for(last_answer_drawn)) << "the app's answer to the last key was never drawn";
    const json seen = eval(kKeyCostTimes);
    for (const auto& press : presses) {
      const auto input = std::ranges::find_if(
          seen["inputs"], [&](const json& i) { return i[1] == press.value && i[2].is_number(); });
      if (input == seen["inputs"].end()) continue;
      const double input_at = (*input)[0].get<double>();
      const auto answer = std::ranges::find_if(seen["answers"], [&](const json& a) {
        return a[0].get<double>() >= input_at && a[1].is_number() &&
               std::ranges::count(a[2], json(press.value)) > 0;
      });
      if (answer == seen["answers"].end()) continue;
      costs.keys.push_back({
          .typed_drawn = (*input)[2].get<double>() - press.wall_ms,
          .answer_drawn = (*answer)[1].get<double>() - press.wall_ms,
          .app = (*answer)[0].get<double>() - input_at,
          .pixels = static_cast<double>(draws.drawn(press.at, press.at + kSpacing)),
      });
    }
  };

  const std::string_view text = "the quick brown fox jumps over the lazy dog, twice.";
  KeyCosts composer, acceptance, message;
  for (std::size_t round = 0; round < 5; ++round) {
    const auto keys = text.substr(round * 10, 10);
    intent(false);
    keys_into("#chat-input", keys, composer);
    intent(true);
    keys_into(acceptance_field, keys, acceptance);
    keys_into("#chat-input", keys, message);
  }
  composer.print("Plain composer");
  acceptance.print("Task panel, acceptance statement");
  message.print("Task panel open, message");
  for (const auto* costs : {&composer, &acceptance, &message})
    ASSERT_GE(costs->keys.size(), 45u) << "keys whose answer never came back";
  // Within 1.2 times the composer's, and a few ms more for a machine busy with other work.
  for (const auto field : {&KeyCost::typed_drawn, &KeyCost::answer_drawn}) {
    const double bound = composer.median_of(field) * 1.2 + 4;
    EXPECT_LE(acceptance.median_of(field), bound);
    EXPECT_LE(message.median_of(field), bound);
  }
  // A key draws its field's lines, not the pane around them.
  const double tenth_of_view = static_cast<double>(draws.view_pixels()) / 10;
  for (const auto* costs : {&composer, &acceptance, &message})
    EXPECT_LE(costs->median_of(&KeyCost::pixels), tenth_of_view);
}

// Two thousand characters at 1 ms per key into the composer, far faster than the page takes them
// in: the message sent is the one typed, in order. (Its own entry: the page takes in about one
// key per frame, so the burst takes a while to arrive.)
TEST_F(TypingWindowTest, ALongBurstFasterThanThePageTakesItInIsSentWhole) {
  submit_demo_sign_in();
  ASSERT_TRUE(wait_for("!!document.querySelector('#chat-input')")) << "the sign-in failed";
  std::string burst;
  for (int i = 1; burst.size() < 2000; ++i) burst += "word" + std::to_string(i) + " ";
  burst.resize(1995);
  burst += "THEND";
  type_into("#chat-input", burst, false, std::chrono::milliseconds(1));
  EXPECT_EQ(settled_value("#chat-input", burst, std::chrono::seconds(150)), burst);
  ASSERT_TRUE(x11_press_key(XK_Return));
  json sent;
  run_main_loop_until(
      [&] {
        sent = eval(
            "return [...document.querySelectorAll('.chat-turn.user .chat-msg')]"
            ".map(e => e.textContent).pop() || null;");
        return sent.is_string();
      },
      limit);
  EXPECT_EQ(sent, burst);
}

}  // namespace typing_window_test
}  // namespace tarno::desktop::platform
