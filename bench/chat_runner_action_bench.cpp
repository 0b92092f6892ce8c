// One signed "fs.read" of a 4 KiB Chamber file from the down frame's text to the Station's
// signed result, in process without the socket: the frame read, handle_down (admission with its
// signature check and the durable reservation), the action task (checked again, policy, the
// confined read, egress transform, signing, the durable result) and the result taken off the up
// queue. The Station's state lies in the temporary folder, on a disk, as it would.
//
// Against it, in the same run and alternating with it, the raw work an action cannot do without:
// read the file, verify one Ed25519 signature over the action's signed bytes, sign the result,
// and append the result's bytes to a file beside the Station's state with write and fdatasync.
//
// Three Stations answer the same actions, with 10, 10,000 and 100,000 results already retained
// in their terminal-result caches; each iteration runs the raw work and one action on each, in
// turn. Counters: ratio_<n> is an action's time on the Station with n results over the raw
// time (the goal is at most 2); spread is how far the slowest of the three is above the
// fastest (the goal is at most 0.10).
//
// A second benchmark keeps the Stations' state in memory (/dev/shm), where a flush costs
// nothing: what the request path itself costs beyond the raw work. It is not the goal's figure.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "chat_runner/artifacts/artifact_store.hpp"
#include "chat_runner/credentials/device_identity.hpp"
#include "chat_runner/credentials/file_token_store.hpp"
#include "chat_runner/local_data/capsule.hpp"
#include "chat_runner/policy/policy_mirror.hpp"
#include "chat_runner/recovery/local_recovery_vault.hpp"
#include "chat_runner/station_requests/down_dispatch.hpp"
#include "chat_runner/station_requests/shared_state.hpp"
#include "chat_runner/station_state/runtime_state.hpp"
#include "chat_runner/station_state/terminal_result_cache.hpp"
#include "chat_runner/unix_time.hpp"
#include "core/crypto/ed25519.hpp"
#include "core/crypto/verify_signature.hpp"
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

const core::StationId kStation = core::StationId::from_str("d0000000-0000-4000-8000-000000000004").value();
const core::ChamberId kChamber = core::ChamberId::from_str("e0000000-0000-4000-8000-000000000005").value();
constexpr std::array<std::size_t, 3> kRetained = {10, 10'000, 100'000};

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
core::SigningKeyMetadata service_key() {
  return {kServiceKeyId, core::SignatureAlgorithm::Ed25519, signer(0x5e).public_key()};
}

core::BoundedActionIntent read_intent(std::string key) {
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
  intent.idempotency_key = std::move(key);
  const auto now = cr::unix_time_ms();
  intent.issued_at_ms = now - 1'000;
  intent.expires_at_ms = now + 600'000;
  intent.resource_limits = {30'000, 65'536, std::nullopt, std::nullopt};
  intent.data_egress = core::DataEgressMode::Standard;
  intent.contract_hash = core::ContentHash::digest(std::string_view("contract"));
  return intent;
}

core::ActionEnvelope signed_envelope(core::BoundedActionIntent intent) {
  core::ActionEnvelope out;
  out.action = core::BoundedAction{std::move(intent), {}};
  out.action_hash = core::ContentHash::of_canonical(out.action.intent).value();
  out.cloud_signature = signer(0x5e).sign_detached(kServiceKeyId, out.signing_bytes().value());
  return out;
}

// The service's frame for a read of "notes/page.txt" under a new idempotency key.
std::string action_frame(const core::ActionEnvelope& envelope) {
  const std::string body =
      R"({"action":)" + tarno::json::to_text(envelope.action).value() + R"(,"action_hash":)" +
      tarno::json::to_text(envelope.action_hash).value() + R"(,"cloud_signature":)" +
      tarno::json::to_text(envelope.cloud_signature).value() + "}";
  return R"({"protocol":2,"message_id":")" + core::Uuid::new_v4().to_string() +
         R"(","connection_generation":1,"message":{"type":"action","data":)" + body + "}}";
}

// `count` finished actions in the cache of the Station whose state file is `state_path`, with
// a result like the benchmark's own. Written in memory and compacted, then copied in place.
void retain_results(const fs::path& state_path, std::size_t count, const fs::path& scratch) {
  const auto scratch_state = scratch / "runner-token";
  {
    auto cache = cr::station_state::TerminalResultCache::load(scratch_state).value();
    const auto device = signer(0x11);
    const auto device_key = core::KeyId::from_text("bench-device").value();
    const std::string page(4096, 'x');
    for (std::size_t i = 0; i < count; ++i) {
      core::ActionEnvelope envelope;
      envelope.action = core::BoundedAction{read_intent("retained-" + std::to_string(i)), {}};
      envelope.action_hash = core::ContentHash::of_canonical(envelope.action.intent).value();
      const auto& intent = envelope.action.intent;
      core::ActionResultBody body;
      body.action_id = intent.action_id;
      body.passage_id = intent.passage_id;
      body.step_id = intent.step_id;
      body.station_id = intent.station_id;
      body.chamber_id = intent.chamber_id;
      body.action_hash = envelope.action_hash;
      body.outcome = {core::ActionOutcome::Completed{}};
      body.output = tarno::json::parse(R"({"content":")" + page + R"("})").value();
      body.effect = {core::EffectReport::NoChange{"read_only_provider"}};
      body.execution = {"filesystem", 1, intent.issued_at_ms, intent.issued_at_ms + 1, std::nullopt};
      body.local_data.mode = core::DataEgressMode::Standard;
      const auto bytes = core::ActionResult::signing_bytes_for(body).value();
      const auto result =
          core::ActionResult::make(std::move(body), device.sign_detached(device_key, bytes)).value();
      if (!cache.insert(intent.idempotency_key, envelope, result, intent.issued_at_ms)) std::abort();
    }
    if (!cache.compact()) std::abort();
  }
  fs::create_directories(state_path.parent_path());
  for (const auto& item : fs::directory_iterator(scratch)) {
    if (item.path().filename().native().starts_with("runner-token.terminal-results"))
      fs::copy_file(item.path(), state_path.parent_path() / item.path().filename());
  }
  fs::remove_all(scratch);
}

// A Station over `root` with one Chamber that may read files, behind one connection's state.
struct Station {
  BenchFolder state;
  fs::path state_path = state.path() / "runner-token";
  cr::FileTokenStore store{state_path};
  cr::station_requests::SharedState shared;

  Station(const fs::path& root, const fs::path& state_base, std::size_t retained,
          const fs::path& scratch)
      : state(state_base) {
    retain_results(state_path, retained, scratch);
    const std::vector<std::string> tools = {"fs.read"};
    cr::StationV2Config config;
    config.config_revision = 1;
    config.station_id = kStation;
    config.chambers = {cr::LocalChamberConfig{kChamber, {root}, tools,
                                              core::DataEgressMode::Standard, std::nullopt,
                                              std::nullopt, std::nullopt}};
    cr::station_requests::ConnectionContext context;
    context.runtime =
        cr::station_state::StationRuntimeV2::create(config, store, false, {}, nullptr).value();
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
    context.durability = std::make_shared<cr::station_requests::LocalDurability>();
    context.durability->terminal_results = std::make_shared<cr::station_state::TerminalResultCache>(
        cr::station_state::TerminalResultCache::load(state_path).value());
    if (context.durability->terminal_results->size() != retained) std::abort();
    context.durability->local_data =
        cr::local_data::LocalDataCapsule::load_or_create(store, state_path).value();
    context.durability->artifacts = std::make_shared<cr::artifacts::ArtifactStore>(
        cr::artifacts::ArtifactStore::beside(state_path));
    shared = cr::station_requests::make_shared_state(context, service_key());
  }
};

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

// The raw work: read, verify the action's signature, sign, append the result durably.
struct RawWork {
  fs::path file;
  int log = -1;
  std::string result_bytes;
  core::Ed25519Signer device = signer(0x11);
  core::KeyId device_key = core::KeyId::from_text("bench-device").value();

  RawWork(const fs::path& folder, const fs::path& file_path, std::size_t result_size)
      : file(file_path), result_bytes(result_size, 'r') {
    log = ::open((folder / "raw-results").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) std::abort();
  }
  ~RawWork() { ::close(log); }

  void run(const core::ActionEnvelope& envelope, const std::string& signed_bytes) {
    const auto bytes = plain_read(file);
    if (!core::verify_detached_signature(service_key(), envelope.cloud_signature, signed_bytes))
      std::abort();
    benchmark::DoNotOptimize(device.sign_detached(device_key, bytes));
    if (::write(log, result_bytes.data(), result_bytes.size()) !=
            static_cast<ssize_t>(result_bytes.size()) ||
        ::fdatasync(log) != 0)
      std::abort();
  }
};

// Frame in, signed result out; the result's JSON size, 0 when the Station answered anything
// else.
boost::asio::awaitable<std::size_t> one_action(const cr::station_requests::SharedState& state,
                                               std::string frame, cr::station_requests::UpSender up,
                                               rt::Receiver<core::StationUpMsgV2>& receiver,
                                               rt::TaskSet& tasks, rt::CancellationToken cancel) {
  auto read = core::read_down_frame(frame);
  if (!read) co_return 0;
  cr::station_requests::handle_down(state, std::move(read->message), up, tasks, cancel);
  auto accepted = co_await receiver.receive();
  if (!accepted || !std::holds_alternative<core::ActionReference>(*accepted)) co_return 0;
  auto result = co_await receiver.receive();
  while (auto finished = co_await tasks.join_next()) {
  }
  if (!result) co_return 0;
  const auto* signed_result = std::get_if<core::Box<core::ActionResult>>(&*result);
  co_return signed_result ? tarno::json::to_text(**signed_result).value().size() : 0;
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

  rt::Runtime runtime(2);
  rt::CancellationToken cancel;
  rt::TaskSet tasks(runtime.executor(), cancel);
  auto [up, receiver] = rt::make_channel<core::StationUpMsgV2>(32);
  const fs::path scratch_base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : state_base;
  std::vector<std::unique_ptr<Station>> stations;
  for (const auto retained : kRetained) {
    BenchFolder scratch(scratch_base);
    stations.push_back(std::make_unique<Station>(root.path(), state_base, retained,
                                                 scratch.path() / "cache"));
  }
  // The retained results were just copied in: written back now, so that their write-back does
  // not compete with the measured flushes.
  for (const auto& station : stations) {
    const int folder = ::open(station->state.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::syncfs(folder) != 0) std::abort();
    ::close(folder);
  }
  std::size_t counter = 0;
  const auto run = [&](Station& station) {
    const auto envelope = signed_envelope(read_intent("bench-" + std::to_string(counter++)));
    auto task = one_action(station.shared, action_frame(envelope), up, receiver, tasks, cancel);
    return runtime.block_on(std::move(task));
  };
  // One action first, to size the raw work's result after the real one.
  const auto result_size = run(*stations.front());
  if (result_size == 0) return state.SkipWithError("the Station did not answer with a signed result");
  RawWork raw(stations.front()->state.path(), file, result_size);

  using Clock = std::chrono::steady_clock;
  Clock::duration raw_time{};
  std::array<Clock::duration, kRetained.size()> times{};
  std::size_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto envelope = signed_envelope(read_intent("raw-" + std::to_string(round)));
    const auto signed_bytes = envelope.signing_bytes().value();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    raw.run(envelope, signed_bytes);
    raw_time += Clock::now() - t0;
    // The Stations take turns at going first.
    for (std::size_t k = 0; k < stations.size(); ++k) {
      const auto which = (round + k) % stations.size();
      state.PauseTiming();
      const auto action = signed_envelope(read_intent("bench-" + std::to_string(counter++)));
      auto frame = action_frame(action);
      state.ResumeTiming();
      const auto t1 = Clock::now();
      auto task = one_action(stations[which]->shared, std::move(frame), up, receiver, tasks, cancel);
      if (runtime.block_on(std::move(task)) == 0)
        return state.SkipWithError("the Station did not answer with a signed result");
      times[which] += Clock::now() - t1;
    }
    ++round;
  }
  const double iterations = static_cast<double>(state.iterations());
  const auto ns = [&](Clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count() / iterations;
  };
  const double raw_ns = ns(raw_time);
  state.counters["raw_ns"] = raw_ns;
  double fastest = 1e300, slowest = 0;
  for (std::size_t k = 0; k < kRetained.size(); ++k) {
    const double action_ns = ns(times[k]);
    const auto name = std::to_string(kRetained[k]);
    state.counters["action_ns_" + name] = action_ns;
    state.counters["ratio_" + name] = action_ns / raw_ns;
    fastest = std::min(fastest, action_ns);
    slowest = std::max(slowest, action_ns);
  }
  state.counters["spread"] = slowest / fastest - 1;
  tasks.abort_all();
}

void BM_SignedFsRead4KiB(benchmark::State& state) {
  signed_fs_read(state, fs::temp_directory_path());
}
BENCHMARK(BM_SignedFsRead4KiB)->Iterations(600)->Unit(benchmark::kMicrosecond);

void BM_SignedFsRead4KiBStateInMemory(benchmark::State& state) {
  if (!fs::is_directory("/dev/shm")) return state.SkipWithError("no /dev/shm");
  signed_fs_read(state, "/dev/shm");
}
BENCHMARK(BM_SignedFsRead4KiBStateInMemory)->Iterations(600)->Unit(benchmark::kMicrosecond);

}  // namespace
