// The Task's environment: the picker's options follow the selected Skills,
// and the advisory reliability cards compare Stations without ever choosing
// one by themselves.

#include <gtest/gtest.h>

#include "task_panel_host.hpp"
#include "ui/chat/composer/reliability_card.hpp"

namespace tarno::ui::chat {
namespace task_environment_test {

using namespace tarno::reactive;
using namespace tarno::ui::testing;

// Drives the rendered Task panel through PanelApp and checks what appears in the DOM and what
// lands in the cells. The picker and the reliability cards both work on the environment_key cell,
// so a choice made in one shows in the other, and both are disabled by Skills that do not fit.
// recommendation() supplies the evidence the cards display. The last test calls the duration and
// rate formatters directly, without a panel.
const std::string kA = api::environment_key("s1", "c1");
const std::string kB = api::environment_key("s2", "c2");
constexpr std::string_view kCloudLabel = "Cloud only · No local files or computer control";

// option label -> disabled, in order, with the picker open.
std::vector<std::pair<std::string, bool>> environment_options(PanelApp& p) {
  p.app.click(p.app.by_role("combobox", "Environment"));
  std::vector<std::pair<std::string, bool>> out;
  for (const auto* o : find_all_by_role(p.app.dom().body(), "option"))
    out.emplace_back(o->text_content(), o->has_attr("disabled"));
  // The labels and flags have been copied out by now, so nothing refers to the option nodes once
  // Escape closes the list.
  p.app.keydown(p.app.by_role("combobox", "Environment"), "Escape");
  return out;
}

// Only the arguments vary; the rest is fixed so that the cards show known text. The rollback rate
// and evidence age are left unset and appear as N/A.
api::ReliabilityRecommendationView recommendation(api::EligibleEnvironmentView environment,
                                                  bool advisory, std::string band,
                                                  std::uint64_t sample, std::uint64_t cancelled) {
  api::ReliabilityRecommendationView r;
  r.environment = std::move(environment);
  r.advisory_only = advisory;
  r.reliability.band = std::move(band);
  r.reliability.sample_size = sample;
  // Integer halving: a sample of 40 gives 20 verified. The pass rate below is set separately and
  // is not derived from it.
  r.reliability.verified = sample / 2;
  r.reliability.cancelled = cancelled;
  r.reliability.verification_pass_rate_bps = 9750;
  // 25 hours in milliseconds, shown as "1d 1h".
  r.reliability.median_duration_ms = 90'000'000;
  r.reliability.threshold_policy_version = 7;
  return r;
}

// An option is enabled only if every selected Skill allows it. One Skill for A therefore rules out
// cloud and B, and Skills for A and B together rule out all three. Disabled options stay in the
// list.
TEST(TaskEnvironment, OptionsFollowTheSelectedSkills) {
  struct Case {
    const char* what;
    std::vector<api::SelectableSkillView> selected;
    std::vector<bool> disabled;  // cloud, A, B
  };
  const std::vector<Case> cases{
      {"no Skill", {}, {false, false, false}},
      {"one Skill for A", {skill("x", {kA})}, {true, false, true}},
      {"no overlap", {skill("x", {kA}), skill("y", {kB})}, {true, true, true}},
  };
  for (const auto& c : cases) {
    PanelApp p({.environments = {environment("s1", "c1"), environment("s2", "c2")}});
    // The selection is set after the panel is built, so the options must follow a live change and
    // not just the initial state.
    p.set(p.cells().selected_skills, c.selected);
    const auto options = environment_options(p);
    // Stops the test before the fixed indexes below could run past a shorter list.
    ASSERT_EQ(options.size(), 3u) << c.what;
    EXPECT_EQ(options[0].first, kCloudLabel);
    EXPECT_EQ(options[1].first, "Station s1 / Chamber c1");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(options[i].second, c.disabled[i]) << c.what << i;
  }
}

TEST(TaskEnvironment, PickerMarkup) {
  PanelApp p({.environments = {environment("s1", "c1")}});
  const auto* input = p.app.by_role("combobox", "Environment");
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->attr("name"), "task_environment");
  // This value has to equal the id of the help text looked up below, or the description would not
  // be tied to the input.
  EXPECT_EQ(input->attr("aria-describedby"), "chat-task-environment-help");
  EXPECT_EQ(input->value(), kCloudLabel);
  EXPECT_EQ(p.app.by_id("chat-task-environment-help")->text_content(),
            "A Station is the computer that runs the Task. Its Chamber limits the folders and "
            "tools Tarno may use.");
  // Picking goes by the visible label, while the cell receives the environment key.
  p.pick("Environment", "Station s1 / Chamber c1");
  EXPECT_EQ(p.cells().environment_key.peek(), kA);
}

// Only recommendations marked advisory_only become cards. A loaded list holding just the other
// kind reads as no evidence, and a mixed list of two gives one card. The text "down" from a failed
// load does not reach the status line.
TEST(TaskEnvironment, ReliabilityStatusLines) {
  struct Case {
    const char* what;
    chat::LoadedList<api::ReliabilityRecommendationView> loaded;
    std::string status;
    std::size_t cards;
    std::string footer;
  };
  const auto advisory = recommendation(environment("s1", "c1"), true, "strong", 40, 0);
  const auto binding = recommendation(environment("s2", "c2"), false, "strong", 40, 0);
  const std::vector<Case> cases{
      {"loading", loading<api::ReliabilityRecommendationView>(), "Loading reliability evidence", 0,
       ""},
      {"failed", failed<api::ReliabilityRecommendationView>("down"),
       "Reliability evidence is unavailable. Your Station selection is unchanged.", 0, ""},
      {"none advisory", loaded(std::vector{binding}),
       "No eligible Station evidence is available for this Task.", 0, ""},
      {"one advisory", loaded(std::vector{binding, advisory}), "", 1, "Last 30 days · v7"},
  };
  for (const auto& c : cases) {
    PanelApp p({.environments = {environment("s1", "c1"), environment("s2", "c2")},
                .reliability_available = true,
                .recommendations = c.loaded});
    const auto status = find_all_by_class(p.app.dom().body(), "chat-reliability-status");
    // A missing element is read as an empty string, which lets the table state "no status" and "no
    // footer" as "".
    EXPECT_EQ(status.empty() ? "" : status.front()->text_content(), c.status) << c.what;
    EXPECT_EQ(find_all_by_class(p.app.dom().body(), "chat-reliability-card").size(), c.cards)
        << c.what;
    const auto footers = find_all_by_tag(p.app.dom().body(), "footer");
    EXPECT_EQ(footers.empty() ? "" : footers.front()->text_content(), c.footer) << c.what;
  }
  // With the feature off the whole comparison is absent, even though a load is in progress.
  PanelApp off({.reliability_available = false,
                .recommendations = loading<api::ReliabilityRecommendationView>()});
  EXPECT_TRUE(find_all_by_class(off.app.dom().body(), "chat-reliability-compare").empty());
}

// The "established" band gives the "good" style. Two cancelled runs add a separate note, outside
// the metrics list.
TEST(TaskEnvironment, CardShowsTheEvidence) {
  PanelApp p({.environments = {environment("s1", "c1")},
              .reliability_available = true,
              .recommendations = loaded(std::vector{
                  recommendation(environment("s1", "c1"), true, "established", 40, 2)})});
  const auto* card = find_all_by_class(p.app.dom().body(), "chat-reliability-card").front();
  EXPECT_EQ(card->attr("class"), "chat-reliability-card good");
  EXPECT_EQ(card->attr("aria-pressed"), "false");
  EXPECT_EQ(within(card).by_text("Station s1")->tag, "strong");
  EXPECT_EQ(find_all_by_class(*card, "chat-reliability-band").front()->text_content(),
            "Established");
  // Each metric holds its label first and its value second. The expected values follow from
  // recommendation(): 40 / 2 = 20 verified, and 9750 basis points = 97.50%.
  std::vector<std::string> pairs;
  for (const auto* pair : find_all_by_class(*card, "chat-reliability-metrics").front()->children)
    pairs.push_back(pair->children[0]->text_content() + "=" + pair->children[1]->text_content());
  EXPECT_EQ(pairs, (std::vector<std::string>{"Terminal Passages=40", "Verified=20",
                                             "Verification pass rate=97.50%", "Rollback rate=N/A",
                                             "Median duration=1d 1h", "Evidence age=N/A"}));
  EXPECT_EQ(find_all_by_class(*card, "chat-reliability-cancelled").size(), 1u);
}

// A band name the card does not know falls back to the quiet style and "Insufficient evidence". A
// sample size of 0 replaces the metrics with one sentence and also hides the cancelled note,
// although 3 runs were cancelled.
TEST(TaskEnvironment, EmptyEvidenceAndUnknownBand) {
  PanelApp p({.environments = {environment("s1", "c1")},
              .reliability_available = true,
              .recommendations = loaded(
                  std::vector{recommendation(environment("s1", "c1"), true, "excellent", 0, 3)})});
  const auto* card = find_all_by_class(p.app.dom().body(), "chat-reliability-card").front();
  EXPECT_EQ(card->attr("class"), "chat-reliability-card quiet");
  EXPECT_EQ(find_all_by_class(*card, "chat-reliability-band").front()->text_content(),
            "Insufficient evidence");
  EXPECT_EQ(find_all_by_class(*card, "chat-reliability-empty").front()->text_content(),
            "No terminal Passage evidence in this window");
  EXPECT_TRUE(find_all_by_class(*card, "chat-reliability-metrics").empty());
  EXPECT_TRUE(find_all_by_class(*card, "chat-reliability-cancelled").empty());
}

// A click on a card does the picker's work: it sets the environment key, and it also clears an
// earlier Task error.
TEST(TaskEnvironment, ClickingACardPicksItsEnvironment) {
  PanelApp p({.environments = {environment("s1", "c1")},
              .reliability_available = true,
              .recommendations = loaded(std::vector{
                  recommendation(environment("s1", "c1"), true, "needs_attention", 5, 0)})});
  // Planted so that the click has something to clear.
  p.set(p.cells().task_error, std::optional<std::string>("refused"));
  // Looks the card up on every use, so no pointer is kept across an update that may replace the
  // node.
  const auto card = [&] {
    return find_all_by_class(p.app.dom().body(), "chat-reliability-card").front();
  };
  EXPECT_EQ(card()->attr("class"), "chat-reliability-card bad");
  p.app.click(card());
  EXPECT_EQ(p.cells().environment_key.peek(), kA);
  EXPECT_FALSE(p.cells().task_error.peek().has_value());
  // The band's style stays and "selected" is added to it, with aria-pressed carrying the same
  // state for assistive technology.
  EXPECT_EQ(card()->attr("class"), "chat-reliability-card bad selected");
  EXPECT_EQ(card()->attr("aria-pressed"), "true");
  EXPECT_EQ(p.app.by_role("combobox", "Environment")->value(), "Station s1 / Chamber c1");

  // A selection that does not allow the environment, or a lock, disables it.
  p.set(p.cells().selected_skills, std::vector{skill("x", {kB})});
  EXPECT_TRUE(card()->has_attr("disabled"));
  p.set(p.cells().selected_skills, std::vector{skill("x", {kA})});
  EXPECT_FALSE(card()->has_attr("disabled"));
  // The Skill for A is still selected and allows this card, so the lock alone disables it.
  p.change_setup([](PanelSetup& s) { s.task_locked = true; });
  EXPECT_TRUE(card()->has_attr("disabled"));
}

// Durations show the two largest units and drop the rest without rounding: 59,999 ms is "59s" and
// 3,599,999 ms is "59m 59s". A missing value is "N/A", distinct from a real zero, "0s".
TEST(TaskEnvironment, CompactDurationAndRates) {
  const std::vector<std::pair<std::optional<std::uint64_t>, std::string>> durations{
      {std::nullopt, "N/A"},  {0, "0s"},
      {59'999, "59s"},        {60'000, "1m 0s"},
      {3'599'999, "59m 59s"}, {3'600'000, "1h 0m"},
      {90'000'000, "1d 1h"},
  };
  for (const auto& [ms, text] : durations) EXPECT_EQ(compact_duration(ms), text);
  // Rates are in basis points, hundredths of a percent, with two decimals. The value 5 checks the
  // zero padding: it must read 0.05% and not 0.5%.
  const std::vector<std::pair<std::optional<std::uint16_t>, std::string>> rates{
      {std::nullopt, "N/A"}, {9750, "97.50%"}, {5, "0.05%"}, {10000, "100.00%"}};
  for (const auto& [bps, text] : rates) EXPECT_EQ(rate_text(bps), text);
}

}  // namespace task_environment_test
}  // namespace tarno::ui::chat
