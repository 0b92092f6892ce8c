#pragma once

// The one searchable selection box: an ARIA combobox input that shows the
// chosen label while closed and filters a list of options while open. The
// caller owns the value and changes it after on_select.

#include <optional>
#include <string>
#include <vector>

#include "reactive/callback.hpp"
#include "reactive/node.hpp"

namespace tarno::ui::console {

struct SearchOption {
  std::string value;
  std::string label;
  std::optional<std::string> detail;  // the status dot's tooltip
  bool disabled = false;
  std::optional<bool> status;  // a dot after the label: true "ok", false "no"

  static SearchOption make(std::string value, std::string label) {
    return SearchOption{std::move(value), std::move(label), std::nullopt, false, std::nullopt};
  }
  bool operator==(const SearchOption&) const = default;
};

struct SearchSelectProps {
  std::string value;
  std::vector<SearchOption> options;
  reactive::Callback<std::string> on_select;
  std::string placeholder;
  std::optional<std::string> search_placeholder;
  std::optional<std::string> empty_text;
  bool disabled = false;
  bool select_style = false;
  bool open_up = false;
  bool auto_place = true;
  std::string style;
  std::string aria_label;
  std::string aria_describedby;
  std::string name;
  bool operator==(const SearchSelectProps&) const = default;
};

reactive::Node search_select(reactive::Scope& cx, const SearchSelectProps& p);

inline reactive::Node SearchSelect(SearchSelectProps props, std::string key = {}) {
  return reactive::component(search_select, std::move(props), std::move(key));
}

}  // namespace tarno::ui::console
