#pragma once

// The frame of every workbench page (skip link, navigation rail, top bar and
// the page behind the access boundary) and the navigation the chat shell
// shares with it.

#include <string>
#include <string_view>

#include "api/records/account.hpp"
#include "reactive/node.hpp"
#include "ui/styling.hpp"

namespace tarno::ui::chat {

struct ProductWorkbenchProps {
  std::string section;  // "gate", "skills", "passage", "stations" or "activity"
  reactive::Node children;
  bool operator==(const ProductWorkbenchProps&) const = default;
};
reactive::Node product_workbench(reactive::Scope& cx, const ProductWorkbenchProps& p);
inline reactive::Node ProductWorkbench(std::string section, reactive::Node page) {
  return reactive::component(product_workbench, ProductWorkbenchProps{std::move(section), std::move(page)});
}

struct WorkbenchNavProps {
  std::string active;  // "chat", "stations", "skills" or "activity"
  bool show_account = false;
  bool operator==(const WorkbenchNavProps&) const = default;
};
reactive::Node workbench_nav(reactive::Scope& cx, const WorkbenchNavProps& p);
reactive::Node workbench_nav_body(reactive::Scope& cx, const WorkbenchNavProps& p);
inline reactive::Node WorkbenchNav(std::string active, bool show_account) {
  return reactive::component(workbench_nav, WorkbenchNavProps{std::move(active), show_account});
}

reactive::Node station_help(reactive::Scope& cx);

// Up to two initials, fully upper-cased; "T" for a name with no words.
std::string account_initials(std::string_view name);

// The account block's texts; `account` is nullptr while loading or failed.
struct AccountTexts {
  std::string display_name;
  std::string initials;
  std::string email;
  std::string org;
  std::string role;
  bool operator==(const AccountTexts&) const = default;
};
AccountTexts account_texts(const api::AccountView* account);

}  // namespace tarno::ui::chat
