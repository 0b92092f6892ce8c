/*
 * Builds the command palette: a modal search over a fixed list of screens and settings, driven by
 * two signals the caller owns, open and query. A page script reports shortcuts to
 * use_command_keys, which changes those signals; workbench_command_palette then renders the rows
 * that palette_commands keeps for the query. Clicking a row and pressing Enter end in the same
 * click handler, which navigates and closes. use_command_focus moves the keyboard focus in and
 * back out as open changes.
 */
#include "ui/chat/command_palette.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "reactive/hooks.hpp"
#include "reactive/script.hpp"
#include "ui/chat/chat_copy.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/console/console_link.hpp"
#include "ui/console/shell_copy.hpp"
#include "ui/console/text_case.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace console_shell = console::shell_copy;

namespace {

// Runs in the page and reports "toggle" or "close" through the channel. The listener is stored on
// window so that a later run can remove it first; otherwise one key press would be reported twice.
// Tab is kept inside the dialog: result links have tabindex -1 and do not count, so the search
// input and the close button form the cycle. The promise that never resolves keeps the script, and
// with it the channel, alive.
constexpr const char* keys_script = R"JS(
if (window.__tarnoWorkbenchCommandKeys) {
  window.removeEventListener("keydown", window.__tarnoWorkbenchCommandKeys);
}
const send = (message) => { try { channel.send(message); } catch (e) {} };
const listener = (event) => {
  const dialog = document.querySelector('.workbench-command[aria-modal="true"]');
  if ((event.metaKey || event.ctrlKey) && !event.altKey && String(event.key).toLowerCase() === "k") {
    event.preventDefault();
    send("toggle");
  } else if (event.key === "Escape") {
    send("close");
  } else if (event.key === "Tab" && dialog) {
    const focusable = Array.from(dialog.querySelectorAll("button, input, [href], [tabindex]"))
      .filter((el) => !el.disabled && el.getAttribute("tabindex") !== "-1" &&
        (el.matches("button, input") || el.hasAttribute("href") || el.hasAttribute("tabindex")));
    if (focusable.length === 0) { event.preventDefault(); return; }
    const first = focusable[0];
    const last = focusable[focusable.length - 1];
    const active = document.activeElement;
    if (event.shiftKey) {
      if (active === first || !dialog.contains(active)) { event.preventDefault(); last.focus(); }
    } else if (active === last) {
      event.preventDefault();
      first.focus();
    }
  }
};
window.__tarnoWorkbenchCommandKeys = listener;
window.addEventListener("keydown", listener);
await new Promise(() => {});
)JS";

// Waits for a frame so the dialog's input can be in the document before it is focused. The element
// focused earlier is remembered only if none is stored yet, so a second run cannot replace it with
// something inside the palette.
constexpr const char* focus_open_script = R"JS(
requestAnimationFrame(() => {
  if (!(window.__tarnoWorkbenchPreviousFocus instanceof Element)) {
    window.__tarnoWorkbenchPreviousFocus = document.activeElement;
  }
  const input = document.getElementById("workbench-command-input");
  if (input) input.focus();
});
)JS";

// Gives focus back to the remembered element if it is still in the document. The slot is cleared
// first, so the next opening records afresh; with nothing remembered, the script does nothing.
constexpr const char* focus_close_script = R"JS(
requestAnimationFrame(() => {
  const previous = window.__tarnoWorkbenchPreviousFocus;
  window.__tarnoWorkbenchPreviousFocus = null;
  if (previous && previous.isConnected && typeof previous.focus === "function") previous.focus();
});
)JS";

// The argument is the row's index as text. A row that has gone by the time the script runs is
// skipped by the optional call.
constexpr const char* click_row_script =
    "document.getElementById('workbench-command-option-' + arg)?.click();";

}  // namespace

// Collects the commands in display order, then filters them without reordering. The list has 8
// entries, or up to 11 with the three optional screens, but at most 9 are returned. With all three
// shown and an empty query, data protection and policy as code fall off the end and appear only
// once a query narrows the list.
std::vector<PaletteCommand> palette_commands(Scope& cx, const WorkbenchCommandPaletteProps& p,
                                             const std::string& query) {
  const auto& g = i18n::use_copy(cx, glossary::TABLE);
  const auto& shell = i18n::use_copy(cx, console::shell_copy::TABLE);
  const auto& chat = i18n::use_copy(cx, chat_copy::TABLE);
  std::vector<PaletteCommand> all{
      {"screen", owned(g[glossary::chat]) + " & " + owned(g[glossary::task]), "/chat/app", ""},
      {"screen", owned(chat[chat_copy::console]), "/console",
       owned(shell[console_shell::console])}};
  // The stations, skills and activity rows depend on the caller's flags; a hidden screen cannot be
  // found by searching either.
  if (p.show_stations)
    all.push_back({"screen", owned(g[glossary::stations]), "/chat/app/stations",
                   owned(g[glossary::computer_for_tasks])});
  if (p.show_skills)
    all.push_back(
        {"screen", owned(g[glossary::skills]), "/chat/app/skills", owned(g[glossary::skill])});
  if (p.show_activity)
    all.push_back({"screen", owned(g[glossary::activity]), "/chat/app/activity",
                   owned(g[glossary::passage])});
  all.push_back({"screen", owned(chat[chat_copy::policies]), "/console/policies",
                 owned(shell[console_shell::control])});
  all.push_back({"model", owned(shell[console_shell::models]), "/console/models",
                 owned(shell[console_shell::control])});
  all.push_back({"key", owned(shell[console_shell::api_keys]), "/console/keys", "API"});
  all.push_back({"policy", owned(shell[console_shell::residency]), "/console/policies",
                 owned(shell[console_shell::policies])});
  all.push_back(
      {"policy", owned(shell[console_shell::data_protection]), "/console/policies", "DLP"});
  all.push_back({"policy", owned(shell[console_shell::policy_as_code]), "/console/policies",
                 owned(shell[console_shell::control])});

  // Query and candidates are lowercased by the same function, so case does not matter: " DLP "
  // becomes "dlp" and finds the data protection row. A query of blanks counts as empty and keeps
  // everything up to the limit.
  const std::string q = console::to_lower_full(console::trim(query));
  std::vector<PaletteCommand> kept;
  for (auto& c : all) {
    if (kept.size() == 9) break;
    // Kind, title and detail are searched as one string, so a match may run across two of them;
    // the route is not searched. Kinds are not translated, so "policy" finds the policy rows in
    // any language.
    if (q.empty() ||
        console::to_lower_full(c.kind + " " + c.title + " " + c.detail).find(q) != std::string::npos)
      kept.push_back(std::move(c));
  }
  return kept;
}

Node workbench_command_palette(Scope& cx, const WorkbenchCommandPaletteProps& p) {
  const auto& shell = i18n::use_copy(cx, console::shell_copy::TABLE);
  auto selected = use_signal(cx, std::size_t{0});
  const std::string query = p.query();
  const auto rows = palette_commands(cx, p, query);
  const std::size_t n = rows.size();
  // The stored index may lie past the end when the list has shrunk: index 6 with 3 rows highlights
  // row 2. For an empty list the value is 0 and must not be used as an index.
  const std::size_t highlighted = n == 0 ? 0 : std::min(selected(), n - 1);
  auto open = p.open;
  auto query_signal = p.query;
  const std::string close_label = owned(shell[console_shell::close_menu]);

  std::vector<Node> results;
  if (rows.empty())
    results.push_back(
        h("p")
            .cls("workbench-command-empty")
            .child(owned(shell[console_shell::nothing_matches]) + " \"" + query + "\""));
  // The index in each row's id ties three places together: this link, the input's
  // aria-activedescendant and click_row_script. Change the prefix in all of them. Focus stays in
  // the input while the highlight moves, hence the tabindex of -1.
  for (std::size_t i = 0; i < n; ++i) {
    const auto& row = rows[i];
    auto navigate = console::navigate_on_plain_click(cx, row.route);
    results.push_back(
        h("a")
            .id("workbench-command-option-" + std::to_string(i))
            .attr("class", i == highlighted ? std::optional<std::string>("is-highlighted") : std::nullopt)
            .attr("href", row.route)
            .attr("role", "option")
            .attr("aria-selected", i == highlighted ? "true" : "false")
            .attr("tabindex", "-1")
            .on_click(
                [navigate, open](const Event& e) {
                  // The palette closes on any click handled here, also one with a modifier key,
                  // whose default action is left to the browser.
                  navigate(e);
                  open.set(false);
                },
                prevent::unmodified_primary_click())
            .children({h("span").cls("workbench-command-kind").child(row.kind),
                       h("span").child(row.title),
                       row.detail.empty() ? Node() : Node(h("code").child(row.detail))}));
  }

  // The scrim is a sibling of the dialog, not a child, so the Tab cycle, which looks inside the
  // dialog, does not include it.
  return fragment({
      h("button")
          .cls("workbench-command-scrim")
          .attr("type", "button")
          .attr("tabindex", "-1")
          .attr("aria-label", close_label)
          .on_click([open](const Event&) { open.set(false); }),
      h("section")
          .cls("workbench-command")
          .attr("role", "dialog")
          .attr("aria-modal", "true")
          .attr("aria-label", owned(shell[console_shell::command_palette]))
          .children({
              h("div")
                  .cls("workbench-command-search")
                  .children({
                      svg("svg")
                          .attr("viewBox", "0 0 24 24")
                          .attr("fill", "none")
                          .attr("stroke", "currentColor")
                          .attr("stroke-width", "2")
                          .attr("aria-hidden", "true")
                          .children({svg("circle").attr("cx", "11").attr("cy", "11").attr("r", "7"),
                                     svg("path")
                                         .attr("d", "M21 21l-4.3-4.3")
                                         .attr("stroke-linecap", "round")}),
                      h("input")
                          .id("workbench-command-input")
                          .attr("type", "search")
                          .attr("role", "combobox")
                          .attr("aria-expanded", "true")
                          .attr("aria-controls", "workbench-command-results")
                          .attr("aria-activedescendant",
                                n > 0 ? std::optional("workbench-command-option-" +
                                                      std::to_string(highlighted))
                                      : std::nullopt)
                          .attr("autocomplete", "off")
                          .attr("placeholder", owned(shell[console_shell::jump_to_screen]))
                          .value(query)
                          .on_input([selected, query_signal](const Event& e) {
                            // New results put other commands at the same index, so typing moves
                            // the highlight back to the first row.
                            selected.set(0);
                            query_signal.set(e.value);
                          })
                          .on_keydown(
                              [&cx, selected, n, highlighted](const Event& e) {
                                if (e.key == "ArrowDown") {
                                  // Steps start from the clamped highlight, not the stored index.
                                  // With 6 stored and 3 rows, arrow up goes from 2 to 1; from the
                                  // stored value it would go to 5 and still show 2. The ends do
                                  // not wrap, and the zero check keeps the unsigned n - 1 from
                                  // underflowing.
                                  selected.set(n == 0 ? 0 : std::min(highlighted + 1, n - 1));
                                } else if (e.key == "ArrowUp") {
                                  selected.set(highlighted == 0 ? 0 : highlighted - 1);
                                } else if (e.key == "Enter" && n > 0) {
                                  // Clicking the link in the page lets Enter share the row's own
                                  // navigation and closing. With no rows, Enter does nothing here
                                  // and its default is not prevented.
                                  run_script(cx, click_row_script, std::to_string(highlighted));
                                }
                              },
                              n > 0 ? prevent::keys({"ArrowDown", "ArrowUp", "Enter"})
                                    : prevent::keys({"ArrowDown", "ArrowUp"})),
                      h("kbd").child("esc"),
                      h("button")
                          .cls("workbench-command-close")
                          .attr("type", "button")
                          .attr("aria-label", close_label)
                          .attr("title", close_label)
                          .on_click([open](const Event&) { open.set(false); })
                          .child(svg("svg")
                                     .attr("viewBox", "0 0 24 24")
                                     .attr("fill", "none")
                                     .attr("stroke", "currentColor")
                                     .attr("stroke-width", "1.8")
                                     .attr("aria-hidden", "true")
                                     .child(svg("path")
                                                .attr("d", "M6 6l12 12M18 6L6 18")
                                                .attr("stroke-linecap", "round"))),
                  }),
              h("div")
                  .cls("workbench-command-results")
                  .id("workbench-command-results")
                  .attr("role", "listbox")
                  .children(std::move(results)),
          }),
  });
}

// Connects the page's shortcuts to the two signals. The constant deps(0) keeps the effect from
// running again on re-render, so one script serves the whole mount.
void use_command_keys(Scope& cx, Signal<bool> open, Signal<std::string> query) {
  // Once per mounted navigation: the script stays running and sends messages.
  struct Listening {
    bool on = true;
  };
  // The flag sits behind a shared pointer kept in a signal, so it survives renders and the message
  // callback sees the same object. Reading it with peek avoids subscribing the component.
  auto listening = use_signal_with(cx, [] { return std::make_shared<Listening>(); }).peek();
  use_effect(cx, deps(0), [&cx, open, query, listening] {
    open_script(cx, keys_script, [open, query, listening](JsonText message) {
      if (!listening->on) return;
      std::string text;
      try {
        // Messages arrive as JSON, so the script's toggle comes in as a quoted string and must be
        // parsed before it is compared.
        auto value = nlohmann::json::parse(message);
        if (!value.is_string()) {
          listening->on = false;  // not text: stop listening for good
          return;
        }
        text = value.get<std::string>();
      } catch (...) {
        // Malformed JSON ends the listening just as a value that is not a string does; nothing
        // sets the flag back to true.
        listening->on = false;
        return;
      }
      if (text == "toggle") {
        // Clearing the query before flipping open means the palette starts with an empty search,
        // whatever was typed last time. The same happens when the shortcut closes it.
        query.set(std::string());
        open.set(!open.peek());
      } else if (text == "close") {
        // The script reports Escape whether or not the palette is showing, so a closed palette is
        // left alone.
        if (open.peek()) open.set(false);
      }
    });
  });
}

void use_command_focus(Scope& cx, Signal<bool> open) {
  // Calling open() inside the effect subscribes it, so each change runs the matching script. A
  // first run with the palette closed uses the closing script, which has no effect when no element
  // was remembered.
  use_effect(cx, [&cx, open] { run_script(cx, open() ? focus_open_script : focus_close_script); });
}

}  // namespace tarno::ui::chat
