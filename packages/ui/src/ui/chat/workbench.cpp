/*
 * Builds the frame around the chat product's pages: a navigation rail on the left, a title bar,
 * and the page itself behind an access check. product_workbench picks the title and the
 * highlighted link from the section name, then places the rail and the content side by side. The
 * rail loads feature flags and assigned gates in workbench_nav_body and, once both have settled,
 * passes them as plain flags and a count to nav_ready, which draws the links. The account block
 * and the command palette also live in nav_ready, where two signals, open and query, are shared by
 * the palette, its hooks and its button.
 */
#include "ui/chat/workbench.hpp"

#include <nlohmann/json.hpp>

#include "json/value_tree.hpp"
#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "ui/chat/access_boundary.hpp"
#include "ui/chat/availability.hpp"
#include "ui/chat/chat_copy.hpp"
#include "ui/chat/command_palette.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/console/console_link.hpp"
#include "ui/console/shell_copy.hpp"
#include "ui/console/text_case.hpp"
#include "ui/session_calls.hpp"
#include "ui/shell_data.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace console_shell = console::shell_copy;

namespace {

// An empty 24 by 24 drawing that callers fill with shapes. The stroke is currentColor, so an icon
// follows the text colour of the link or button around it, and it is hidden from screen readers,
// so the control needs its own text or label.
El icon(std::string_view stroke_width = "1.7") {
  return svg("svg")
      .attr("viewBox", "0 0 24 24")
      .attr("fill", "none")
      .attr("stroke", "currentColor")
      .attr("stroke-width", std::string(stroke_width))
      .attr("aria-hidden", "true");
}

// The two flags add round line ends and round corners. When a flag is false the attribute is left
// out, and SVG's own defaults (butt ends, mitred corners) apply.
El round_path(std::string d, bool caps, bool joins) {
  auto p = svg("path").attr("d", std::move(d));
  if (caps) p.attr("stroke-linecap", "round");
  if (joins) p.attr("stroke-linejoin", "round");
  return p;
}

// Any key other than the three tested gets the pulse line at the end. That is how "activity" gets
// its icon, and a new destination would share it until it has a branch here.
Node destination_icon(std::string_view key) {
  if (key == "chat") return icon().child(round_path("M4 5h16v10H8l-4 4V5z", true, true));
  if (key == "stations")
    return icon().children({svg("rect").attr("x", "3").attr("y", "4").attr("width", "18")
                                .attr("height", "12").attr("rx", "1.7"),
                            round_path("M8 20h8M12 16v4", true, false)});
  if (key == "skills")
    return icon().child(round_path("M12 3l2.4 5.3L20 9l-4 4 1 6-5-2.8L7 19l1-6-4-4 5.6-.7L12 3z", false, true));
  return icon().child(round_path("M3 12h4l3 8 4-16 3 8h4", true, true));
}

// Compares against the six ASCII whitespace characters directly. Bytes of a multi-byte UTF-8
// character match none of them, and a negative char is fine here, whereas std::isspace has
// undefined behaviour for one.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// Takes the first character of each of the first two words, upper-cased: "ada lovelace king" gives
// "AL", a single word gives one initial, and an empty or blank name gives "T".
std::string account_initials(std::string_view name) {
  std::string out;
  int taken = 0;
  // The loop header has no step of its own: a pass moves past either one whitespace character or
  // one whole word. At least one byte is consumed each time, so it ends.
  for (std::size_t i = 0; i < name.size() && taken < 2;) {
    if (is_space(name[i])) {
      ++i;
      continue;
    }
    out += console::to_upper_full(console::first_char(name.substr(i)));
    ++taken;
    while (i < name.size() && !is_space(name[i])) ++i;
  }
  return out.empty() ? "T" : out;
}

// Turns the loaded account into the texts the rail shows. A null account keeps the defaults set on
// the first line. The name falls back from the full name to the part of the email before the "@",
// then to "Tarno user".
AccountTexts account_texts(const api::AccountView* account) {
  AccountTexts t{"Tarno user", "", "", "Tarno", "Member"};
  if (account) {
    const auto full = console::trim(account->full_name);
    if (!full.empty()) {
      t.display_name = std::string(full);
    } else {
      // Without an "@", find returns npos and substr keeps the whole string. Separators then
      // become spaces, so "ada.lovelace" shows as "ada lovelace" and yields the initials "AL"
      // below.
      std::string local = account->email.substr(0, account->email.find('@'));
      for (char& c : local)
        if (c == '.' || c == '_' || c == '-') c = ' ';
      t.display_name = local.empty() ? "Tarno user" : local;
    }
    t.email = account->email;
    t.org = account->org_name;
    // Trimmed first, so a role of only spaces counts as missing and becomes "Member". Dashes and
    // underscores turn into spaces before upper_first runs, so "org-admin" is treated as "org
    // admin".
    std::string role(console::trim(account->role));
    for (char& c : role)
      if (c == '-' || c == '_') c = ' ';
    t.role = role.empty() ? "Member" : console::upper_first(role);
  }
  // Must come after the name is settled, because the initials are cut from whichever fallback won;
  // "Tarno user" gives "TU".
  t.initials = account_initials(t.display_name);
  return t;
}

// The rail and the title bar sit outside the suspense boundary, so only the page area shows the
// loading view while its content or access check is waiting.
Node product_workbench(Scope& cx, const ProductWorkbenchProps& p) {
  const auto& g = i18n::use_copy(cx, glossary::TABLE);
  const auto& shell = i18n::use_copy(cx, console::shell_copy::TABLE);
  // The chat title doubles as the default: a section that matches none of the tests below keeps
  // it.
  std::string title = owned(g[glossary::chat]);
  if (p.section == "gate")
    title = owned(g[glossary::gate]);
  else if (p.section == "skills")
    title = owned(g[glossary::skills]);
  else if (p.section == "passage")
    title = owned(g[glossary::passage]);
  else if (p.section == "stations")
    title = owned(g[glossary::stations]);
  else if (p.section == "activity")
    title = owned(g[glossary::activity]);
  // Gate and passage pages have no link of their own in the rail, so they highlight Activity.
  // Other section names pass through and must equal a link's key to highlight it.
  const std::string active = (p.section == "gate" || p.section == "passage") ? "activity" : p.section;
  // Switches on both explanations of the title: the hover text on the heading and the help button
  // beside it.
  const bool stations = p.section == "stations";

  return fragment({
      h("a")
          .cls("workbench-skip-link")
          .attr("href", "#main-content")
          .child(owned(shell[console_shell::skip_to_content])),
      h("section")
          .cls("product-workbench")
          .children({
              h("aside").cls("product-workbench-rail").child(WorkbenchNav(active, true)),
              h("div")
                  .cls("product-workbench-main")
                  .children({
                      h("header")
                          .cls("product-workbench-topbar")
                          .children({
                              h("span")
                                  .cls("product-workbench-topbar-title")
                                  .attr("title", stations ? std::optional(owned(
                                                                g[glossary::station_definition]))
                                                          : std::nullopt)
                                  .child(title),
                              stations ? component(station_help) : Node(),
                              h("nav")
                                  .attr("aria-label", owned(shell[console_shell::control]))
                                  .child(
                                      // The app has no docs page: the router hands the path to the
                                      // web console.
                                      console::app_link(cx, "/docs")
                                          .cls("btn-c")
                                          .child(owned(shell[console_shell::docs]))),
                          }),
                      suspense(workbench_loading_view(cx),
                               WorkbenchAccessBoundary(p.section, p.children)),
                  }),
          }),
  });
}

// The stylesheet is a sibling of the suspense boundary, not a child, so it is already requested
// while the busy placeholder is showing. workbench_nav_body is what suspends inside the boundary.
Node workbench_nav(Scope&, const WorkbenchNavProps& p) {
  return fragment({
      head_stylesheet(std::string(ui::WORKBENCH_CSS)),
      suspense(h("div").cls("workbench-nav workbench-nav-loading").attr("aria-busy", "true"),
               component(workbench_nav_body, p)),
  });
}

namespace {

// The two loads boiled down to plain values, so nav_ready has no request to wait for. The defaults
// hide every optional link.
struct NavReadyProps {
  WorkbenchNavProps nav;
  bool show_stations = false;
  bool show_skills = false;
  bool show_activity = false;
  std::size_t pending_gates = 0;
  bool operator==(const NavReadyProps&) const = default;
};

// The key selects the icon and is compared with active, so it has to be spelled as in
// destination_icon and in the section names. Nodes in extra follow the label. The href stays on
// the link, so a click with a modifier key is left to the browser while a plain one navigates
// inside the app.
Node nav_link(Scope& cx, std::string key, std::string href, std::string label,
              const std::string& active, std::vector<Node> extra = {}) {
  const bool on = key == active;
  std::vector<Node> inner{destination_icon(key), h("span").child(std::move(label))};
  for (auto& e : extra) inner.push_back(std::move(e));
  return h("a")
      .cls(on ? "workbench-destination active" : "workbench-destination")
      .attr("href", href)
      .attr("aria-current", on ? std::optional<std::string>("page") : std::nullopt)
      .on_click(console::navigate_on_plain_click(cx, href), prevent::unmodified_primary_click())
      .children(std::move(inner));
}

// The navigation once both loads have a result: only now do the palette's
// keyboard bridge and focus effect come into being.
Node nav_ready(Scope& cx, const NavReadyProps& p) {
  const auto& g = i18n::use_copy(cx, glossary::TABLE);
  const auto& chat = i18n::use_copy(cx, chat_copy::TABLE);
  const auto& shell = i18n::use_copy(cx, console::shell_copy::TABLE);
  const auto calls = use_session_calls(cx);
  auto* shell_data = use_context<ShellData>(cx);
  // Without a ShellData context the account is null, and account_texts then supplies its default
  // texts instead of the rail failing.
  const api::AccountView* account = shell_data ? loaded_account(shell_data->account.read()) : nullptr;
  const AccountTexts who = account_texts(account);

  // These two signals are the palette's whole shared state: the key and focus hooks, the button in
  // the brand row and the palette component all receive the same handles.
  auto open = use_signal(cx, false);
  auto query = use_signal(cx, std::string());
  use_command_keys(cx, open, query);
  use_command_focus(cx, open);

  const std::string& active = p.nav.active;
  const std::string palette_label = owned(shell[console_shell::command_palette]);

  // Chat is listed unconditionally; the rest depend on the show flags. The order of the pushes is
  // the order on screen.
  std::vector<Node> destinations{
      h("span").cls("workbench-section-label").child(owned(shell[console_shell::control])),
      nav_link(cx, "chat", "/chat/app", owned(g[glossary::chat]) + " & " + owned(g[glossary::task]),
               active)};
  // Written out rather than made by nav_link because it needs a title and an aria-label. A change
  // to the active state or click handling in nav_link has to be repeated here. The aria-label
  // replaces the visible text for screen readers, so it starts with that same text.
  if (p.show_stations) {
    // The Stations link also explains what a Station is.
    destinations.push_back(
        h("a")
            .cls(active == "stations" ? "workbench-destination active" : "workbench-destination")
            .attr("href", "/chat/app/stations")
            .attr("aria-current",
                  active == "stations" ? std::optional<std::string>("page") : std::nullopt)
            .attr("title", owned(g[glossary::station_definition]))
            .attr("aria-label",
                  owned(g[glossary::stations]) + ": " + owned(g[glossary::station_definition]))
            .on_click(console::navigate_on_plain_click(cx, "/chat/app/stations"),
                      prevent::unmodified_primary_click())
            .children(
                {destination_icon("stations"), h("span").child(owned(g[glossary::stations]))}));
  }
  if (p.show_skills)
    destinations.push_back(
        nav_link(cx, "skills", "/chat/app/skills", owned(g[glossary::skills]), active));
  if (p.show_activity) {
    // Stays empty when nothing is pending, so the link shows no badge rather than a "0".
    std::vector<Node> badge;
    if (p.pending_gates > 0)
      badge.push_back(h("span").cls("workbench-nav-badge").child(std::to_string(p.pending_gates)));
    destinations.push_back(nav_link(cx, "activity", "/chat/app/activity",
                                    owned(g[glossary::activity]), active, std::move(badge)));
  }

  std::vector<Node> body{
      h("div").cls("workbench-brand").children({
          h("a")
              .cls("workbench-brand-home")
              .attr("href", "/chat/app")
              .on_click(console::navigate_on_plain_click(cx, "/chat/app"),
                        prevent::unmodified_primary_click())
              .children({h("span").cls("workbench-brand-mark").attr("aria-hidden", "true")
                             .children({h("i"), h("i")}),
                         h("span").child("Tarno")}),
          h("span").cls("workbench-region").child("EU"),
          h("button")
              .cls("workbench-command-trigger")
              .attr("type", "button")
              .attr("aria-label", palette_label)
              .attr("title", palette_label)
              .on_click([open, query](const Event&) {
                // The query is cleared before the palette opens, so it does not start with the
                // text of the previous search.
                query.set(std::string());
                open.set(true);
              })
              .child("⌘K"),
      })};
  // show_account controls two separate places: this organisation link above the destinations and
  // the account block below them.
  if (p.nav.show_account) {
    body.push_back(
        h("a")
            .cls("workbench-org-context")
            .attr("href", "/console/organisations")
            .attr("title", owned(shell[console_shell::switch_organisation]))
            .on_click(console::navigate_on_plain_click(cx, "/console/organisations"),
                      prevent::unmodified_primary_click())
            .children({h("div").children({h("strong").child(who.org), h("span").child(who.role)}),
                       icon().child(round_path("M9 6l6 6-6 6", true, true))}));
  }
  body.push_back(h("nav").cls("workbench-destinations").attr("aria-label", "Tarno")
                     .children(std::move(destinations)));
  if (p.nav.show_account) {
    const std::string sign_out = owned(chat[chat_copy::sign_out]);
    body.push_back(h("div").cls("workbench-nav-spacer"));
    body.push_back(
        h("div")
            .cls("workbench-nav-account")
            .children({
                h("span")
                    .cls("workbench-account-avatar")
                    .attr("aria-hidden", "true")
                    .child(who.initials),
                h("div").children({h("strong").child(who.display_name),
                                   who.email.empty() ? Node() : Node(h("span").child(who.email))}),
                h("div")
                    .cls("workbench-nav-account-actions")
                    .children({
                        console::ConsoleLink("/console", "workbench-console-link",
                                             owned(chat[chat_copy::console])),
                        h("button")
                            .cls("workbench-signout")
                            .attr("type", "button")
                            .attr("aria-label", sign_out)
                            .attr("title", sign_out)
                            .on_click([sign = calls.sign_out](const Event&) {
                              // The sign-out callback may be empty, in which case the button does
                              // nothing; calling an empty std::function would throw.
                              if (sign) sign();
                            })
                            .child(icon("1.8").child(round_path(
                                "M9 21H5a2 2 0 01-2-2V5a2 2 0 012-2h4M16 17l5-5-5-5M21 12H9", true,
                                true))),
                    }),
            }));
  }
  // The palette gets the same show flags as the links above, so both work from one decision about
  // which surfaces are available.
  body.push_back(when(open(), component(workbench_command_palette,
                                        WorkbenchCommandPaletteProps{query, open, p.show_stations,
                                                                     p.show_skills, p.show_activity})));
  return h("div").cls("workbench-nav").children(std::move(body));
}

}  // namespace

// Suspends until both requests have a result, then reduces them to NavReadyProps. A load that
// finished without a value does not block the rail: missing flags count as an empty list and
// missing gates as zero pending.
Node workbench_nav_body(Scope& cx, const WorkbenchNavProps& p) {
  const auto calls = use_session_calls(cx);
  // Both requests go out together.
  auto flags = use_resource(cx, [calls] { return calls.chat_feature_flags(); });
  auto gates = use_resource(cx, [calls] { return calls.chat_assigned_gates(100); });
  // Tested only after both resources exist. An early return between the two would hold back the
  // second request until the first had finished.
  if (!flags.ready() || !gates.ready()) return suspend(cx);

  // A named empty list lets both arms of the conditional below be lvalues, so flag_list is a
  // reference and the loaded list is not copied.
  static const std::vector<api::FeatureFlagView> none;
  const auto& flag_list = *flags.get() ? **flags.get() : none;
  std::size_t pending = 0;
  if (*gates.get()) {
    // Counts gates whose JSON has a "status" that is exactly the string "pending". With statuses
    // "pending", "approved" and 3 the result is 1. The type is checked before get_ref, which
    // throws when the value is not a string.
    for (const auto& gate : **gates.get()) {
      const auto& tree = gate.gate.tree();
      if (!tree.is_object()) continue;
      auto status = tree.find("status");
      if (status != tree.end() && status->is_string() && status->get_ref<const std::string&>() == "pending")
        ++pending;
    }
  }
  return component(nav_ready,
                   NavReadyProps{p, availability::surface_available(flag_list, "stations"),
                                 availability::surface_available(flag_list, "skills"),
                                 availability::surface_available(flag_list, "activity"), pending});
}

// A "?" button that toggles the definition of a Station. The open state belongs to this component,
// so it is independent of the rest of the title bar.
Node station_help(Scope& cx) {
  const auto& g = i18n::use_copy(cx, glossary::TABLE);
  auto open = use_signal(cx, false);
  // Read once, so the expanded state, the description link and the tooltip agree. The button
  // refers to the tooltip's id only while open, because the element with that id exists only then.
  const bool is_open = open();
  return h("span")
      .cls("workbench-station-help")
      .children({
          h("button")
              .attr("type", "button")
              .attr("aria-label", owned(g[glossary::station_definition]))
              .attr("aria-expanded", is_open ? "true" : "false")
              .attr("aria-describedby",
                    is_open ? std::optional<std::string>("workbench-station-help-copy")
                            : std::nullopt)
              .attr("title", owned(g[glossary::station_definition]))
              .on_click([open](const Event&) { open.set(!open.peek()); })
              .on_keydown([open](const Event& e) {
                // Escape only ever closes, while a click toggles. The listener is on the button,
                // so the key works while the button has focus.
                if (e.key == "Escape") open.set(false);
              })
              .child("?"),
          when(is_open, h("span")
                            .id("workbench-station-help-copy")
                            .cls("workbench-station-help-copy")
                            .attr("role", "tooltip")
                            .child(owned(g[glossary::station_definition]))),
      });
}

}  // namespace tarno::ui::chat
