/*
 * Puts a managed configuration through two checks: rewriting the text of a control origin into one
 * fixed form, and validating a whole configuration against the Station's id. A table of texts
 * drives the first. The second starts from a configuration that passes, changes it one case at a
 * time and compares the kind of error. The checks meet at the stored origin, which validation
 * accepts only in the form the first check produces.
 */
#include <gtest/gtest.h>

#include "station/managed_service/managed_config.hpp"
#include "temp_folder.hpp"

namespace tarno::station::managed_service {
namespace {

namespace fs = std::filesystem;
using Kind = ManagedServiceErrorKind;

struct OriginCase {
  const char* text;
  const char* normalised;  // nullptr: refused
};

class ControlOrigins : public ::testing::TestWithParam<OriginCase> {};

TEST_P(ControlOrigins, NormaliseOrRefuse) {
  const auto& c = GetParam();
  const auto origin = normalize_control_origin(c.text);
  // A case with a null expectation takes the other branch, where any value at all is a failure, so
  // the table can mix accepted and refused texts.
  if (c.normalised) {
    ASSERT_TRUE(origin) << c.text;
    EXPECT_EQ(*origin, c.normalised);
  } else {
    // The message dereferences the result only when the assertion fails, which is when it holds a
    // value to print.
    ASSERT_FALSE(origin) << *origin;
    EXPECT_EQ(origin.error().text(), "managed-service control origin is invalid");
  }
}

// The accepted rows show what is rewritten: scheme and host are lowercased, the default port 443
// is dropped while 8443 stays, a lone final slash goes, and a leading space is trimmed. Plain ws
// passes for the numeric loopback addresses but not for the name localhost. A bare "?" or "#" is
// refused even with nothing after it.
INSTANTIATE_TEST_SUITE_P(
    Texts, ControlOrigins,
    ::testing::Values(OriginCase{"wss://gateway.example", "wss://gateway.example"},
                      OriginCase{"wss://gateway.example/", "wss://gateway.example"},
                      OriginCase{"WSS://Gateway.EXAMPLE:443", "wss://gateway.example"},
                      OriginCase{"wss://gateway.example:8443", "wss://gateway.example:8443"},
                      OriginCase{"ws://127.0.0.1:8080", "ws://127.0.0.1:8080"},
                      OriginCase{"ws://[::1]:8080/", "ws://[::1]:8080"},
                      OriginCase{"ws://gateway.example", nullptr},
                      OriginCase{"ws://localhost:8080", nullptr},
                      OriginCase{"https://gateway.example", nullptr},
                      OriginCase{"wss://user@gateway.example", nullptr},
                      OriginCase{"wss://user:pw@gateway.example", nullptr},
                      OriginCase{"wss://gateway.example/path", nullptr},
                      OriginCase{"wss://gateway.example?", nullptr},
                      OriginCase{"wss://gateway.example#", nullptr},
                      OriginCase{"wss://", nullptr},
                      OriginCase{" wss://gateway.example", "wss://gateway.example"},
                      OriginCase{"not a url", nullptr}));

class ManagedConfig : public ::testing::Test {
 protected:
  // The folders are created before the configuration names them, and the result passes validation
  // unchanged. Each later refusal can therefore be put down to the one change a test makes.
  void SetUp() override {
    fs::create_directories(dir_ / "work");
    fs::create_directories(dir_ / "docs");
    station_ = core::StationId::new_v4();
    config_.version = 8;
    config_.enabled = true;
    config_.activation_reviewed = true;
    config_.runner_id = station_.to_string();
    // The surrounding spaces are deliberate: the binding must return this text untrimmed, while an
    // owner made only of spaces is refused.
    config_.owner_user_id = " owner ";
    config_.config_revision = 3;
    // Out of order and with a repeat, so acceptance also shows that neither is an error.
    config_.capabilities = {"filesystem.write", "filesystem.read", "filesystem.read"};
    config_.availability.value = LocalAvailability::ManagedService{};
    config_.control_origin = "wss://gateway.example";
    config_.chambers = {
        LocalChamber{.id = core::ChamberId::new_v4(),
                     .name = "Work",
                     .workspace_roots = {(dir_ / "work").string()},
                     .capabilities = {"filesystem.read", "filesystem.write"}},
        LocalChamber{.id = core::ChamberId::new_v4(),
                     .name = "Docs",
                     .paused = true,
                     .workspace_roots = {(dir_ / "docs").string()},
                     .capabilities = {"process.exec_host"}},
    };
  }
  // Turns the outcome into one comparable value: no kind means accepted. The error is read only
  // after a refusal, since a successful result has none.
  std::optional<Kind> kind() {
    auto result = validate_managed_config(config_, station_);
    return result ? std::nullopt : std::optional(result.error().kind);
  }

  chat_runner::testing::TempFolder dir_;
  core::StationId station_;
  LocalConfig config_;
};

TEST_F(ManagedConfig, AcceptsAReviewedManagedConfiguration) {
  const auto binding = validate_managed_config(config_, station_);
  ASSERT_TRUE(binding) << binding.error().text();
  EXPECT_EQ(binding->owner_text, " owner ");
  EXPECT_EQ(binding->origin_hash, core::ContentHash::digest("wss://gateway.example"));
  // The hash covers the configuration exactly as passed in, duplicate capabilities and spaced
  // owner included.
  EXPECT_EQ(binding->config_hash, core::ContentHash::of_canonical(config_).value());
}

TEST_F(ManagedConfig, EachRuleRefusesWithItsKind) {
  // Every check starts again from this copy, so changes never pile up and the order of the calls
  // does not matter.
  const auto base = config_;
  const auto check = [&](auto change, std::optional<Kind> expected) {
    config_ = base;
    change(config_);
    EXPECT_EQ(kind(), expected);
  };
  check([](LocalConfig& c) { c.version = 9; }, Kind::OwnerReviewRequired);
  check([](LocalConfig& c) { c.activation_reviewed = false; }, Kind::OwnerReviewRequired);
  check([](LocalConfig& c) { c.runner_id = core::StationId::new_v4().to_string(); },
        Kind::StationMismatch);
  check([](LocalConfig& c) { c.availability = {}; }, Kind::ManagedAvailabilityRequired);
  check([](LocalConfig& c) { c.install_token = "x"; }, Kind::LongLivedCredentialRequired);
  check([](LocalConfig& c) { c.owner_user_id = "  "; }, Kind::OwnerBindingMismatch);
  check([](LocalConfig& c) { c.capabilities.push_back("model.local"); },
        Kind::InvalidLocalConfiguration);
  check([](LocalConfig& c) { c.config_revision = 0; }, Kind::InvalidLocalConfiguration);
  // Roots on the Station itself are refused here, where the Chambers already carry their own.
  check([](LocalConfig& c) { c.workspace_roots = {"/x"}; }, Kind::InvalidLocalConfiguration);
  check([](LocalConfig& c) { c.chambers[0].data_egress = core::DataEgressMode::LocalFirst; },
        Kind::InvalidLocalConfiguration);
  // The path leads to the same existing folder as the accepted root, so it is the spelling with
  // ".." that is refused.
  check([&](LocalConfig& c) { c.chambers[0].workspace_roots = {(dir_ / "work" / ".." / "work").string()}; },
        Kind::InvalidLocalConfiguration);
  check([](LocalConfig& c) { c.chambers[1].id = c.chambers[0].id; }, Kind::InvalidLocalConfiguration);
  // This text and the next one normalise successfully in the table above, yet are refused here:
  // validation does not repair a stored origin.
  check([](LocalConfig& c) { c.control_origin = "wss://gateway.example/"; }, Kind::InvalidControlOrigin);
  check([](LocalConfig& c) { c.control_origin = "wss://Gateway.example"; }, Kind::InvalidControlOrigin);
  check([](LocalConfig& c) { c.control_origin.reset(); }, Kind::InvalidControlOrigin);
  // A paused Chamber may hold capabilities the summary does not name, but a shared Station
  // never runs the host shell.
  check([](LocalConfig& c) { c.sharing_mode = LocalSharingMode::Organisation; }, std::nullopt);
  // The summary changes together with the unpaused Chamber, so a mismatch between the two cannot
  // be what causes the refusal.
  check(
      [](LocalConfig& c) {
        c.sharing_mode = LocalSharingMode::SelectedPeople;
        c.chambers[0].capabilities = {"process.exec_host"};
        c.capabilities = {"process.exec_host"};
      },
      Kind::InvalidLocalConfiguration);
}

// The link points at a folder that is accepted when named directly, which leaves the link itself
// as the reason.
TEST_F(ManagedConfig, ALinkedRootIsRefused) {
  fs::create_directory_symlink(dir_ / "work", dir_ / "link");
  config_.chambers[0].workspace_roots = {(dir_ / "link").string()};
  EXPECT_EQ(kind(), Kind::InvalidLocalConfiguration);
}

}  // namespace
}  // namespace tarno::station::managed_service
