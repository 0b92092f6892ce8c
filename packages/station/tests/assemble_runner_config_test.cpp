/*
 * Checks how a local Station configuration is turned into the runner's configuration, and which
 * error text comes back when that is refused. The fixture builds one valid configuration over real
 * folders in a temporary directory; a test then changes a field or a folder and assembles again,
 * since each call looks at config_ and the disk afresh. The managed fixture extends it and also
 * needs a long-lived registration in the token store. The last test stands apart and checks how
 * rollout flags are combined.
 */
#include "station/runner/assemble_runner_config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "chat_runner/credentials/file_token_store.hpp"
#include "temp_folder.hpp"

namespace tarno::station {
namespace {

namespace fs = std::filesystem;

class RunnerConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "work");
    fs::create_directories(dir_ / "web");
    station_ = core::StationId::new_v4();
    // The store sits in a subfolder, apart from dir_/runner-token, the path that state_path names
    // after assembly. The managed test relies on the difference when it puts a plaintext file at
    // the second path.
    store_ = std::make_shared<const chat_runner::FileTokenStore>(dir_ / "state" / "runner-token");
    config_.version = 8;
    config_.enabled = true;
    config_.activation_reviewed = true;
    config_.runner_id = station_.to_string();
    config_.owner_user_id = "2a4b7c1d-0e9f-4a8b-8c7d-6e5f4a3b2c1d";
    config_.config_revision = 5;
    config_.availability_revision = 0;
    config_.capabilities = {"filesystem.read", "process.exec_sandboxed", "browser.automate"};
    // Tests address these by position, so the order matters. The middle Chamber is paused and its
    // folder is never created: assembly succeeds only if paused Chambers are left out before
    // folders are checked.
    config_.chambers = {
        LocalChamber{.id = core::ChamberId::new_v4(),
                     .name = "Work",
                     .workspace_roots = {(dir_ / "work").string()},
                     .capabilities = {"filesystem.read", "process.exec_sandboxed"}},
        LocalChamber{.id = core::ChamberId::new_v4(),
                     .name = "Paused",
                     .paused = true,
                     .workspace_roots = {(dir_ / "gone").string()},
                     .capabilities = {"filesystem.write"}},
        LocalChamber{.id = core::ChamberId::new_v4(),
                     .name = "Web",
                     .workspace_roots = {(dir_ / "web").string()},
                     .capabilities = {"browser.automate"},
                     .browser_origins = {"https://docs.example"}},
    };
  }
  // Passes config_ as it stands at the moment of the call, so a test edits the member first and
  // then assembles.
  std::expected<chat_runner::RunnerConfig, RunnerError> assemble(std::string_view gateway) {
    return assemble_runner_config(dir_.path(), config_, gateway, station_, store_, "sp2.x");
  }

  chat_runner::testing::TempFolder dir_;
  core::StationId station_;
  std::shared_ptr<const chat_runner::FileTokenStore> store_;
  LocalConfig config_;
};

TEST_F(RunnerConfigTest, AssemblesTheUnpausedChambers) {
  // Upper case in scheme and host, the default port and the trailing slash all disappear before
  // the fixed connect path is added.
  const auto runner = assemble("WSS://Gateway.example:443/");
  ASSERT_TRUE(runner) << runner.error().message;
  EXPECT_EQ(runner->tunnel_url, "wss://gateway.example/chat/runners/connect");
  EXPECT_EQ(runner->state_path, dir_ / "runner-token");
  EXPECT_EQ(runner->workspace_roots, (std::vector<fs::path>{dir_ / "work", dir_ / "web"}));
  EXPECT_TRUE(runner->sandbox_enabled);
  EXPECT_EQ(runner->platform, "linux");
  EXPECT_FALSE(runner->install_token);
  EXPECT_EQ(runner->token_store, store_);
  ASSERT_TRUE(runner->station_v2);
  const auto& v2 = *runner->station_v2;
  EXPECT_EQ(v2.pairing_credential, "sp2.x");
  EXPECT_EQ(v2.station_id, station_);
  EXPECT_EQ(v2.config_revision, 5u);
  EXPECT_EQ(v2.owner_user_id->to_string(), *config_.owner_user_id);
  ASSERT_TRUE(v2.availability);
  // A stored availability revision of 0 goes out as 1, while config_revision above passes through
  // unchanged.
  EXPECT_EQ(v2.availability->revision, 1u);
  ASSERT_EQ(v2.chambers.size(), 2u);
  EXPECT_EQ(v2.chambers[0].id, config_.chambers[0].id);
  EXPECT_EQ(v2.chambers[0].allowed_tools,
            (std::vector<std::string>{"fs.read", "fs.list", "fs.glob", "shell.exec"}));
  EXPECT_EQ(v2.chambers[0].data_egress, core::DataEgressMode::Standard);
  EXPECT_FALSE(v2.chambers[0].browser);
  // Index 1 here is index 2 in config_, because the paused Chamber was dropped. The Chamber's id
  // names its browser storage folder.
  ASSERT_TRUE(v2.chambers[1].browser);
  EXPECT_EQ(v2.chambers[1].browser->storage_root,
            dir_ / "browser-sessions" / config_.chambers[2].id.to_string());
}

TEST_F(RunnerConfigTest, TheTunnelUsesOnlyTheNormalisedOrigin) {
  EXPECT_EQ(assemble("ws://127.0.0.1:8080").value().tunnel_url,
            "ws://127.0.0.1:8080/chat/runners/connect");
  // A path, a scheme other than ws or wss, plain ws to a remote host and a query are each refused
  // with the same text; plain ws to the loopback address passed above.
  for (const auto* bad : {"wss://gateway.example/elsewhere", "https://gateway.example",
                          "ws://gateway.example", "wss://gateway.example?x=1"})
    EXPECT_EQ(assemble(bad).error().message, "managed-service control origin is invalid") << bad;
}

TEST_F(RunnerConfigTest, ChecksFoldersPoliciesAndTheCapsule) {
  // The folder and the origin are put back before the next step, so that an earlier refusal can't
  // hide the later one.
  fs::remove(dir_ / "web");
  EXPECT_EQ(assemble("wss://g.example").error().message, "one or more Chamber folders no longer exist");
  fs::create_directories(dir_ / "web");

  config_.chambers[2].browser_origins = {"http://plain.example"};
  EXPECT_TRUE(assemble("wss://g.example").error().message.starts_with("invalid local browser policy: "));
  config_.chambers[2].browser_origins = {"https://docs.example"};

  config_.chambers[0].data_egress = core::DataEgressMode::Protected;
  ASSERT_TRUE(assemble("wss://g.example"));
  EXPECT_TRUE(store_->load_local_data_key().value());  // the capsule opened once

  config_.availability.value = LocalAvailability::Scheduled{"Europe/Amsterdam", {}};
  EXPECT_TRUE(assemble("wss://g.example").error().message.starts_with("invalid Station availability: "));
}

// The window policy of a Chamber: present exactly when it observes or controls windows, with
// its own capture folder, no helper pin and the owner's application ids.
TEST_F(RunnerConfigTest, WindowPolicyFollowsTheChamberCapabilities) {
  // One row per assembly. In rows with an error the policy and tools are not compared, because the
  // loop goes on to the next row first.
  struct Case {
    std::vector<std::string> capabilities;
    std::vector<std::string> scope;
    bool policy;                     // expected presence
    std::vector<std::string> tools;  // of the Chamber
    std::string error = {};          // the whole text when the assembly fails
  };
  const std::string invalid = "invalid local computer policy: invalid provider configuration: ";
  // The third row lists control before observe, yet the screenshot tool comes before the click
  // tool: tools do not follow the order of capabilities. The refused rows cover an empty scope, a
  // repeated id and an id with a space in it.
  const std::vector<Case> cases{
      {{"computer.observe"}, {"org.example.Editor"}, true, {"computer.screenshot"}},
      {{"computer.control"},
       {"org.example.Editor", "org.example.Mail"},
       true,
       {"computer.click", "computer.press", "computer.fill"}},
      {{"filesystem.read", "computer.control", "computer.observe"},
       {"org.example.Editor"},
       true,
       {"fs.read", "fs.list", "fs.glob", "computer.screenshot", "computer.click", "computer.press",
        "computer.fill"}},
      // Application ids of a Chamber without window capabilities are not a policy.
      {{"filesystem.read"}, {"org.example.Editor"}, false, {"fs.read", "fs.list", "fs.glob"}},
      {{"computer.observe"}, {}, false, {},
       invalid + "computer policy requires 1 to 64 exact application bundle IDs"},
      {{"computer.observe"}, {"org.example.Editor", "org.example.Editor"}, false, {},
       invalid + "computer policy contains an invalid or duplicate application bundle ID"},
      {{"computer.control"}, {"org example"}, false, {},
       invalid + "computer policy contains an invalid or duplicate application bundle ID"},
  };
  auto& chamber = config_.chambers[0];
  for (const auto& c : cases) {
    chamber.capabilities = c.capabilities;
    chamber.application_scope = c.scope;
    const auto runner = assemble("wss://g.example");
    if (!c.error.empty()) {
      ASSERT_FALSE(runner) << c.capabilities.front();
      EXPECT_EQ(runner.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(runner) << runner.error().message;
    const auto& local = runner->station_v2->chambers.at(0);
    EXPECT_EQ(local.allowed_tools, c.tools);
    ASSERT_EQ(local.computer.has_value(), c.policy) << c.capabilities.front();
    if (!c.policy) continue;
    EXPECT_EQ(local.computer->storage_root,
              dir_ / "computer-artifacts" / chamber.id.to_string());
    EXPECT_FALSE(local.computer->accessibility_broker);
    EXPECT_EQ(local.computer->allowed_bundle_ids,
              std::set<std::string>(c.scope.begin(), c.scope.end()));
  }

  // A paused Chamber gets no policy, so its scope is not looked at.
  config_.chambers[1].capabilities = {"computer.observe"};
  // The same observe capability with an empty scope was refused in the table above; here it passes
  // because the Chamber is paused.
  config_.chambers[1].application_scope = {};
  // The last row left Chamber 0 with window control and a malformed id, which would fail this
  // assembly. Without a window capability the leftover scope is ignored.
  chamber.capabilities = {"filesystem.read"};
  ASSERT_TRUE(assemble("wss://g.example"));
}

// The same configuration set up as a managed service: the gateway now comes from
// config_.control_origin instead of an argument.
class ManagedRunnerConfig : public RunnerConfigTest {
 protected:
  void SetUp() override {
    RunnerConfigTest::SetUp();
    config_.availability.value = LocalAvailability::ManagedService{};
    config_.availability_revision = 2;
    config_.control_origin = "wss://gateway.example";
    config_.chambers.erase(config_.chambers.begin() + 1);  // the paused one's folder is gone
  }
  std::expected<chat_runner::RunnerConfig, RunnerError> prepare() {
    // The lambda reads install_ when it is called, so a test sets that member before calling
    // prepare().
    return prepare_managed_runner_config(dir_.path(), config_, station_, store_, [this] {
      return std::expected<std::optional<std::string>, RunnerError>(install_);
    });
  }
  std::optional<std::string> install_;
};

TEST_F(ManagedRunnerConfig, NeedsALongLivedRegistration) {
  // The store holds no Station id yet, and that is refused with the same text as a wrong one.
  EXPECT_EQ(prepare().error().message, "managed-service credential Station identity does not match");
  ASSERT_TRUE(store_->store_station_id(core::StationId::new_v4()));
  EXPECT_EQ(prepare().error().message, "managed-service credential Station identity does not match");
  ASSERT_TRUE(store_->store_station_id(station_));
  EXPECT_EQ(prepare().error().message, "a long-lived Station credential is required");
  ASSERT_TRUE(store_->store("runner token"));
  // A runner token is now stored, but an install credential that is still present is enough to
  // refuse.
  install_ = "sp2.left";
  EXPECT_EQ(prepare().error().message, "a long-lived Station credential is required");
  install_.reset();

  // This is the state_path file, not the store's own. It is refused although the store holds a
  // token.
  std::ofstream(dir_ / "runner-token") << "legacy";
  EXPECT_EQ(prepare().error().message, "managed Station refuses a legacy plaintext credential");
  fs::remove(dir_ / "runner-token");

  const auto runner = prepare();
  ASSERT_TRUE(runner) << runner.error().message;
  EXPECT_EQ(runner->tunnel_url, "wss://gateway.example/chat/runners/connect");
  EXPECT_FALSE(runner->station_v2->pairing_credential);

  // Switching enabled off gives the owner review error although activation_reviewed is still true.
  config_.enabled = false;
  EXPECT_EQ(prepare().error().message, "managed-service owner review is missing");
}

TEST(AdvancedRollout, EnabledFlagsWin) {
  // A name that appears twice is on if either entry is on, so the true after the false wins. Names
  // are matched with their case: Local_data_capsule with a capital L turns nothing on.
  const std::vector<RolloutFlag> flags{{"browser_control", false},
                                       {"browser_control", true},
                                       {"local_model_provider", true},
                                       {"Local_data_capsule", true}};
  EXPECT_EQ(advanced_rollout_from(flags), (AdvancedRollout{true, false, false, false, true}));
  EXPECT_EQ(advanced_rollout_from({}), AdvancedRollout{});
}

}  // namespace
}  // namespace tarno::station
