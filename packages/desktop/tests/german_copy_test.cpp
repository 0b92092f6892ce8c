// The German texts name more than one Station one way only: "Stationen", never the English
// plural, over every copy record that names them (the navigation's terms, the workbench, the
// Stations pages, the rollout flags, the reliability panel and this computer's Station page).

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/station_page/station_page_copy.hpp"
#include "ui/chat/composer/reliability_copy.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/stations/stations_copy.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/console/chatadmin_copy.hpp"

namespace tarno::desktop {
namespace german_copy_test {

// Every text of a record made of texts only.
template <class Record>
std::vector<std::string_view> texts_of(const Record& record) {
  static_assert(sizeof(Record) % sizeof(std::string_view) == 0);
  const auto texts =
      std::bit_cast<std::array<std::string_view, sizeof(Record) / sizeof(std::string_view)>>(
          record);
  return {texts.begin(), texts.end()};
}

template <std::size_t N>
std::vector<std::string_view> texts_of(const ui::i18n::PositionalCopy<N>& record) {
  return {record.text.begin(), record.text.end()};
}

TEST(GermanCopy, SaysStationenForMoreThanOneStation) {
  std::vector<std::string_view> german;
  const auto add = [&](const std::vector<std::string_view>& texts) {
    german.insert(german.end(), texts.begin(), texts.end());
  };
  add(texts_of(ui::chat::glossary::DE));
  add(texts_of(ui::chat::workbench_copy::DE));
  add(texts_of(ui::chat::stations_copy::DE));
  add(texts_of(ui::chat::reliability_copy::DE));
  for (const auto& feature : ui::console::chatadmin_copy::ROLLOUT_FEATURES_DE)
    german.insert(german.end(), {feature.label, feature.description});
  add(texts_of(station_copy::DE));
  add(texts_of(station_copy::MANAGED_DE));
  add(texts_of(station_copy::LOCAL_MODEL_DE));
  add(texts_of(station_copy::CHAMBER_MANAGEMENT_DE));

  const std::regex english_plural(R"(\bStations\b)");
  std::size_t stationen = 0;
  for (const auto text : german) {
    EXPECT_FALSE(std::regex_search(text.begin(), text.end(), english_plural)) << text;
    if (text.find("Stationen") != std::string_view::npos) ++stationen;
  }
  EXPECT_GE(stationen, 5u);
  // The navigation's destination.
  EXPECT_EQ(ui::chat::glossary::DE[ui::chat::glossary::stations], "Stationen");
}

}  // namespace german_copy_test
}  // namespace tarno::desktop
