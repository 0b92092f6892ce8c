// One signed "fs.read" of a 4 KiB Chamber file from the down frame's text to the Station's
// signed result, in process without the socket: the frame read, handle_down (admission with its
// signature check and cache reservation), the action task (check again, policy, the confined
// read, egress transform, signing, durable result) and the result taken off the up queue.
// Against it, in the same run and alternating with it: a plain read of the same file plus one
// Ed25519 signature of its bytes. The counter ratio_to_raw is the goal's figure (at most 2).
//
// The four flushes to stable storage of the result cache (reservation and result, each the file
// and its folder) dominate on a disk; a second run keeps the Station's state in memory to show
// the rest of the path.
//
// Each action gets a new idempotency key, so the result cache grows as the run goes on; a new
// Station is built every kActionsPerStation actions to keep its file at a realistic size.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "chat_runner/artifacts/artifact_store.hpp"
#include "chat_runner/lib/file_token_store.hpp"
#include "chat_runner/lib/unix_time.hpp"
#include "chat_runner/local_data/capsule.hpp"
#include "chat_runner/policy/policy_mirror.hpp"
#include "chat_runner/recovery/local_recovery_vault.hpp"
#include "chat_runner/station_v2/device_identity.hpp"
#include "chat_runner/station_v2/runtime_state.hpp"
#include "chat_runner/station_v2/terminal_result_cache.hpp"
#include "chat_runner/tunnel_v2/down_dispatch.hpp"
#include "chat_runner/tunnel_v2/shared_state.hpp"
#include "core/crypto/ed25519.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"

namespace {

namespace fs = std::filesystem;
namespace cr = tarno::chat_runner;
namespace core = tarno::core;
namespace rt = tarno::runtime;
using tarno::json::Value;

constexpr int kActionsPerStation = 200;
const core::StationId kStation = core::StationId::from_str("d0000000-0000-4000-8000-000000000004").value();
const core::ChamberId kChamber = core::ChamberId::from_str("e0000000-0000-4000-8000-000000000005").value();

class BenchFolder {
 public:
  explicit BenchFolder(const fs::path& base = fs::temp_directory_path()) {
    std::string pattern = (base / "tarno-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~BenchFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

core::Ed25519Signer signer(std::uint8_t fill) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(fill);
  return core::Ed25519Signer::from_seed(seed);
}
const core::KeyId kServiceKeyId = core::KeyId::from_text("bench-service").value();

// A Station over `root` with one Chamber that may read files, behind one connection's state.
struct Station {
  BenchFolder state;
  fs::path state_path = state.path() / "runner-token";
  cr::FileTokenStore store{state_path};
  cr::tunnel_v2::SharedState shared;

  Station(const fs::path& root, const fs::path& state_base) : state(state_base) {
    const std::vector<std::string> tools = {"fs.read"};
    cr::StationV2Config config;
    config.config_revision = 1;
    config.station_id = kStation;
    config.chambers = {cr::LocalChamberConfig{kChamber, {root}, tools,
                                              core::DataEgressMode::Standard, std::nullopt,
                                              std::nullopt, std::nullopt}};
    cr::tunnel_v2::ConnectionContext context;
    context.runtime =
        cr::station_v2::StationRuntimeV2::create(config, store, false, {}, nullptr).value();
    core::Chamber chamber;
    chamber.id = kChamber;
    chamber.station_id = kStation;
    chamber.owner_user_id = core::Uuid::new_v4();
    chamber.name = "Bench";
    chamber.state = core::ChamberState::Active;
    chamber.capabilities = {core::Capability::FilesystemRead};
    chamber.data_egress = core::DataEgressMode::Standard;
    chamber.policy_revision = 1;
    core::ConfigSnapshot snapshot;
    snapshot.config_revision = 2;
    snapshot.policy_revision = 1;
    snapshot.chambers = {chamber};
    snapshot.policy = tarno::json::parse(R"({"shell_mode":"ask"})").value();
    if (!context.runtime->apply_config_snapshot(snapshot)) std::abort();
    const std::vector<fs::path> roots = {root};
    context.policy = std::make_shared<cr::policy::PolicyMirror>(roots, tools);
    context.identity = std::make_shared<const cr::StationDeviceIdentity>(
        cr::StationDeviceIdentity::load_or_create(store).value());
    context.durability = std::make_shared<cr::tunnel_v2::LocalDurability>();
    context.durability->terminal_results = std::make_shared<cr::station_v2::TerminalResultCache>(
        cr::station_v2::TerminalResultCache::load(state_path).value());
    context.durability->local_data =
        cr::local_data::LocalDataCapsule::load_or_create(store, state_path).value();
    context.durability->artifacts = std::make_shared<cr::artifacts::ArtifactStore>(
        cr::artifacts::ArtifactStore::beside(state_path));
    core::SigningKeyMetadata service{kServiceKeyId, core::SignatureAlgorithm::Ed25519,
                                     signer(0x5e).public_key()};
    shared = cr::tunnel_v2::make_shared_state(context, service);
  }
};

// The service's frame for a read of "notes/page.txt" under a new idempotency key.
std::string action_frame() {
  core::BoundedActionIntent intent;
  intent.action_id = core::ActionId::new_v4();
  intent.passage_id = core::PassageId::new_v4();
  intent.step_id = core::StepId::new_v4();
  intent.station_id = kStation;
  intent.chamber_id = kChamber;
  intent.tool = "fs.read";
  intent.required_capability = core::Capability::FilesystemRead;
  intent.required_capabilities = {core::Capability::FilesystemRead};
  intent.arguments = tarno::json::parse(R"({"path":"notes/page.txt"})").value();
  intent.idempotency_key = "bench-" + intent.action_id.to_string();
  const auto now = cr::unix_time_ms();
  intent.issued_at_ms = now - 1'000;
  intent.expires_at_ms = now + 600'000;
  intent.resource_limits = {30'000, 65'536, std::nullopt, std::nullopt};
  intent.data_egress = core::DataEgressMode::Standard;
  intent.contract_hash = core::ContentHash::digest(std::string_view("contract"));
  core::ActionEnvelope signed_action;
  signed_action.action = core::BoundedAction{intent, {}};
  signed_action.action_hash = core::ContentHash::of_canonical(intent).value();
  signed_action.cloud_signature =
      signer(0x5e).sign_detached(kServiceKeyId, signed_action.signing_bytes().value());
  const std::string envelope =
      R"({"action":)" + tarno::json::to_text(signed_action.action).value() +
      R"(,"action_hash":)" + tarno::json::to_text(signed_action.action_hash).value() +
      R"(,"cloud_signature":)" + tarno::json::to_text(signed_action.cloud_signature).value() + "}";
  return R"({"protocol":2,"message_id":")" + core::Uuid::new_v4().to_string() +
         R"(","connection_generation":1,"message":{"type":"action","data":)" + envelope + "}}";
}

std::string plain_read(const fs::path& path) {
  std::string bytes(4096, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t filled = 0;
  for (ssize_t got; (got = ::read(fd, bytes.data() + filled, bytes.size() - filled)) > 0;)
    filled += static_cast<std::size_t>(got);
  ::close(fd);
  bytes.resize(filled);
  return bytes;
}

// Frame in, signed result out; false when the Station answered anything else.
boost::asio::awaitable<bool> one_action(const cr::tunnel_v2::SharedState& state,
                                        std::string frame, cr::tunnel_v2::UpSender up,
                                        rt::Receiver<core::StationUpMsgV2>& receiver,
                                        rt::TaskSet& tasks, rt::CancellationToken cancel) {
  auto read = core::read_down_frame(frame);
  if (!read) co_return false;
  cr::tunnel_v2::handle_down(state, std::move(read->message), up, tasks, cancel);
  auto accepted = co_await receiver.receive();
  if (!accepted || !std::holds_alternative<core::ActionReference>(*accepted)) co_return false;
  auto result = co_await receiver.receive();
  while (auto finished = co_await tasks.join_next()) {
  }
  co_return result && std::holds_alternative<core::Box<core::ActionResult>>(*result);
}

void signed_fs_read(benchmark::State& state, const fs::path& state_base) {
  BenchFolder root;
  fs::create_directories(root.path() / "notes");
  const fs::path file = root.path() / "notes" / "page.txt";
  {
    std::string text;
    while (text.size() < 4096) text += "line " + std::to_string(text.size()) + " of the page\n";
    text.resize(4096);
    std::ofstream(file, std::ios::binary) << text;
  }
  const auto device = signer(0x11);
  const core::KeyId device_key_id = core::KeyId::from_text("bench-device").value();

  rt::Runtime runtime(2);
  rt::CancellationToken cancel;
  rt::TaskSet tasks(runtime.executor(), cancel);
  auto [up, receiver] = rt::make_channel<core::StationUpMsgV2>(32);
  std::unique_ptr<Station> station;
  int served = 0;

  using Clock = std::chrono::steady_clock;
  Clock::duration raw{}, signed_read{};
  for (auto _ : state) {
    state.PauseTiming();
    if (served++ % kActionsPerStation == 0) {
      station.reset();
      station = std::make_unique<Station>(root.path(), state_base);
    }
    std::string frame = action_frame();
    state.ResumeTiming();

    const auto t0 = Clock::now();
    const auto bytes = plain_read(file);
    benchmark::DoNotOptimize(device.sign_detached(device_key_id, bytes));
    const auto t1 = Clock::now();
    auto task = one_action(station->shared, std::move(frame), up, receiver, tasks, cancel);
    if (!runtime.block_on(std::move(task))) {
      state.SkipWithError("the Station did not answer with a signed result");
      break;
    }
    const auto t2 = Clock::now();
    raw += t1 - t0;
    signed_read += t2 - t1;
  }
  const double iterations = static_cast<double>(state.iterations());
  const double raw_ns = std::chrono::duration<double, std::nano>(raw).count() / iterations;
  const double ns = std::chrono::duration<double, std::nano>(signed_read).count() / iterations;
  state.counters["raw_read_sign_ns"] = raw_ns;
  state.counters["frame_to_result_ns"] = ns;
  state.counters["ratio_to_raw"] = ns / raw_ns;
  tasks.abort_all();
}

void BM_SignedFsRead4KiB(benchmark::State& state) {
  signed_fs_read(state, fs::temp_directory_path());
}
BENCHMARK(BM_SignedFsRead4KiB)->Iterations(300);

// The same with the Station's private state in memory (/dev/shm), where a flush to stable
// storage costs nothing: what the request path itself costs.
void BM_SignedFsRead4KiBStateInMemory(benchmark::State& state) {
  if (!fs::is_directory("/dev/shm")) {
    state.SkipWithError("no /dev/shm");
    return;
  }
  signed_fs_read(state, "/dev/shm");
}
BENCHMARK(BM_SignedFsRead4KiBStateInMemory)->Iterations(1000);

}  // namespace
