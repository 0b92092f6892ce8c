/*
 * Runs prepare_runner_config against a scripted service and a temporary folder, and checks the
 * refusals, the order of the service calls and what is left on disk. A test edits config_ and
 * service_, calls prepare() or error(), then looks at the result, at service_.calls and at the
 * folder. Tests that store credentials use a second fixture, which skips itself unless
 * TARNO_SECRET_SERVICE is set and deletes its entries afterwards.
 */
#include "station/runner/prepare_runner_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "async_run.hpp"
#include "chat_runner/credentials/token_file.hpp"
#include "station/config/config_file.hpp"
#include "station/credentials/native_token_store.hpp"
#include "temp_folder.hpp"

namespace tarno::station {
namespace {

namespace fs = std::filesystem;
using chat_runner::testing::run_async;

// The service as the preparation sees it: scripted answers, the calls made recorded.
class FakeService final : public StationPreparationCalls {
 public:
  std::vector<RolloutFlag> flags;
  std::vector<RegisteredRunner> runners;
  std::string gateway = "wss://Gateway.example/";
  // While this is set, realtime_ws_url() returns it in place of gateway; the call is recorded
  // either way.
  std::optional<ServiceCallError> gateway_error;
  IssuedPairing issued;
  // One entry per call, made of a short word and the arguments, so comparing the list checks order
  // and arguments together.
  std::vector<std::string> calls;

  ServiceCall<std::vector<RolloutFlag>> feature_flags() override {
    calls.push_back("flags");
    co_return flags;
  }
  ServiceCall<std::vector<RegisteredRunner>> list_runners() override {
    calls.push_back("list");
    co_return runners;
  }
  ServiceCall<void> rename_runner(std::string id, std::string name) override {
    calls.push_back("rename " + id + " " + name);
    co_return std::expected<void, ServiceCallError>{};
  }
  // A missing platform is recorded as "-"; the pairing test sees "create studio linux 2".
  ServiceCall<IssuedPairing> create_pairing(std::string name, std::optional<std::string> platform,
                                            std::uint16_t version) override {
    calls.push_back("create " + name + " " + platform.value_or("-") + " " + std::to_string(version));
    co_return issued;
  }
  // The intended Station is not recorded, so the list shows only the id and the code.
  ServiceCall<void> confirm_pairing(std::string id, std::string code, IntendedStation) override {
    calls.push_back("confirm " + id + " " + code);
    co_return std::expected<void, ServiceCallError>{};
  }
  ServiceCall<std::string> realtime_ws_url() override {
    calls.push_back("gateway");
    if (gateway_error) co_return std::unexpected(*gateway_error);
    co_return gateway;
  }
};

class PrepareRunnerConfig : public ::testing::Test {
 protected:
  // Builds a setup that passes the review checks: the folder exists and the capability summary
  // equals what the one Chamber allows. The runner id stays unset, which leads to a new pairing
  // unless a test fills it in.
  void SetUp() override {
    fs::create_directories(dir_ / "work");
    config_.enabled = true;
    config_.activation_reviewed = true;
    config_.owner_user_id = "owner-1";
    config_.config_revision = 2;
    config_.capabilities = {"filesystem.read"};
    config_.chambers = {LocalChamber{.id = core::ChamberId::new_v4(),
                                     .name = "Work",
                                     .workspace_roots = {(dir_ / "work").string()},
                                     .capabilities = {"filesystem.read"}}};
  }
  // The signed-in owner passed here must equal config_.owner_user_id, or the run is refused. The
  // host name studio.local gives the pairing name "studio" when no Station name is configured.
  std::expected<chat_runner::RunnerConfig, RunnerError> prepare() {
    return run_async(prepare_runner_config(config_, service_, dir_.path(), "owner-1", "studio.local"));
  }
  // An empty string means success, so comparing with a sentence also fails when the preparation
  // unexpectedly succeeds.
  std::string error() {
    auto result = prepare();
    return result ? std::string() : result.error().message;
  }

  chat_runner::testing::TempFolder dir_;
  LocalConfig config_;
  FakeService service_;
};

TEST_F(PrepareRunnerConfig, ReviewedSetupIsCheckedFirst) {
  const auto base = config_;
  const auto check = [&](auto change, std::string expected) {
    // Each case starts again from the accepted setup, so the sentence belongs to its one change.
    config_ = base;
    change(config_);
    EXPECT_EQ(error(), expected);
  };
  check([](LocalConfig& c) { c.enabled = false; }, "Station is not enabled");
  check([](LocalConfig& c) { c.activation_reviewed = false; }, "Station activation has not been reviewed");
  check([](LocalConfig& c) { c.owner_user_id = "owner-2"; }, "Station configuration belongs to another account");
  check([](LocalConfig& c) { c.chambers[0].workspace_roots.clear(); }, "Station has no Chamber folder configured");
  check([](LocalConfig& c) { c.capabilities.clear(); }, "Station has no locally enabled capability");
  // Only the summary gains the capability; no Chamber has it, so the two differ.
  check([](LocalConfig& c) { c.capabilities.push_back("filesystem.write"); },
        "Station capability summary differs from its Chamber policies");
  // Summary, Chamber and origin are changed together so that the setup agrees with itself and the
  // refusal comes from the rollout, for which the fake returns no flags.
  check(
      [](LocalConfig& c) {
        c.chambers[0].capabilities.push_back("browser.automate");
        c.chambers[0].browser_origins = {"https://a.example"};
        c.capabilities.push_back("browser.automate");
      },
      "browser automation rollout is disabled; the local capability remains off");
  check([](LocalConfig& c) { c.chambers[0].data_egress = core::DataEgressMode::Protected; },
        "Protected and Local-first data modes require the local data capsule and native owner release protocol");
  // The list is not cleared between cases, so this covers them all: a refused setup may read the
  // flags but must not pair, rename or ask for the gateway.
  EXPECT_TRUE(std::ranges::none_of(service_.calls, [](const std::string& call) { return call != "flags"; }));
}

TEST_F(PrepareRunnerConfig, GatewayErrorsAndOriginsThatDoNotNormalise) {
  // With a runner id present the run gets to the gateway call without any scripted pairing.
  config_.runner_id = core::StationId::new_v4().to_string();
  // The first field decides the wording: true puts the name of the call before the message, false
  // passes the message on unchanged.
  service_.gateway_error = ServiceCallError{true, "down"};
  EXPECT_EQ(error(), "realtime_ws_url failed: down");
  service_.gateway_error = ServiceCallError{false, "connection refused"};
  EXPECT_EQ(error(), "connection refused");
  service_.gateway_error.reset();
  service_.gateway = "";
  EXPECT_EQ(error(), "no reachable gateway WebSocket origin; Chat remains available");
  service_.gateway = "https://gateway.example/path";
  EXPECT_EQ(error(), "managed-service control origin is invalid");
  EXPECT_FALSE(fs::exists(dir_ / "config.json"));  // nothing was saved
}

class PrepareWithSecretService : public PrepareRunnerConfig {
 protected:
  // GTEST_SKIP returns from SetUp, so the base setup and the test body do not run. TearDown still
  // does, and finds keys_ empty.
  void SetUp() override {
    if (std::getenv("TARNO_SECRET_SERVICE") == nullptr)
      GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service";
    PrepareRunnerConfig::SetUp();
  }
  // The result is dropped because a test may end before anything was stored under its key.
  void TearDown() override {
    for (const auto& key : keys_) (void)delete_native_token(key);
  }
  // A test adds its Station id before the first prepare(), so that a failed assertion still leaves
  // nothing behind in the store.
  std::vector<std::string> keys_;
};

TEST_F(PrepareWithSecretService, ANewRegistrationIsPairedFromThisDesktop) {
  const auto station = core::StationId::new_v4().to_string();
  keys_.push_back(station);
  // The Station id comes from the service's answer; the saved runner_id is compared with it below.
  service_.issued = IssuedPairing{"0b7d6f1e-3f0a-4c55-9a0e-6f1d2c3b4a59", "CODE",
                                  IntendedStation{station, "studio", "linux", 2}};
  const auto runner = prepare();
  ASSERT_TRUE(runner) << runner.error().message;
  // Confirming needs the pairing id and code that create returned, and the gateway is asked for
  // last.
  EXPECT_EQ(service_.calls, (std::vector<std::string>{
                                "flags", "create studio linux 2",
                                "confirm 0b7d6f1e-3f0a-4c55-9a0e-6f1d2c3b4a59 CODE", "gateway"}));
  EXPECT_EQ(runner->tunnel_url, "wss://gateway.example/chat/runners/connect");
  EXPECT_EQ(runner->station_v2->pairing_credential,
            encode_pairing_credential(service_.issued.pairing_id, "CODE", service_.issued.intended_station)
                .value());
  // Read back from disk, since the runner returned in memory would not show that the new
  // registration was saved.
  const auto saved = load_config(dir_.path()).value();
  EXPECT_EQ(saved.runner_id, station);
  EXPECT_EQ(saved.owner_user_id, "owner-1");
  EXPECT_EQ(saved.control_origin, "wss://gateway.example");
}

TEST_F(PrepareWithSecretService, OlderCredentialsMoveIntoTheStore) {
  const auto station = core::StationId::new_v4().to_string();
  keys_.push_back(station);
  config_.runner_id = station;
  config_.station_name = "Desk";
  config_.install_token = "sp2.old";
  // The registered name differs from station_name, which is what the rename call below puts right.
  service_.runners = {{station, "Old name"}};
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read. The outer blanks are trimmed on the move and the inner one stays, giving "legacy token".
  std::ofstream(dir_ / "runner-token") << "  legacy token \n";
  // The runner token replaces the install credential, so with no Station id stored yet the
  // Station has no pairing credential left.
  EXPECT_EQ(error(), "unpaired Station has no secure protocol-v2 pairing credential");
  EXPECT_EQ(service_.calls[2], "rename " + station + " Desk");
  EXPECT_EQ(NativeTokenStore(station).load().value(), "legacy token");
  EXPECT_EQ(load_native_install_token(station).value(), std::nullopt);
  EXPECT_FALSE(fs::exists(dir_ / "runner-token"));
  EXPECT_EQ(load_config(dir_.path()).value().install_token, std::nullopt);

  // Once the Station id is in the store, the same setup is accepted without a pairing credential.
  ASSERT_TRUE(NativeTokenStore(station).store_station_id(core::StationId::from_str(station).value()));
  const auto runner = prepare();
  ASSERT_TRUE(runner) << runner.error().message;
  EXPECT_FALSE(runner->station_v2->pairing_credential);
}

// The legacy file holds a token: one larger than any token is refused unread and kept.
TEST_F(PrepareWithSecretService, ALegacyTokenFileLargerThanAnyTokenIsRefusedUnread) {
  const auto station = core::StationId::new_v4().to_string();
  keys_.push_back(station);
  config_.runner_id = station;
  const auto legacy = dir_ / "runner-token";
  // Five letters plus the limit less four blanks make the limit plus one byte. Trimmed, the text
  // would be a short token, so only the size can be the reason for the refusal.
  const std::string text = "token" + std::string(chat_runner::kMaxTokenFileBytes - 4, ' ');
  std::ofstream(legacy) << text;
  EXPECT_EQ(error(), "read legacy Station token " + legacy.string() + ": cannot read " +
                         legacy.string() + ": larger than " +
                         std::to_string(chat_runner::kMaxTokenFileBytes) + " bytes");
  EXPECT_TRUE(fs::exists(legacy));
  EXPECT_EQ(NativeTokenStore(station).load().value(), std::nullopt);
}

}  // namespace
}  // namespace tarno::station
