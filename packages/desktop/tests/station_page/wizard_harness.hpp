/*
 * Lets a test describe the wizard's inputs in a `WizardWorld`, mount `wizard_root` over it and
 * read the outcome from the same object. Each render copies the world's plain fields into the
 * wizard's props and hands its language signal and cells back, so `lang` and `cells` are empty
 * until the first render. The callbacks write to the world through a raw pointer, so it must
 * outlive the mounted app.
 */
#pragma once

// The setup wizard mounted over cells of its own, with the page's callbacks recorded: saving
// moves the step as the page does, choosing a folder adds the next scripted one.

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/station_page/page_seed.hpp"
#include "desktop/station_page/station_setup.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::station_page::testing {

using namespace tarno::reactive;

// The defaults describe a computer where nothing stands in the way: all rollout flags on and three
// healthy capabilities. A test changes only what it is about, before mounting.
struct WizardWorld {
  PageSeed seed = page_seed(station::LocalConfig::defaults());
  station::AdvancedRollout flags{true, true, true, true, true};
  bool rollout_failed = false;
  std::optional<LocalCapabilityHealth> health =
      LocalCapabilityHealth{{"ok", true, 0}, {"ok", true, 0}, {"ok", true, 0}};
  std::optional<LocalCapabilityStatus> model_status;
  std::vector<api::MemberView> members;
  bool busy = false;
  bool editing = false;
  std::deque<std::filesystem::path> folders;  // what the picker yields, in turn
  std::vector<std::string> calls;             // the callbacks called, in order
  std::optional<SetupCells> cells;
  std::optional<Signal<ui::i18n::Lang>> lang;
};

// Equality compares the pointer, not the world behind it, so props for the same world stay equal
// after its fields change.
struct WizardProps {
  WizardWorld* world;
  bool operator==(const WizardProps&) const = default;
};

inline Node wizard_root(Scope& cx, const WizardProps& p) {
  auto* w = p.world;
  w->lang = ui::i18n::provide_console_lang(cx);
  // The hook keeps the cells across renders, so the seed counts only when they are first made.
  const auto& cells = cx.hook<SetupCells>([&] { return make_cells(w->seed); });
  w->cells = cells;
  const auto record = [w](std::string name) { w->calls.push_back(std::move(name)); };
  return component(
      StationSetup,
      StationSetupProps{cells, w->members, w->flags, w->rollout_failed, w->health, w->model_status,
                        w->busy, Callback<>([w, cells, record] {
                          record("choose_folder");
                          // The call is already recorded, so an empty queue acts like a picker
                          // closed without a choice.
                          if (w->folders.empty()) return;
                          cells.chamber_roots.update(
                              [&](auto& roots) { roots.push_back(w->folders.front()); });
                          w->folders.pop_front();
                        }),
                        Callback<>([record] { record("confirm_origins"); }),
                        Callback<>([record] { record("refresh_health"); }),
                        Callback<>([record] { record("verify_local_model"); }),
                        Callback<bool>([record, cells](bool another) {
                          record(another ? "save_chamber(true)" : "save_chamber(false)");
                          // The chambers are saved before the step moves, so the next step finds
                          // them in place.
                          cells.saved_chambers.set(reviewed_chambers(cells));
                          cells.step.set(another ? SetupStep::Chamber : SetupStep::Sharing);
                        }),
                        Callback<core::ChamberId>(
                            [record](core::ChamberId id) { record("edit " + id.to_string()); }),
                        w->editing, Callback<>([record] { record("cancel_edit"); }),
                        Callback<>([record] { record("activate"); })});
}

inline const DomNode* button_named(TestApp& app, std::string_view name) {
  return app.dom().by_role("button", name);
}

// A missing button counts as not enabled, so a false result alone does not prove that the button
// is there.
inline bool enabled(const DomNode* node) {
  return node != nullptr && !node->has_attr("disabled");
}

}  // namespace tarno::desktop::station_page::testing
