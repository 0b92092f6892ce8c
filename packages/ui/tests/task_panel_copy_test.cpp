// The Task panel's texts exist in every language.

#include "ui/chat/composer/task_panel_copy.hpp"

#include <gtest/gtest.h>

#include <span>
#include <type_traits>

#include "ui/chat/composer/reliability_copy.hpp"
#include "ui/chat/composer/timing_copy.hpp"

namespace tarno::ui::chat {
namespace task_panel_copy_test {

// The records hold nothing but texts, so they read as a row of them.
template <class R>
std::span<const std::string_view> texts(const R& record) {
  static_assert(std::is_standard_layout_v<R> && sizeof(R) % sizeof(std::string_view) == 0);
  return {reinterpret_cast<const std::string_view*>(&record), sizeof(R) / sizeof(std::string_view)};
}

template <class R>
void expect_complete(const i18n::CopyTable<R>& table, std::size_t same_allowed) {
  const auto english = texts(i18n::copy_for(i18n::Lang::En, table));
  for (const auto lang : i18n::all_langs) {
    const auto own = texts(i18n::copy_for(lang, table));
    std::size_t same = 0;
    for (std::size_t i = 0; i < own.size(); ++i) {
      EXPECT_FALSE(own[i].empty()) << i18n::lang_code(lang) << " #" << i;
      if (lang != i18n::Lang::En && own[i] == english[i]) ++same;
    }
    EXPECT_LE(same, same_allowed) << i18n::lang_code(lang);
  }
}

TEST(TaskPanelCopy, EveryLanguageHasEveryText) {
  // Loan words ("Budget", "Skills", "Hash", "platform", "Sources") may stay.
  expect_complete(task_panel_copy::TABLE, 8);
  expect_complete(timing_copy::TABLE, 2);
  expect_complete(reliability_copy::TABLE, 1);
}

}  // namespace task_panel_copy_test
}  // namespace tarno::ui::chat
