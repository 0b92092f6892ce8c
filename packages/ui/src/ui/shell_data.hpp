#pragma once

// What every signed-in screen shares: the account and the organisations,
// each none while loading, then the loaded value or the error text. The
// signed-in frame provides it and starts both loads.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/records/account.hpp"
#include "api/records/organisation.hpp"
#include "reactive/signal.hpp"

namespace tarno::ui {

template <class T>
using Loaded = std::optional<std::variant<T, std::string>>;

struct ShellData {
  reactive::Signal<Loaded<api::AccountView>> account{Loaded<api::AccountView>{}};
  reactive::Signal<Loaded<std::vector<api::OrgView>>> orgs{Loaded<std::vector<api::OrgView>>{}};
};

// The loaded account, or nullptr while loading or after a failed load.
inline const api::AccountView* loaded_account(const Loaded<api::AccountView>& value) {
  return value ? std::get_if<api::AccountView>(&*value) : nullptr;
}

}  // namespace tarno::ui
