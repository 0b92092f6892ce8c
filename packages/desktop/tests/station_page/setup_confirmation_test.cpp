// The last check of the reviewed setup before activation: the first failing check's message
// and step, as a table; what a passing setup sends; the list rules of the Chamber operations.

#include "desktop/station_page/setup_confirmation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "desktop/station_page/page_seed.hpp"

namespace tarno::desktop::station_page {
namespace setup_confirmation_test {

using station::LocalSharingMode;
using enum SetupStep;

// Exercises confirm_setup, which reads the form's cells together with a ConfirmContext and returns
// either the reviewed setup or an error that carries a message and the SetupStep to show. The
// tests of it start from a Form that passes and change just what they are about. They cover which
// check fails first, and how the form's Chamber is merged by id into the saved list. The last test
// covers the helpers that work on a plain list of Chambers.
const std::string kDigest(64, 'b');
// Form::local_model() sets no endpoint cell, so this endpoint has to equal the one page_seed gives
// by default. If they differed, the form would no longer match its pinned model, and the passing
// test that uses local_model() would fail.
const LocalModelConfig kModel{"http://127.0.0.1:11434/", "llama3", kDigest, 8192, 1024};
const LocalCapabilityStatus kReady{"ok", true, 0};
const LocalCapabilityStatus kNotReady{"missing", false, 1};

// Used alone when no people are selected, and followed by a space and kHostShell when the form's
// own active Chamber combines sharing with host shell.
const std::string kSharingSelected =
    "Choose exact active members. They receive Use access only, and sensitive actions still "
    "stop at your Gate.";
const std::string kHostShell =
    "High risk. Host shell is unconfined: commands start in the Chamber but may reach other "
    "files or the network. It is private-only; sandboxing is required before sharing.";
const std::string kNeedsFix = "Needs a local permission or installation fix";
const std::string kVerifyModel =
    "Verify the endpoint, model ID, digest, and token limits before continuing.";

// Builds a Chamber with a fresh id and a folder derived from its name, so differently named
// Chambers get different folders. The folder line reads chamber.name because the name parameter
// has already been moved from.
ReviewedChamber saved(std::string name, std::vector<std::string> capabilities,
                      bool paused = false) {
  ReviewedChamber chamber;
  chamber.id = core::ChamberId::new_v4();
  chamber.name = std::move(name);
  chamber.workspace_roots = {"/saved/" + chamber.name};
  chamber.capabilities = std::move(capabilities);
  chamber.paused = paused;
  return chamber;
}

// A setup that passes: one Chamber that reads "/w", private, while the app is open.
struct Form {
  SetupCells cells = make_cells(page_seed(station::LocalConfig::defaults()));
  // Each flag is on and each health entry is ready, so a row can turn off one thing and know that
  // it alone caused the failure.
  ConfirmContext context{Lang::En, station::AdvancedRollout{true, true, true, true, true},
                         LocalCapabilityHealth{kReady, kReady, kReady}, true};
  // The padding around the names matters: a later test expects "Studio" and "Work" back, which
  // shows that confirm_setup trims them.
  Form() {
    cells.station_name.set("  Studio ");
    cells.chamber_name.set(" Work ");
    cells.chamber_roots.set({"/w"});
    cells.cap_read.set(true);
  }
  // Fills the model cells so that they parse to exactly kModel, the token limits going in as text,
  // and pins the same model. Rows then break one part of that agreement.
  void local_model() {
    cells.cap_local_model.set(true);
    cells.local_model_id.set(kModel.model_id);
    cells.local_model_digest.set(kModel.model_digest);
    cells.local_model_context.set("8192");
    cells.local_model_output.set("1024");
    cells.pinned_local_model.set(kModel);
  }
};

TEST(SetupConfirmation, TheFirstFailingCheckNamesItsStep) {
  struct Case {
    std::string_view what;
    std::function<void(Form&)> change;
    std::string message;
    SetupStep step;
  };
  const auto& c = station_copy::CHAMBER_MANAGEMENT_EN;
  const auto& s = station_copy::EN;
  const Case cases[] = {
      {"a blank name wins over every later fault",
       [](Form& f) {
         // Name, folder, capability and start time are all broken here, yet just the name is
         // reported, so its check runs before the others. Spaces alone count as no name.
         f.cells.station_name.set("   ");
         f.cells.chamber_roots.set({});
         f.cells.cap_read.set(false);
         f.cells.schedule_enabled.set(true);
         f.cells.schedule_start.set("99:00");
       },
       "Name this Station before continuing.", Name},
      {"no folder", [](Form& f) { f.cells.chamber_roots.set({}); },
       "Choose at least one Chamber folder.", Chamber},
      {"a blank Chamber name", [](Form& f) { f.cells.chamber_name.set(" \t"); },
       std::string(c.chamber_name_hint), Chamber},
      {"no capability", [](Form& f) { f.cells.cap_read.set(false); },
       "Choose at least one capability.", Capabilities},
      {"both shells",
       [](Form& f) {
         // Reading stays selected, so this is not the "no capability" failure: the two shells
         // exclude each other.
         f.cells.cap_host_shell.set(true);
         f.cells.cap_sandbox_shell.set(true);
       },
       std::string(s.sandboxed_shell_detail), Capabilities},
      {"an active host shell shared",
       [](Form& f) {
         // The fault is reported at Sharing, not at Capabilities, and the message has two parts.
         // In the last row the shell belongs to another saved Chamber, and the host shell text
         // comes alone.
         f.cells.cap_host_shell.set(true);
         f.cells.sharing_mode.set(LocalSharingMode::Organisation);
       },
       kSharingSelected + " " + kHostShell, Sharing},
      {"window tools without application ids",
       [](Form& f) {
         f.cells.cap_observe.set(true);
         // Has spaces and no dot, so it yields no valid application id.
         f.cells.application_scope_text.set("not an id");
       },
       std::string(c.chamber_app_ids_hint), Capabilities},
      {"selected people, none chosen",
       [](Form& f) { f.cells.sharing_mode.set(LocalSharingMode::SelectedPeople); },
       kSharingSelected, Sharing},
      {"browser without its flag",
       [](Form& f) {
         f.cells.cap_browser.set(true);
         f.context.flags.browser_control = false;
       },
       kNeedsFix, Capabilities},
      {"browser while the health is absent",
       [](Form& f) {
         f.cells.cap_browser.set(true);
         // Absent health counts as not ready; it does not let the capability through.
         f.context.health.reset();
       },
       kNeedsFix, Capabilities},
      {"observation not ready",
       [](Form& f) {
         f.cells.cap_observe.set(true);
         // A valid id is needed here, or the missing application ids would be reported instead of
         // the health.
         f.cells.application_scope_text.set("org.example.editor");
         f.context.health->window_observation = kNotReady;
       },
       kNeedsFix, Capabilities},
      {"control without the computer flag",
       [](Form& f) {
         f.cells.cap_control.set(true);
         f.cells.application_scope_text.set("org.example.editor");
         f.context.flags.computer_control = false;
       },
       kNeedsFix, Capabilities},
      {"the pinned model's digest edited afterwards",
       [](Form& f) {
         f.local_model();
         // Still a well-formed digest of 64 digits. It fails because it no longer equals the one
         // in pinned_local_model.
         f.cells.local_model_digest.set(std::string(64, 'c'));
       },
       kVerifyModel, Capabilities},
      {"the local model not ready",
       [](Form& f) {
         f.local_model();
         f.context.local_model_ready = false;
       },
       kVerifyModel, Capabilities},
      {"the local model without the data capsule flag",
       [](Form& f) {
         f.local_model();
         f.context.flags.local_data_capsule = false;
       },
       kVerifyModel, Capabilities},
      {"a model never pinned",
       [](Form& f) {
         f.local_model();
         // The text cells describe a complete model, but without a pin that is not enough.
         f.cells.pinned_local_model.set(std::nullopt);
       },
       kVerifyModel, Capabilities},
      {"protected data without the data capsule flag",
       [](Form& f) {
         f.cells.data_egress.set(core::DataEgressMode::Protected);
         // The same flag blocks the local model above, where it is reported at Capabilities. With
         // no local model selected, the failure surfaces at DataHandling.
         f.context.flags.local_data_capsule = false;
       },
       "Not enabled for this account", DataHandling},
      {"local-first data without the data capsule flag",
       [](Form& f) {
         f.cells.data_egress.set(core::DataEgressMode::LocalFirst);
         f.context.flags.local_data_capsule = false;
       },
       "Not enabled for this account", DataHandling},
      {"an invalid schedule",
       [](Form& f) {
         f.cells.schedule_enabled.set(true);
         // Days and times keep the seed's Monday to Friday, 09:00 to 17:00, so the unknown zone is
         // the one fault.
         f.cells.schedule_timezone.set("Nowhere/Atlantis");
       },
       "", Availability},
      {"another saved Chamber that is active with host shell, shared",
       [](Form& f) {
         // The form's Chamber merely reads. The saved one has another id, so it stays a separate
         // entry, and its active host shell blocks sharing for the whole setup.
         f.cells.saved_chambers.set({saved("Shell", {"process.exec_host"})});
         f.cells.sharing_mode.set(LocalSharingMode::Organisation);
       },
       kHostShell, Sharing},
  };
  for (const auto& test : cases) {
    Form form;
    test.change(form);
    const auto result = confirm_setup(form.cells, form.context);
    ASSERT_FALSE(result) << test.what;
    EXPECT_EQ(result.error().step, test.step) << test.what;
    // The expected text comes from availability_from_form, run on the same cells, so the message
    // in the table row stays empty and is not compared.
    if (test.step == Availability) {
      const auto& f = form.cells;
      EXPECT_EQ(result.error().message,
                availability_from_form(Lang::En, true, f.schedule_timezone.peek(),
                                       f.schedule_days.peek(), f.schedule_start.peek(),
                                       f.schedule_end.peek())
                    .error());
    } else {
      EXPECT_EQ(result.error().message, test.message) << test.what;
    }
  }
}

TEST(SetupConfirmation, MessagesFollowTheLanguage) {
  Form form;
  form.context.lang = Lang::De;
  form.cells.chamber_roots.set({});
  const auto result = confirm_setup(form.cells, form.context);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, station_copy::DE.folder_required);
}

TEST(SetupConfirmation, APausedChamberWithHostShellMayBeShared) {
  Form form;
  form.cells.cap_host_shell.set(true);
  // Pausing makes the difference: with an active Chamber, host shell and Organisation sharing are
  // refused, as the table above shows.
  form.cells.chamber_paused.set(true);
  form.cells.sharing_mode.set(LocalSharingMode::Organisation);
  // The form's id is not in this list, so its Chamber is appended after Docs and lands at index 1.
  form.cells.saved_chambers.set({saved("Docs", {"filesystem.read"})});
  const auto result = confirm_setup(form.cells, form.context);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->chambers.size(), 2u);
  EXPECT_TRUE(result->chambers[1].paused);
}

TEST(SetupConfirmation, AnEditedChamberKeepsItsPlaceAndANewOneIsAppended) {
  Form form;
  const auto first = saved("First", {"filesystem.read"});
  const auto second = saved("Second", {"filesystem.read"});
  form.cells.saved_chambers.set({first, second});
  // Taking over a saved id turns the form into an edit of that entry. The result replaces index 0
  // and leaves second untouched.
  form.cells.chamber_id.set(first.id);
  form.cells.cap_write.set(true);
  form.local_model();
  auto edited = confirm_setup(form.cells, form.context);
  ASSERT_TRUE(edited) << edited.error().message;
  EXPECT_EQ(edited->name, "Studio");
  ASSERT_EQ(edited->chambers.size(), 2u);
  EXPECT_EQ(edited->chambers[0].id, first.id);
  EXPECT_EQ(edited->chambers[0].name, "Work");
  EXPECT_EQ(edited->chambers[0].workspace_roots, std::vector<std::filesystem::path>{"/w"});
  EXPECT_EQ(edited->chambers[0].capabilities,
            (std::vector<std::string>{"filesystem.read", "filesystem.write", "model.local"}));
  EXPECT_EQ(edited->chambers[0].local_model, kModel);
  EXPECT_EQ(edited->chambers[1], second);
  EXPECT_EQ(edited->availability, LocalAvailability{LocalAvailability::AppOpen{}});

  // A new id on the same cells makes this an addition. The earlier call returned its own list, so
  // index 0 is the unedited first again, and the new Chamber comes third.
  form.cells.chamber_id.set(core::ChamberId::new_v4());
  form.cells.cap_local_model.set(false);
  auto added = confirm_setup(form.cells, form.context);
  ASSERT_TRUE(added);
  ASSERT_EQ(added->chambers.size(), 3u);
  EXPECT_EQ(added->chambers[0], first);
  EXPECT_EQ(added->chambers[2].id, form.cells.chamber_id.peek());
  // The model cells and the pin are still filled; switching the capability off is enough to drop
  // the model from the result.
  EXPECT_FALSE(added->chambers[2].local_model);
  // The form's list itself is left for the page to replace.
  EXPECT_EQ(form.cells.saved_chambers.peek().size(), 2u);
}

TEST(SetupConfirmation, ChamberListRules) {
  const auto active = saved("Active", {"filesystem.read"});
  const auto paused = saved("Paused", {"filesystem.read"}, true);
  const std::vector<ReviewedChamber> both{active, paused};
  EXPECT_TRUE(has_active_chamber(both));
  EXPECT_FALSE(has_active_chamber({paused}));
  EXPECT_FALSE(has_active_chamber({}));

  const auto toggled = with_pause_toggled(both, active.id);
  ASSERT_TRUE(toggled);
  // Now both Chambers are paused. The helper does not keep one active; has_active_chamber answers
  // that question separately.
  EXPECT_TRUE((*toggled)[0].paused);
  EXPECT_EQ((*toggled)[1], paused);
  // An unknown id gives an empty result here, whereas without_chamber below returns the list
  // unchanged.
  EXPECT_FALSE(with_pause_toggled(both, core::ChamberId::new_v4()));

  EXPECT_EQ(without_chamber(both, paused.id), std::vector<ReviewedChamber>{active});
  EXPECT_EQ(without_chamber(both, core::ChamberId::new_v4()), both);
}

}  // namespace setup_confirmation_test
}  // namespace tarno::desktop::station_page
