/*
 * Draws a combobox whose text box also filters its list. The signals open, query and active hold
 * the state; each draw derives from them the matching options, the highlighted one and those the
 * arrow keys would reach next, and the handlers built in that draw capture these results. Handlers
 * change the signals, scroll an option into view or report a pick through on_select. The chosen
 * value itself stays with the caller and comes back in as p.value.
 */
#include "ui/console/search_select.hpp"

#include <algorithm>
#include <atomic>
#include <string_view>

#include "reactive/hooks.hpp"
#include "reactive/script.hpp"
#include "ui/console/text_case.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::console {
namespace {

using namespace tarno::reactive;

// The atomic increment hands out a different number each time, even across threads. The ids of the
// box, its list and its options are built on it and must differ between boxes, or aria-controls
// and the scroll script would find the wrong element.
std::atomic<std::uint64_t> next_combo{0};

struct Defaults {
  std::string_view search;
  std::string_view empty;
};

// The rows must stay in the order of i18n::ordinal, which indexes them; swapping two would show
// the words of another language.
constexpr std::array<Defaults, 7> defaults{{
    {"Search…", "No matches."},
    {"Rechercher…", "Aucun résultat."},
    {"Suchen…", "Keine Treffer."},
    {"Buscar…", "Sin resultados."},
    {"Cerca…", "Nessun risultato."},
    {"Szukaj…", "Brak wyników."},
    {"Zoeken…", "Geen resultaten."},
}};

// The list scrolls; the option the arrows reach is kept in sight.
constexpr const char* kShowOption =
    "const n = document.getElementById(arg.id);\n"
    "if (n) n.scrollIntoView({block: 'nearest'});\n"
    "return null;";

// The caller lowers the query once and only the option is lowered here. A hit in the label or in
// the value is enough, and disabled options match too.
bool matches(const SearchOption& option, const std::string& lowered_query) {
  if (lowered_query.empty()) return true;
  return to_lower_full(option.label).find(lowered_query) != std::string::npos ||
         to_lower_full(option.value).find(lowered_query) != std::string::npos;
}

}  // namespace

Node search_select(Scope& cx, const SearchSelectProps& p) {
  const auto lang = i18n::use_lang(cx);
  const std::string id =
      use_signal_with(cx, [] { return "tarno-combo-" + std::to_string(next_combo++); }).peek();
  auto open = use_signal(cx, false);
  auto query = use_signal(cx, std::string());
  auto active = use_signal(cx, std::size_t{0});

  // The chosen option. Entering the box starts there (the whole list is shown then), so that a
  // key pressed before looking at the list never lands on another one.
  const auto chosen_option = std::ranges::find(p.options, p.value, &SearchOption::value);
  // A value that matches no option starts the highlight at 0 and leaves the label empty, so the
  // closed box shows its placeholder.
  const std::size_t chosen =
      chosen_option == p.options.end()
          ? 0
          : static_cast<std::size_t>(chosen_option - p.options.begin());
  const std::string selected_label =
      chosen_option == p.options.end() ? std::string() : chosen_option->label;

  const std::string lowered = to_lower_full(query());
  // These point into p.options and serve this draw only. Handlers run later, so they capture
  // copies of the strings they need, such as pick.
  std::vector<const SearchOption*> filtered;
  for (const auto& o : p.options)
    if (matches(o, lowered)) filtered.push_back(&o);

  // The highlight is clamped to the matches: active 5 with three matches gives 2. If that option
  // is disabled, the first enabled one from the top is taken; if none is enabled, has_active is
  // false and nothing can be picked with Enter.
  std::size_t effective = filtered.empty() ? 0 : std::min(active(), filtered.size() - 1);
  if (!filtered.empty() && filtered[effective]->disabled) {
    for (std::size_t i = 0; i < filtered.size(); ++i) {
      if (!filtered[i]->disabled) {
        effective = i;
        break;
      }
    }
  }
  const bool has_active = !filtered.empty() && !filtered[effective]->disabled;

  const std::string list_id = id + "-listbox";
  auto option_id = [id](std::size_t i) { return id + "-option-" + std::to_string(i); };

  // next and previous start out as the highlighted option, so the arrows stop at the ends instead
  // of wrapping round. They skip disabled options: with 1 disabled among 0, 1 and 2, next from 0
  // is 2.
  std::size_t next = effective;
  for (std::size_t i = effective + 1; i < filtered.size(); ++i) {
    if (!filtered[i]->disabled) {
      next = i;
      break;
    }
  }
  std::size_t previous = effective;
  // The test comes before the decrement, so the body sees effective - 1 down to 0, and an
  // effective of 0 ends the loop without wrapping the unsigned index.
  for (std::size_t i = effective; i-- > 0;) {
    if (!filtered[i]->disabled) {
      previous = i;
      break;
    }
  }
  std::optional<std::string> pick;
  if (has_active) pick = filtered[effective]->value;

  const auto& d = defaults[i18n::ordinal(lang)];
  // Only an absent text falls back to the default; one that is set but empty is used as it is.
  const std::string open_placeholder =
      p.search_placeholder ? *p.search_placeholder : std::string(d.search);
  const std::string empty_text = p.empty_text ? *p.empty_text : std::string(d.empty);
  const bool is_open = open();

  // chosen is an index into p.options, while active is one into the matches. They agree here
  // because clearing the query makes every option match.
  auto start = [open, query, active, chosen] {
    query.set(std::string());
    active.set(chosen);
    open.set(true);
  };
  // The chosen option may lie below the list's fold: opening shows it.
  use_effect(cx, is_open, [&cx, is_open, has_active, effective, id = option_id(effective)] {
    // Option 0 is at the top of a list that has just opened and needs no scrolling. Later moves
    // are scrolled by move_to.
    if (is_open && has_active && effective > 0)
      run_script(cx, kShowOption, "{\"id\":\"" + id + "\"}");
  });
  const bool list_empty = filtered.empty();
  auto on_select = p.on_select;

  auto input =
      h("input")
          .cls(p.select_style ? "prov-sel combo-trig" : "cinput combo-trig")
          .attr("type", "text")
          .attr("role", "combobox")
          .attr("name", p.name.empty() ? std::nullopt : std::optional(p.name))
          .attr("aria-expanded", is_open ? "true" : "false")
          .attr("aria-label", p.aria_label.empty() ? open_placeholder : p.aria_label)
          .attr("aria-describedby",
                p.aria_describedby.empty() ? std::nullopt : std::optional(p.aria_describedby))
          .attr("aria-autocomplete", "list")
          .attr("aria-controls", list_id)
          .attr("aria-activedescendant",
                has_active ? std::optional(option_id(effective)) : std::nullopt)
          .flag("disabled", p.disabled)
          .attr("autocomplete", "off")
          .attr("data-1p-ignore", "true")
          .attr("data-lpignore", "true")
          .attr("data-form-type", "other")
          .attr("placeholder", is_open ? open_placeholder : p.placeholder)
          .value(is_open ? query() : selected_label)
          .on_focus([start](const Event&) { start(); })
          .on_click([start, open](const Event&) {
            // A box that kept the focus after Escape or Enter gets no new focus event, so a click
            // has to reopen it. While it is open, a click must not call start, which would wipe
            // the typed query.
            if (!open.peek()) start();
          })
          .on_input([query, active](const Event& e) {
            query.set(e.value);
            // The old index belonged to the previous matches, so a new query starts again from its
            // first one.
            active.set(0);
          })
          .on_blur([open](const Event&) { open.set(false); })
          .on_keydown(
              [=, &cx](const Event& e) {
                // With the list closed the user does not see the highlight: no key moves it or
                // picks it, so Enter keeps the chosen option.
                if (!open.peek()) return;
                const auto move_to = [&](std::size_t index) {
                  active.set(index);
                  // The id is ASCII letters, digits and hyphens: plain JSON text.
                  if (index != effective)
                    run_script(cx, kShowOption, "{\"id\":\"" + option_id(index) + "\"}");
                };
                if (e.key == "ArrowDown") {
                  if (!list_empty) move_to(next);
                } else if (e.key == "ArrowUp") {
                  // With no matches, previous and effective are both 0, so this sets 0 and scrolls
                  // nothing.
                  move_to(previous);
                } else if (e.key == "Enter") {
                  // With no enabled match there is nothing to report, and the list stays open.
                  if (pick) {
                    on_select(*pick);
                    open.set(false);
                  }
                } else if (e.key == "Escape") {
                  open.set(false);
                }
              },
              prevent::keys({"ArrowDown", "ArrowUp", "Enter"}));

  std::vector<Node> list_children;
  if (is_open) {
    for (std::size_t i = 0; i < filtered.size(); ++i) {
      const SearchOption& o = *filtered[i];
      const bool selected = o.value == p.value;
      std::string cls = "combo-opt";
      // One class wins, in this order: a disabled option is not shown as chosen, and a chosen one
      // is not shown as highlighted.
      if (o.disabled)
        cls = "combo-opt disabled";
      else if (selected)
        cls = "combo-opt on";
      else if (i == effective)
        cls = "combo-opt hl";
      std::vector<Node> inner{h("span").cls("combo-lbl").child(o.label)};
      // status has three states: true and false each draw their own dot, and unset draws none.
      if (o.status) {
        inner.push_back(h("span")
                            .cls(*o.status ? "combo-dot ok" : "combo-dot no")
                            .attr("title", o.detail.value_or("")));
      }
      // Out of the Tab order: Tab leaves the box, the arrows move in it. The option they
      // reached is marked even when it is the chosen one (whose class says only "on"), so the
      // stylesheet can ring it as the focus.
      const bool reached = has_active && i == effective;
      auto option =
          h("button")
              .id(option_id(i))
              .attr("type", "button")
              .attr("tabindex", "-1")
              .attr("role", "option")
              .attr("aria-selected", selected ? "true" : "false")
              .attr("data-active", reached ? std::optional<std::string>("true") : std::nullopt)
              .flag("disabled", o.disabled)
              .cls(cls)
              .on_mousedown(
                  [on_select, open, value = o.value](const Event&) {
                    // The pick happens on mousedown because a click arrives after the box has lost
                    // focus, and on_blur would have closed the list by then. Preventing the
                    // default action keeps the focus in the box.
                    on_select(value);
                    open.set(false);
                  },
                  prevent::always())
              .children(std::move(inner));
      list_children.push_back(std::move(option));
    }
    if (filtered.empty()) list_children.push_back(h("div").cls("combo-empty").child(empty_text));
  }

  return h("div")
      .cls("combo")
      .attr("style", p.style)
      .id(id)
      .children({input, when(is_open, h("div")
                                          .id(list_id)
                                          .cls(p.open_up ? "combo-list up" : "combo-list")
                                          .attr("role", "listbox")
                                          .children(std::move(list_children)))});
}

}  // namespace tarno::ui::console
