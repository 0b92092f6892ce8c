// The change journal panel and its recovery review rows in the in-memory
// document: entries of every shape, selection, the request button, and the
// two-step cancellation of a review.

#include "ui/chat/change_journal.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "custody_fixtures.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {
namespace change_journal_test {

using namespace tarno::reactive;

// Takes raw JSON so that a test can leave fields out or give them the wrong type. Invalid JSON
// throws and fails the test.
api::ChangeJournalEntryView entry(std::string_view json) {
  return api::ChangeJournalEntryView{json::Value(nlohmann::json::parse(json))};
}

// A complete entry, in which the id, the sequence and the recovery state vary. The hash is 64
// characters long so that its shortening in the receipt can be seen.
api::ChangeJournalEntryView change(std::string id, std::int64_t sequence, std::string state) {
  nlohmann::json e = {{"record",
                       {{"sequence", sequence},
                        {"input", {{"id", id}, {"details", {{"operation", "write_file"}}}}}}},
                      {"recovery", {{"state", state}}},
                      {"entry_hash", std::string(64, 'e')}};
  return api::ChangeJournalEntryView{json::Value(e)};
}

// The number of events decides how far the review has come: one means it was just created, two or
// more that it was also delivered to the station. The hash is derived from the id, so a recorded
// cancellation shows which review it was for.
api::PassageRecoveryView recovery(std::string id, std::string status, std::size_t events) {
  api::PassageRecoveryView r;
  r.id = std::move(id);
  r.passage_id = "passage-1";
  r.operation = "restore_files";
  r.target_count = 1;
  r.review_hash = "review-" + r.id;
  r.status = std::move(status);
  // Events are numbered from 1 while their times start at 0 and grow by 1000, which puts the first
  // one at the start of 1970.
  for (std::size_t i = 0; i < events; ++i)
    r.timeline.push_back(api::PassageRecoveryEventView{
        static_cast<std::uint32_t>(i + 1), i == 0 ? "review_created" : "delivered_to_station",
        "hash", std::nullopt, std::nullopt, std::nullopt, static_cast<std::int64_t>(i) * 1000});
  return r;
}

// Plays the page: keeps the selection, the busy flag and the error, and
// records the requests.
struct PageProps {
  std::vector<api::ChangeJournalEntryView> entries;
  std::vector<api::PassageRecoveryView> recoveries;
  // Copies of a Signal share one value: what the page changes here is what the test reads from the
  // fixture, and the other way round.
  Signal<std::vector<std::string>> selected;
  Signal<bool> busy;
  Signal<std::optional<std::string>> error;
  Signal<bool> allowed;
  // Points into the fixture, as cancels does, so the fixture's lists have to outlive the mounted
  // page.
  std::vector<std::vector<std::string>>* requests;
  std::vector<std::vector<std::string>>* cancels;
  bool operator==(const PageProps&) const = default;
};

// Reads the signals while rendering, so setting one from a test and settling brings the panel up
// to date.
Node page(Scope& cx, const PageProps& p) {
  auto toggle = use_callback<std::string>(cx, [selected = p.selected](std::string id) {
    // An id already in the list is removed, another is appended. The list therefore keeps the
    // order of the clicks and not that of the journal.
    selected.update([&](std::vector<std::string>& list) {
      if (auto it = std::ranges::find(list, id); it != list.end())
        list.erase(it);
      else
        list.push_back(id);
    });
  });
  auto request = use_callback<std::string, std::vector<std::string>>(
      cx, [requests = p.requests](std::string passage_id, std::vector<std::string> ids) {
        // The passage id goes in front, so that one recorded row holds the whole request.
        ids.insert(ids.begin(), passage_id);
        requests->push_back(std::move(ids));
      });
  auto cancel = use_callback<std::string, std::string, std::string>(
      cx, [cancels = p.cancels](std::string passage, std::string id, std::string hash) {
        // Records the call and leaves the reviews alone, so a cancelled review stays on screen.
        cancels->push_back({passage, id, hash});
      });
  return ChangeJournalPanel({"passage-1", p.entries, p.recoveries, p.selected(), p.busy(),
                             p.error(), p.allowed(), toggle, request, cancel});
}

struct JournalTest : ::testing::Test {
  Signal<std::vector<std::string>> selected{std::vector<std::string>{}};
  Signal<bool> busy{false};
  Signal<std::optional<std::string>> error{std::nullopt};
  Signal<bool> allowed{true};
  std::vector<std::vector<std::string>> requests, cancels;
  // Declared after the signals and lists, so it is destroyed before the things the page refers to.
  std::unique_ptr<TestApp> app;

  // A second mount in the same test replaces the app but keeps the signals and the recorded calls.
  void mount(std::vector<api::ChangeJournalEntryView> entries,
             std::vector<api::PassageRecoveryView> recoveries = {}) {
    app = std::make_unique<TestApp>(
        component(page, PageProps{std::move(entries), std::move(recoveries), selected, busy, error,
                                  allowed, &requests, &cancels}));
  }
  // Searches the current document on each call, so a row is not held across a new render. at(0)
  // throws when the list is missing.
  std::vector<const DomNode*> rows() {
    const auto& c = find_all_by_class(app->dom().body(), "change-journal-list").at(0)->children;
    return {c.begin(), c.end()};
  }
  // Found by its label, so this gives null while the button reads "Creating review…".
  const DomNode* request_button() { return app->by_role("button", "Request recovery review"); }
};

TEST_F(JournalTest, EntriesOfEveryShapeAreShown) {
  // The second sequence is the largest unsigned 64-bit number and does not fit a signed one; the
  // third is not a whole number. Both are shown as 0, while the negative -4 is kept.
  mount({
      change("c1", 7, "not_requested"),
      entry(R"({"record": {"sequence": 18446744073709551615}})"),
      entry(R"({"record": {"sequence": 2.5}, "recovery": {"result_hash": "r1"}})"),
      entry(R"({"record": {"sequence": -4, "input": {"id": 5}},
                "entry_hash": "short", "recovery": {"state": "restored", "result_hash": "resulthash-0123456789"}})"),
  });
  const auto r = rows();
  ASSERT_EQ(r.size(), 4U);
  EXPECT_EQ(r[0]->children[0]->text_content(), "7");
  EXPECT_EQ(r[0]->children[1]->children[0]->text_content(), "Write file");
  // The 64-character hash is cut to its first 12.
  EXPECT_EQ(find_all_by_class(*r[0], "change-journal-receipt").at(0)->text_content(),
            "Recovery receipt eeeeeeeeeeee");
  EXPECT_EQ(testing::with_classes(*r[0], "workbench-state quiet").at(0)->text_content(),
            "Not requested");
  EXPECT_NE(within(r[0]).by_role("checkbox", "Select for recovery"), nullptr);

  // The defaults: sequence 0, "Change", Unavailable (bad), no receipt, no box.
  for (const auto* row : {r[1], r[2]}) {
    EXPECT_EQ(row->children[0]->text_content(), "0");
    EXPECT_EQ(row->children[1]->children[0]->text_content(), "Change");
    EXPECT_EQ(testing::with_classes(*row, "workbench-state bad").at(0)->text_content(),
              "Unavailable");
    // The entry with sequence 2.5 does carry a result hash, but without an entry hash it gets no
    // receipt.
    EXPECT_TRUE(find_all_by_class(*row, "change-journal-receipt").empty());
    EXPECT_EQ(within(row).by_role("checkbox"), nullptr);
  }
  EXPECT_EQ(r[3]->children[0]->text_content(), "-4");
  const auto* receipt = find_all_by_class(*r[3], "change-journal-receipt").at(0);
  // A hash shorter than 12 characters is shown whole, and "resulthash-0123456789" is cut to
  // "resulthash-0". The title keeps the full value.
  EXPECT_EQ(receipt->text_content(), "Recovery receipt short / resulthash-0");
  EXPECT_EQ(receipt->children.back()->attr("title"), "resulthash-0123456789");
  EXPECT_EQ(testing::with_classes(*r[3], "workbench-state good").at(0)->text_content(), "Restored");

  // Selected changes over all changes, including those that cannot be selected.
  EXPECT_NE(app->by_text("0/4"), nullptr);
  EXPECT_NE(app->by_text("No recovery reviews yet."), nullptr);
  EXPECT_EQ(app->by_role("alert"), nullptr);
}

TEST_F(JournalTest, SelectingAndRequesting) {
  // The first three states can be selected for recovery; "restoring" is already under way and gets
  // no checkbox.
  mount({change("c1", 1, "not_requested"), change("c2", 2, "restore_failed"),
         change("c3", 3, "compensation_failed"), change("c4", 4, "restoring")});
  EXPECT_EQ(within(rows()[3]).by_role("checkbox"), nullptr);
  EXPECT_TRUE(request_button()->has_attr("disabled"));
  // With nothing selected the button is disabled, and a click on it must not reach the page.
  app->click(request_button());
  EXPECT_TRUE(requests.empty());

  // Ticked in the order third, first, to show that the request keeps the order of selection.
  app->change(within(rows()[2]).by_role("checkbox"), "", true);
  app->change(within(rows()[0]).by_role("checkbox"), "", true);
  EXPECT_EQ(selected.peek(), (std::vector<std::string>{"c3", "c1"}));
  EXPECT_NE(app->by_text("2/4"), nullptr);
  EXPECT_TRUE(within(rows()[0]).by_role("checkbox")->checked());
  EXPECT_FALSE(within(rows()[1]).by_role("checkbox")->checked());
  EXPECT_FALSE(request_button()->has_attr("disabled"));
  app->click(request_button());
  EXPECT_EQ(requests, (std::vector<std::vector<std::string>>{{"passage-1", "c3", "c1"}}));

  // While the page's request runs: the button and boxes are disabled.
  busy.set(true);
  app->settle();
  const auto* creating = app->by_role("button", "Creating review…");
  ASSERT_NE(creating, nullptr);
  EXPECT_TRUE(creating->has_attr("disabled"));
  EXPECT_TRUE(within(rows()[1]).by_role("checkbox")->has_attr("disabled"));
  // A change on a disabled box must not reach toggle, so the two selected ids remain.
  app->change(within(rows()[1]).by_role("checkbox"), "", true);
  EXPECT_EQ(selected.peek().size(), 2U);

  // It failed: the page's error shows, and the selection is still there.
  busy.set(false);
  error.set("Server refused the recovery");
  app->settle();
  EXPECT_EQ(app->by_role("alert")->text_content(), "Server refused the recovery");
  // The selection outlived the failure, so the same request can be made again at once.
  EXPECT_FALSE(request_button()->has_attr("disabled"));
}

TEST_F(JournalTest, WithoutRecoveryAllowedNothingIsSelectable) {
  allowed.set(false);
  // None of these ids is in the journal. The counter shows the selection as it stands, hence
  // "3/0".
  selected.set({"stale-1", "stale-2", "stale-3"});
  mount({});
  EXPECT_NE(app->by_text("3/0"), nullptr);
  EXPECT_NE(app->by_text("Pause the Passage before requesting recovery."), nullptr);
  EXPECT_EQ(app->by_role("button"), nullptr);
  // Only the permission changes here, and the hint must follow it without a new mount.
  allowed.set(true);
  app->settle();
  EXPECT_NE(
      app->by_text("Select a change. Tarno includes every dependent change and presents them in "
                   "reverse order."),
      nullptr);

  // A failed restore would normally have a checkbox, so its absence comes from the permission
  // alone.
  allowed.set(false);
  mount({change("c2", 2, "restore_failed")});
  EXPECT_EQ(app->by_role("checkbox"), nullptr);
}

TEST_F(JournalTest, AnEntryWithoutAnIdTogglesTheEmptyId) {
  // There is no record at all here, but the state still makes the entry selectable. The page is
  // then given an empty id.
  mount({entry(R"({"recovery": {"state": "not_requested"}})")});
  app->change(app->by_role("checkbox"), "", true);
  EXPECT_EQ(selected.peek(), std::vector<std::string>{""});
}

TEST_F(JournalTest, ReviewRowsAndTheirCancellation) {
  // The first two reviews share a status and differ in delivery; the third has a single event but
  // is already finished.
  mount({change("c1", 1, "restore_requested")},
        {recovery("r1", "pending_delivery", 1), recovery("r2", "pending_delivery", 2),
         recovery("r3", "restored", 1)});
  // Copies the row pointers once and uses them after later clicks, so the test needs the rows to
  // be updated in place.
  const auto reviews = find_all_by_class(app->dom().body(), "recovery-review-list").at(0)->children;
  ASSERT_EQ(reviews.size(), 3U);
  // text_content joins the parts without spaces: "Restore files", "1 targets" and "Pending
  // delivery".
  EXPECT_EQ(find_all_by_class(*reviews[0], "recovery-review-heading").at(0)->text_content(),
            "Restore files1 targetsPending delivery");
  EXPECT_EQ(testing::with_classes(*reviews[0], "workbench-state quiet").size(), 1U);
  const auto* first_event =
      find_all_by_class(*reviews[0], "recovery-event-list").at(0)->children.at(0);
  EXPECT_EQ(first_event->text_content(), "1Review created1970-01-01T00:00:00Z");
  EXPECT_FALSE(find_all_by_tag(*first_event, "time").at(0)->has_attr("datetime"));
  // Same status as the first row, but its second event says that the station has received it, so
  // it can no longer be cancelled.
  EXPECT_EQ(within(reviews[1]).by_role("button"), nullptr);
  EXPECT_EQ(within(reviews[2]).by_role("button"), nullptr);
  EXPECT_EQ(testing::with_classes(*reviews[2], "workbench-state good").size(), 1U);

  // Looks the button up by role alone, since its label changes between the two steps.
  auto cancel = [&] { return within(reviews[0]).by_role("button"); };
  EXPECT_EQ(cancel()->text_content(), "Cancel review");
  app->click(cancel());
  EXPECT_EQ(cancel()->text_content(), "Confirm: Cancel review");
  EXPECT_EQ(cancel()->attr("class"), "btn-c danger armed");
  // The first click only arms the button. After 3000 ms without a second click it falls back, and
  // nothing has been sent.
  app->advance(std::chrono::milliseconds(3000));
  EXPECT_EQ(cancel()->text_content(), "Cancel review");
  EXPECT_TRUE(cancels.empty());

  app->click(cancel());
  // 1000 ms is still within that time, so the next click confirms.
  app->advance(std::chrono::milliseconds(1000));
  app->click(cancel());
  EXPECT_EQ(cancels, (std::vector<std::vector<std::string>>{{"passage-1", "r1", "review-r1"}}));
  // Confirming also disarms the button, so another cancellation would take two clicks again.
  EXPECT_EQ(cancel()->text_content(), "Cancel review");

  // While a request of the page runs the button is disabled and does nothing.
  busy.set(true);
  app->settle();
  EXPECT_TRUE(cancel()->has_attr("disabled"));
  // While busy, a click must not even arm the button; otherwise a single click afterwards would
  // cancel the review.
  app->click(cancel());
  EXPECT_EQ(cancel()->text_content(), "Cancel review");
}

TEST(JournalLanguages, TheJournalTextsExistInEveryLanguage) {
  for (auto lang : i18n::all_langs) {
    const auto& copy = i18n::copy_for(lang, workbench_copy::TABLE);
    // Walks the texts by index, both ends included, so it relies on the journal's texts standing
    // together between these two names. One added outside that range would not be checked here.
    for (std::size_t i = workbench_copy::recovery_review; i <= workbench_copy::confirm; ++i)
      EXPECT_FALSE(copy[i].empty()) << i18n::lang_code(lang) << " " << i;
  }
}

}  // namespace change_journal_test
}  // namespace tarno::ui::chat
