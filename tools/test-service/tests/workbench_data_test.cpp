// The demo data behind the workbench: the organisations' feature flags, read with the
// workbench's own availability rule, and the Gates assigned to the signed-in member.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "client.hpp"
#include "json/value_tree.hpp"
#include "temp_folder.hpp"
#include "test_service/seed_passages.hpp"
#include "test_service/service.hpp"
#include "test_service/state_file.hpp"
#include "ui/chat/availability.hpp"

namespace tarno::test_service {
namespace {

using testing::Client;
using testing::sign_in;
using testing::started;
using testing::TempFolder;

// A Gate with no status gives an empty string, so it fails a comparison with "pending" instead of
// throwing. Being a plain function, it also serves as the projection for std::ranges::count.
std::string status_of(const api::GateView& gate) {
  return gate.gate.tree().value("status", "");
}

// Accepts lowercase digits only, at exactly the given length: "0aF1" fails for the capital F, and
// an empty string fails for any length above zero.
bool is_hex(const std::string& text, std::size_t length) {
  return text.size() == length && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

TEST(WorkbenchData, DemoOrganisationOpensEveryWorkbenchPageAndThePilotOneNone) {
  auto service = started();
  Client client(service->origin());
  struct Row {
    const char* email;
    const char* surface;
    bool usable;
  };
  for (const Row& row : {
           Row{kDemoEmail, "stations", true},
           Row{kDemoEmail, "skills", true},
           Row{kDemoEmail, "activity", true},
           Row{kDemoEmail, "passage", true},
           Row{kDemoEmail, "gate", true},
           Row{kLockedEmail, "stations", false},
           Row{kLockedEmail, "skills", false},
           Row{kLockedEmail, "activity", false},
           Row{kLockedEmail, "gate", false},
       }) {
    // Each row signs in afresh, so the flags come back for that row's own member.
    const auto token = sign_in(client, row.email, service->demo_password());
    const auto flags = client(api::chat_feature_flags, token);
    ASSERT_TRUE(flags) << row.email;
    EXPECT_EQ(ui::chat::availability::surface_available(*flags, row.surface), row.usable)
        << row.email << " " << row.surface;
  }
}

TEST(WorkbenchData, DemoStationControlsStayOffAndEveryRequiredKeyIsAFlag) {
  auto service = started();
  Client client(service->origin());
  const auto flags =
      client(api::chat_feature_flags, sign_in(client, kDemoEmail, service->demo_password()));
  ASSERT_TRUE(flags);
  for (const char* key : {"browser_control", "computer_control", "local_model_provider",
                          "local_data_capsule", "station_availability_schedules"})
    EXPECT_FALSE(ui::chat::availability::feature_usable(*flags, key)) << key;
  // Every required key must itself be the key of a flag in the same list; a misspelt or removed
  // one makes find return end() and is reported with the flag that names it.
  for (const auto& flag : *flags)
    for (const auto& required : flag.required_keys)
      EXPECT_NE(std::ranges::find(*flags, required, &api::FeatureFlagView::key), flags->end())
          << flag.key << " requires " << required;
}

TEST(WorkbenchData, AssignedGatesAreTheMembersOwnNewestFirstUpToTheLimit) {
  auto service = started();
  Client client(service->origin());
  const auto demo = sign_in(client, kDemoEmail, service->demo_password());
  const auto gates = client(api::chat_assigned_gates, demo, std::uint64_t{100});
  ASSERT_TRUE(gates) << gates.error().display_text();
  // The two still pending; the one already allowed no longer waits for the member.
  ASSERT_EQ(gates->size(), 2u);
  // The projection turns each Gate into its status before comparing. With the size already fixed
  // at 2, a count of 2 means no other status is present.
  EXPECT_EQ(std::ranges::count(*gates, std::string("pending"), status_of), 2);
  // What the badge, the Gate cards and the desktop alerts read from an open Gate.
  for (const auto& gate : *gates) {
    const auto& g = gate.gate.tree();
    // A missing key yields "" here, so it shows up as a length of 0 rather than as an exception.
    EXPECT_EQ(g.value("id", "").size(), 36u);
    EXPECT_EQ(g.value(nlohmann::json::json_pointer("/binding/passage_id"), "").size(), 36u);
    EXPECT_TRUE(is_hex(g.value(nlohmann::json::json_pointer("/binding/action_hash"), ""), 64));
    // at() throws on a missing key, unlike value() above, so the field has to be present and not
    // merely well formed.
    EXPECT_TRUE(g.at("expires_at_ms").is_number_integer());
    EXPECT_EQ(g.at("allowed_scopes"), nlohmann::json::array({"once", "passage"}));
  }
  EXPECT_EQ(
      gates->front().gate.tree().value(nlohmann::json::json_pointer("/binding/capability"), ""),
      "shell.exec");  // the newest

  // Comparing with the front of the longer list shows that the limit keeps the newest Gate and
  // drops the older one.
  const auto first = client(api::chat_assigned_gates, demo, std::uint64_t{1});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->front(), gates->front());

  // A member with nothing assigned gets a successful, empty list, whereas the unknown token below
  // gets an error.
  const auto locked = sign_in(client, kLockedEmail, service->demo_password());
  const auto none = client(api::chat_assigned_gates, locked, std::uint64_t{100});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  const auto anonymous =
      client(api::chat_assigned_gates, std::string("tok-nobody"), std::uint64_t{5});
  ASSERT_FALSE(anonymous);
  EXPECT_EQ(anonymous.error().code, 401);
}

TEST(WorkbenchData, AnOlderStateFileGainsTheWorkbenchDataOnce) {
  TempFolder folder;
  const auto file = folder.path() / "state.json";
  // The shape an older seed wrote: the flags of all, off, beside the organisations; no Gates,
  // no pilot organisation; the members' addresses at "@localhost".
  auto [password, old] = testing::written_state(file);
  old.erase("gates");
  old.erase("seed_version");
  old.erase("task_passages");
  old["feature_flags"] = nlohmann::json::array({{{"key", "passages"}, {"enabled", false}}});
  auto& orgs = old["organisations"];
  // Relies on the pilot organisation being second; the size check at the end expects it to be
  // back.
  orgs.erase(orgs.begin() + 1);
  orgs[0].erase("feature_flags");
  auto& members = old["members"];
  // This lookup has to come before the addresses are rewritten below, or kLockedEmail would no
  // longer match. erase() needs a real element, so the member must be in the list.
  members.erase(std::ranges::find(members, kLockedEmail,
                                  [](const nlohmann::json& m) { return m.value("email", ""); }));
  for (auto& m : members) {
    const std::string address = m["email"];
    m["email"] = address.substr(0, address.find('@')) + "@localhost";
  }
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a service opens it.
  std::ofstream(file, std::ios::trunc) << old.dump(2);

  // The first pass starts from the old shape, the second from whatever the first left in the file.
  // Identical expectations in both catch data added twice, such as four Gates instead of two.
  for (int start = 0; start < 2; ++start) {
    auto service = started({.state_file = file});
    Client client(service->origin());
    // The password comes from the state written at the beginning, so the members' credentials have
    // to survive the update.
    const auto demo = sign_in(client, kDemoEmail, password);
    EXPECT_TRUE(client(api::console_login, std::string(kDemoMfaEmail), password));
    const auto flags = client(api::chat_feature_flags, demo);
    ASSERT_TRUE(flags);
    EXPECT_TRUE(ui::chat::availability::surface_available(*flags, "activity"));
    EXPECT_EQ(client(api::chat_assigned_gates, demo, std::uint64_t{100})->size(), 2u);
    const auto passages = client(api::chat_list_passages, demo, std::uint64_t{100});
    ASSERT_TRUE(passages);
    // Exactly one: 0 would mean the passage was not restored, 2 that the second start added it
    // again.
    EXPECT_EQ(std::ranges::count(*passages, std::string(kSealedPassageId), &api::PassageView::id), 1);
    EXPECT_EQ(client(api::chat_list_passage_handoffs, demo, std::string(kSealedPassageId))->size(), 1u);
    // This member was erased from the file, so signing in depends on the start having put it back
    // under the same password.
    const auto locked = sign_in(client, kLockedEmail, password);
    EXPECT_FALSE(ui::chat::availability::surface_available(*client(api::chat_feature_flags, locked),
                                                           "activity"));
  }
  const auto stored = load_state(file);
  // Both the load result and the state inside it are tested, because the lines below dereference
  // the two in turn.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->seed_version, kSeedVersion);
  EXPECT_EQ((*stored)->organisations.size(), 2u);
}

}  // namespace
}  // namespace tarno::test_service
