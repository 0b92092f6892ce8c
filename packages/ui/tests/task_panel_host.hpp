/*
 * Mounts the Task panel in a small host component and gives tests the means to drive it and read
 * the result. PanelApp passes the host a pointer to its handles, and the host fills them with its
 * cells and signals while rendering, so they are usable once the constructor has mounted it. Tests
 * then write through change_setup or set, which settle the app afterwards, and read the DOM
 * through the finder methods. The cells belong to the host and not to the panel, so they outlive a
 * panel that is hidden and shown again. The free functions build lists and API records with just
 * enough filled in for the panel.
 */
#pragma once

// The composer's Task panel mounted on its own: a host component makes the
// composer's cells, hands them out, and renders the panel from a setup the
// test can change while it stays mounted.

#include <optional>
#include <string>
#include <vector>

#include "api/records/environment.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "ui/chat/composer/composer_state.hpp"
#include "ui/chat/composer/task_panel.hpp"

namespace tarno::ui::testing {

// What the composer would hand the panel besides its cells.
// A loaded list, one still loading, and one that failed.
template <class T>
chat::LoadedList<T> loaded(std::vector<T> items = {}) {
  // A list counts as answered once loading is false, so an empty answer differs from one still on
  // its way.
  chat::LoadedList<T> l;
  l.loading = false;
  l.items = std::move(items);
  return l;
}
template <class T>
chat::LoadedList<T> loading() {
  // Relies on a default-made list being in the loading state; loaded and failed both have to clear
  // that flag.
  return chat::LoadedList<T>{};
}
template <class T>
chat::LoadedList<T> failed(std::string error) {
  // Loading has to be cleared here as well, or the list would hold an error and still claim to be
  // loading. The items stay empty.
  chat::LoadedList<T> l;
  l.loading = false;
  l.error = std::move(error);
  return l;
}

struct PanelSetup {
  std::vector<api::EligibleEnvironmentView> environments{};
  std::vector<api::ChatDocView> knowledge{};
  std::vector<api::FeatureFlagView> flags{};
  bool scheduling_available = true;
  bool reliability_available = false;
  bool is_admin = false;
  bool task_locked = false;
  chat::LoadedList<api::SelectableSkillView> skills = loaded<api::SelectableSkillView>();
  chat::LoadedList<api::ReliabilityRecommendationView> recommendations =
      loaded<api::ReliabilityRecommendationView>();
  std::string selected_model{};  // the first value only
  i18n::Lang lang = i18n::Lang::En;
  std::int64_t now_ms = 1'800'000'000'000;
  bool show_panel = true;
  bool operator==(const PanelSetup&) const = default;
};

// The optionals are empty until the host has rendered once; reading them before the mount is
// undefined.
struct PanelHandles {
  std::optional<chat::ComposerCells> cells;
  std::optional<reactive::Signal<PanelSetup>> setup;
  std::optional<reactive::Signal<std::string>> selected_model;
};

// The pointer is borrowed: the handles must live as long as the mounted host. Equality compares
// the address, not what the handles hold.
struct PanelHostProps {
  PanelHandles* handles;
  PanelSetup initial;
  bool operator==(const PanelHostProps&) const = default;
};

inline reactive::Node panel_host(reactive::Scope& cx, const PanelHostProps& p) {
  using reactive::use_signal;
  auto cells = chat::use_composer_cells(cx);
  // The initial setup only seeds this signal. Later changes go through the setup handle, not
  // through the props.
  auto setup = use_signal(cx, p.initial);
  auto turns = use_signal(cx, chat::realtime::TurnList{});
  auto busy = use_signal(cx, false);
  auto task_busy = use_signal(cx, false);
  auto has_passage = use_signal(cx, false);
  auto passage_id = use_signal(cx, std::optional<std::string>{});
  // The model has a signal of its own, seeded once. Editing selected_model in the setup afterwards
  // doesn't reach the panel; use the selected_model handle.
  auto model = use_signal(cx, p.initial.selected_model);
  p.handles->cells = cells;
  p.handles->setup = setup;
  p.handles->selected_model = model;

  const auto& s = setup();
  chat::ComposerView view;
  view.props.conversation_id = "conversation-1";
  view.props.turns = turns;
  view.props.busy = busy;
  view.props.task_busy = task_busy;
  view.props.environments = s.environments;
  view.props.knowledge = s.knowledge;
  view.props.has_passage = has_passage;
  view.props.passage_id = passage_id;
  view.props.selected_model = model;
  view.cells = cells;
  view.lang = s.lang;
  view.now_ms = s.now_ms;
  view.flags_loaded = true;
  view.flags = s.flags;
  view.tasks_available = true;
  view.scheduling_available = s.scheduling_available;
  view.reliability_available = s.reliability_available;
  view.is_admin = s.is_admin;
  view.skills = s.skills;
  view.recommendations = s.recommendations;
  view.task_locked = s.task_locked;
  // Hiding drops the panel but leaves the host mounted, so the cells made above keep their values.
  return reactive::when(s.show_panel, chat::TaskPanel(std::move(view)));
}

inline api::EligibleEnvironmentView environment(std::string station, std::string chamber,
                                                bool attested = false) {
  api::EligibleEnvironmentView e;
  e.station.id = station;
  e.station.name = "Station " + station;
  e.chamber.id = chamber;
  e.chamber.station_id = station;
  e.chamber.name = "Chamber " + chamber;
  // The binding is what marks a Station as attested for scheduling. Without it, choosing a later
  // start on this Station shows the missing policy message.
  if (attested)
    e.station.active_availability =
        api::ActiveAvailabilityBindingView{station, 3, "policy-hash", "2026-01-01T00:00:00Z"};
  return e;
}

// A Skill version compatible exactly with the given environment keys.
inline api::SelectableSkillView skill(std::string id, std::vector<std::string> compatible,
                                      std::string version = {}) {
  api::SelectableSkillView s;
  s.skill_id = id;
  // Without a version the id supplies one: skill "k1" gets version "k1-v1".
  s.version_id = version.empty() ? id + "-v1" : version;
  s.name = "Skill " + id;
  s.semantic_version = "1.2.0";
  s.content_hash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  s.data_flow_mode = "local_only";
  s.risk = "medium";
  // Each key must have the form that api::environment_key gives, such as "station:s1:chamber:c1".
  // An empty list makes a Skill that fits nowhere.
  for (auto& key : compatible) {
    api::SkillEnvironmentCompatibilityView e;
    e.environment_id = std::move(key);
    e.compatible = true;
    s.environments.push_back(std::move(e));
  }
  return s;
}

inline api::ChatDocView document(std::string id, std::string name) {
  api::ChatDocView d;
  d.id = std::move(id);
  d.name = std::move(name);
  return d;
}

// Mounts the panel and keeps the handles.
struct PanelApp {
  PanelHandles handles;
  // Mutable so that the const finders below can still query the app. It is declared after the
  // handles and so destroyed before them, which keeps the host's pointer valid to the end.
  mutable reactive::TestApp app;
  explicit PanelApp(PanelSetup setup = {}) {
    // The host keeps the address of this object's handles, so a PanelApp has to stay where it was
    // built.
    app.mount(reactive::component(panel_host, PanelHostProps{&handles, std::move(setup)}));
  }
  const chat::ComposerCells& cells() const { return *handles.cells; }
  void change_setup(const std::function<void(PanelSetup&)>& edit) {
    // Edits a copy and sets it whole, so several fields change in one update. Settling lets the
    // panel catch up before the test reads it.
    auto next = handles.setup->peek();
    edit(next);
    handles.setup->set(std::move(next));
    app.settle();
  }
  void set(const auto& signal, auto value) {
    signal.set(std::move(value));
    app.settle();
  }
  const reactive::DomNode* panel() const {
    const auto all = reactive::find_all_by_class(app.dom().body(), "chat-task-context");
    return all.empty() ? nullptr : all.front();
  }
  // The trimmed text of the paragraphs with class "chat-task-inline-error".
  std::vector<std::string> inline_errors() const {
    std::vector<std::string> out;
    for (const auto* n : reactive::find_all_by_class(app.dom().body(), "chat-task-inline-error"))
      out.push_back(n->text_content());
    return out;
  }
  const reactive::DomNode* named(std::string_view name) const {
    // Gives the first match. The timing radios share one name, so radio() is the way to reach the
    // second.
    const auto all = reactive::find_all(app.dom().body(), [&](const reactive::DomNode& n) {
      return n.attr("name") == std::string(name);
    });
    return all.empty() ? nullptr : all.front();
  }
  // The timing radios: 0 "Start after review", 1 "Schedule for later".
  const reactive::DomNode* radio(std::size_t i) const {
    const auto all = reactive::find_all(app.dom().body(), [](const reactive::DomNode& n) {
      return n.attr("name") == std::string("task_timing");
    });
    return i < all.size() ? all[i] : nullptr;
  }
  // Opens a search select by its accessible name and picks the option.
  void pick(std::string_view select, std::string_view option) {
    // The list has to be opened before its option can be looked up, and the option is picked by
    // pressing the mouse button, not by a click.
    app.click(app.by_role("combobox", select));
    app.mousedown(app.by_role("option", option));
  }
};

}  // namespace tarno::ui::testing
