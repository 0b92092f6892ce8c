// The Station page's texts: every record of every language is whole, and the texts that carry
// a value fill their templates as the language writes them.

#include "desktop/station_page/station_page_copy.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string_view>

namespace tarno::desktop::station_copy {
namespace station_page_copy_test {

using ui::i18n::all_langs;

// The records hold nothing but texts, so they read as arrays of them.
template <class R>
std::span<const std::string_view> fields(const R& record) {
  // The cast below reads the record's bytes as consecutive string_views. A member of another type
  // that leaves the size uneven stops the build here instead of giving garbage texts at run time.
  static_assert(sizeof(R) % sizeof(std::string_view) == 0);
  // The span points into the record and copies nothing, so it may be used only while the record
  // lives.
  return {reinterpret_cast<const std::string_view*>(&record), sizeof(R) / sizeof(std::string_view)};
}

// Checks one table in the languages of all_langs. The count is written by hand at the call, so
// adding a text to a record also means raising its number in the test below.
template <class R>
void expect_whole(const ui::i18n::CopyTable<R>& table, std::size_t count) {
  for (const Lang lang : all_langs) {
    const auto texts = fields(ui::i18n::copy_for(lang, table));
    // A wrong count leaves this helper at once, because ASSERT returns from the function it stands
    // in. The caller still goes on to its next table.
    ASSERT_EQ(texts.size(), count);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // A record written with too few initializers still compiles, and its remaining string_views
      // become empty. This is the check that finds them, and it names the language and the field's
      // index.
      EXPECT_FALSE(texts[i].empty()) << "language " << ui::i18n::lang_code(lang) << " field " << i;
      // Three plain dots are refused in a text; the page's own labels use the single character, as
      // in "Starting…".
      EXPECT_EQ(texts[i].find("..."), std::string_view::npos) << texts[i];
      EXPECT_EQ(texts[i].find("{}"), std::string_view::npos) << texts[i];
    }
  }
}

TEST(StationPageCopy, EveryLanguageHasEveryText) {
  expect_whole(STATION, 133);
  expect_whole(MANAGED, 18);
  expect_whole(LOCAL_MODEL, 15);
  expect_whole(CHAMBER_MANAGEMENT, 22);
}

// Each table row is picked by language, so two rows in the wrong order would still be whole. One
// known word per language shows that the row belongs to it.
TEST(StationPageCopy, RecordsFollowTheLanguageOrder) {
  EXPECT_EQ(ui::i18n::copy_for(Lang::En, STATION).page_title, "Stations");
  EXPECT_EQ(ui::i18n::copy_for(Lang::Fr, STATION).state_off, "Arrêtée");
  EXPECT_EQ(ui::i18n::copy_for(Lang::De, STATION).review_required, "Überprüfung erforderlich");
  EXPECT_EQ(ui::i18n::copy_for(Lang::Es, STATION).state_on, "Encendida");
  EXPECT_EQ(ui::i18n::copy_for(Lang::It, STATION).pairing_joining, "Accesso a");
  EXPECT_EQ(ui::i18n::copy_for(Lang::Pl, MANAGED).service_running, "Dostępna w tle");
  EXPECT_EQ(ui::i18n::copy_for(Lang::Nl, CHAMBER_MANAGEMENT).chamber_paused_tag, "Gepauzeerd");
  // The last fields, where a shifted record would show first.
  EXPECT_EQ(EN.folder_picker_title, "Choose a Tarno Chamber folder");
  EXPECT_EQ(EN.service_state_label, "Local Station service state");
  EXPECT_EQ(MANAGED_EN.service_cancel, "Cancel");
  EXPECT_EQ(LOCAL_MODEL_EN.model_not_enabled,
            "Governed local models are not enabled for this account.");
  EXPECT_EQ(CHAMBER_MANAGEMENT_EN.chamber_last_active,
            "A Station must keep at least one active Chamber.");
  // The Dutch text is matched by one word, so the rest of the sentence can be reworded without
  // touching this test.
  EXPECT_EQ(NL.sharing_selected_detail.find("Tarnodeur") != std::string_view::npos, true);
}

// Known status words are translated. An unknown one is shown with its underscores turned into
// spaces, so "needs_owner_review" reads "needs owner review". The match is case-sensitive:
// "Pending" stays as it is even in German, and an empty status stays empty.
TEST(StationPageCopy, PairingStatusWords) {
  struct Case {
    Lang lang;
    std::string_view status;
    std::string_view shown;
  };
  const Case cases[] = {
      {Lang::Fr, "desktop_confirmed", "confirmé sur l'ordinateur"},
      {Lang::En, "consumed", "already used"},
      {Lang::En, "pending", "pending"},
      {Lang::En, "expired", "expired"},
      {Lang::En, "locked", "locked"},
      {Lang::Nl, "locked", "vergrendeld"},
      {Lang::En, "needs_owner_review", "needs owner review"},
      {Lang::De, "Pending", "Pending"},
      {Lang::En, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pairing_status(c.lang, c.status), c.shown) << c.status;
}

// The values go into the language's template as given. A count of 1 gets no wording of its own,
// and 12345 is written without a thousands separator.
TEST(StationPageCopy, CountsAndSchedules) {
  EXPECT_EQ(schedule_summary(Lang::En, 5, "09:00", "17:00", "Europe/Amsterdam"),
            "5 day(s), 09:00 to 17:00 · Europe/Amsterdam");
  EXPECT_EQ(schedule_summary(Lang::De, 2, "08:00", "12:30", "Europe/Berlin"),
            "2 Tag(e), 08:00 bis 12:30 · Europe/Berlin");
  // Empty times and an empty zone are not rejected or replaced. The template's fixed parts remain,
  // which leaves two spaces before "to" and a trailing one after the dot.
  EXPECT_EQ(schedule_summary(Lang::En, 0, "", "", ""), "0 day(s),  to  · ");
  EXPECT_EQ(selected_folder_count(Lang::Pl, 3), "Wybrano: 3");
  EXPECT_EQ(selected_folder_count(Lang::En, 2), "2 selected");
  EXPECT_EQ(enabled_capability_count(Lang::En, 0), "0 enabled locally");
  EXPECT_EQ(enabled_capability_count(Lang::En, 1), "1 enabled locally");
  EXPECT_EQ(enabled_capability_count(Lang::Nl, 12345), "12345 lokaal ingeschakeld");
}

// The window capabilities run on the X11 window provider here: their descriptions say what it
// needs (an X11 session, the approved application and window), never the macOS permissions.
TEST(StationPageCopy, WindowCapabilitiesDescribeTheX11Provider) {
  for (const Lang lang : all_langs) {
    const auto& s = ui::i18n::copy_for(lang, STATION);
    for (const std::string_view text : {s.observe_window_detail, s.control_window_detail}) {
      EXPECT_NE(text.find("X11"), std::string_view::npos)
          << ui::i18n::lang_code(lang) << ": " << text;
      // Both window texts are checked in every language, so a translation still describing the
      // other platform's permissions fails with its language and the word found.
      for (const std::string_view foreign : {"macOS", "AppleScript", "AX/"})
        EXPECT_EQ(text.find(foreign), std::string_view::npos)
            << ui::i18n::lang_code(lang) << " says " << foreign << ": " << text;
    }
  }
}

}  // namespace station_page_copy_test
}  // namespace tarno::desktop::station_copy
