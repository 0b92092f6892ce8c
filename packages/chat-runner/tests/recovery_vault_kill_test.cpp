// A Station killed while it writes to its recovery vault must find, at its next start, every
// record it completed, each verifying, and nothing torn read as valid: a leftover temporary is
// skipped, a claimed but empty effect folder reads as corrupt, a log cut after "started" reads as
// a change without an outcome. The recoverable file write is killed the same way: every write it
// finished is observed in its log, and the pre-image of each write is what the file held.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "chat_runner/recovery/sealed_file.hpp"
#include "chat_runner/tools/fs_write_recoverable.hpp"
#include "chat_runner/tools/restore_preimage.hpp"
#include "files.hpp"
#include "json/read.hpp"
#include "kill_zygote.hpp"
#include "vault_fixture.hpp"

namespace tarno::chat_runner::recovery {
namespace {

using testing::hash_of;

enum class Kind { VaultWrite, LogAppend, PreimageCapture, RecoverableWrite };
// The files a recoverable writer takes turns on.
constexpr std::uint32_t kWrittenFiles = 4;

core::ActionId action_of(std::uint32_t round, std::uint32_t k) {
  core::UuidBytes bytes{};
  bytes[0] = 0xA0;
  for (int i = 0; i < 4; ++i) {
    bytes[1 + i] = static_cast<std::uint8_t>(round >> (8 * i));
    bytes[5 + i] = static_cast<std::uint8_t>(k >> (8 * i));
  }
  return core::ActionId(bytes);
}

std::string record_content(std::uint32_t round, std::uint32_t k) {
  return "record " + std::to_string(round) + "/" + std::to_string(k) + std::string(k % 97, '.');
}

std::filesystem::path record_folder(const LocalRecoveryVault& vault, std::uint32_t round) {
  return vault.root() / "command-results" / ("rc1-kill-" + std::to_string(round));
}

std::filesystem::path written_folder(const std::filesystem::path& vault_root, std::uint32_t round) {
  return vault_root.parent_path() / "files" / std::to_string(round);
}

std::string record_label(std::uint32_t round, std::uint32_t k) {
  return "tarno.local-recovery.command-cache.v1/rc1-kill-" + std::to_string(round) + "/" +
         std::to_string(k);
}

void report(int fd, const std::string& line) {
  const auto text = line + "\n";
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(3);
}

// A recoverable write in the round's own folder, under an action the checks never look at;
// the workspace it wrote through, or none if it failed.
std::optional<tools::Workspace> warm_up_write(const std::filesystem::path& root,
                                              std::uint32_t round,
                                              const LocalRecoveryVault& vault) {
  std::filesystem::create_directories(written_folder(root, round));
  const std::vector<std::filesystem::path> roots{written_folder(root, round)};
  auto workspace = tools::Workspace::open(roots);
  auto identity = testing::effect_identity();
  identity.action_id = action_of(round, 0xFFFFFFFF);
  if (!workspace.fs_write_recoverable("warm-up", "x", identity, vault, {})) return std::nullopt;
  return workspace;
}

// The child: writes of one kind, reporting each completed one, until it is killed.
[[noreturn]] void write_until_killed(const std::filesystem::path& root, Kind kind,
                                     std::uint32_t round, int reports) {
  auto vault = testing::open_vault(root);
  if (!vault) ::_exit(2);
  tools::Workspace workspace;
  const runtime::CancellationToken token;
  if (kind == Kind::RecoverableWrite) {
    // One write first, under an action the checks never look at: a forked child's first write
    // is slow (its first touches of memory), and that is not where the kill should land.
    auto warm = warm_up_write(root, round, *vault);
    if (!warm) ::_exit(1);
    workspace = std::move(*warm);
  }
  const char ready = 1;
  if (::write(reports, &ready, 1) != 1) ::_exit(2);
  for (std::uint32_t k = 0;; ++k) {
    switch (kind) {
      case Kind::VaultWrite: {
        const auto folder = record_folder(*vault, round);
        if (k == 0) std::filesystem::create_directory(folder);
        const auto sealed = seal(vault->key(), record_label(round, k), record_content(round, k));
        if (!sealed || !write_private_new(folder / (std::to_string(k) + ".bin"), *sealed))
          ::_exit(1);
        report(reports, "R " + std::to_string(k));
        break;
      }
      case Kind::LogAppend: {
        auto identity = testing::effect_identity();
        identity.action_id = action_of(round, k);
        if (!vault->begin_effect(identity, {testing::material_binding(k)}, 10)) ::_exit(1);
        report(reports, "L " + std::to_string(k) + " 1");
        if (!vault->append_effect(identity.action_id, Started{}, 11)) ::_exit(1);
        report(reports, "L " + std::to_string(k) + " 2");
        const EffectWalEvent outcome =
            k % 2 == 0 ? EffectWalEvent{Observed{
                             {{testing::material_binding(k).material_hash, hash_of("after")}}}}
                       : EffectWalEvent{Aborted{"cancelled_before_mutation"}};
        if (!vault->append_effect(identity.action_id, outcome, 12)) ::_exit(1);
        report(reports, "L " + std::to_string(k) + " 3");
        if (!vault->bind_result_if_present(identity.action_id, hash_of("result"), 13)) ::_exit(1);
        report(reports, "L " + std::to_string(k) + " 4");
        break;
      }
      case Kind::PreimageCapture: {
        const auto preimage = FileRecoveryPreimage::capture_in_root(
            testing::effect_identity(), core::FileOperation::Modify, round,
            "f/" + std::to_string(k), record_content(round, k), 5);
        if (!preimage) ::_exit(1);
        const auto material = vault->store_preimage(*preimage);
        if (!material) ::_exit(1);
        report(reports, "P " + std::to_string(k) + " " + material->opaque_ref + " " +
                            material->material_hash.to_hex());
        break;
      }
      case Kind::RecoverableWrite: {
        auto identity = testing::effect_identity();
        identity.action_id = action_of(round, k);
        const auto written =
            workspace.fs_write_recoverable("f" + std::to_string(k % kWrittenFiles),
                                           record_content(round, k), identity, *vault, token);
        if (!written) ::_exit(1);
        report(reports, "W " + std::to_string(k));
        break;
      }
    }
  }
}

// Completed records as the child reported them.
struct Reports {
  std::set<std::uint32_t> records;
  std::map<std::uint32_t, std::uint32_t> log_sequences;  // action k: last completed entry
  std::vector<std::pair<std::uint32_t, core::LocalRecoveryMaterial>> materials;
  std::set<std::uint32_t> writes;
};

Reports parse_reports(const std::string& text) {
  Reports out;
  std::istringstream lines(text);
  std::string tag;
  while (lines >> tag) {
    std::uint32_t k = 0;
    lines >> k;
    if (tag == "R") {
      out.records.insert(k);
    } else if (tag == "L") {
      std::uint32_t sequence = 0;
      lines >> sequence;
      out.log_sequences[k] = sequence;
    } else if (tag == "W") {
      out.writes.insert(k);
    } else if (tag == "P") {
      std::string ref, hash;
      lines >> ref >> hash;
      out.materials.emplace_back(
          k, core::LocalRecoveryMaterial{core::LocalRecoveryMaterialKind::Snapshot, ref,
                                         core::ContentHash::from_hex(hash).value()});
    }
  }
  return out;
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

bool is_temporary(const std::filesystem::path& path) {
  return path.filename().string().starts_with(".tmp-");
}

void check_records(const LocalRecoveryVault& vault, std::uint32_t round, const Reports& reports) {
  const auto folder = record_folder(vault, round);
  std::set<std::uint32_t> present;
  if (std::filesystem::exists(folder))
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
      if (is_temporary(item.path())) continue;
      const auto k = static_cast<std::uint32_t>(std::stoul(item.path().stem().string()));
      const auto opened =
          open_ciphertext(vault.key(), record_label(round, k), testing::read_file(item.path()));
      ASSERT_TRUE(opened) << item.path();
      ASSERT_EQ(*opened, record_content(round, k));
      present.insert(k);
    }
  for (const auto k : reports.records)
    ASSERT_TRUE(present.contains(k)) << "record " << k << " lost";
}

void check_logs(const LocalRecoveryVault& vault, std::uint32_t round, const Reports& reports) {
  for (std::uint32_t k = 0;; ++k) {
    const auto action = action_of(round, k);
    const auto reported = reports.log_sequences.contains(k) ? reports.log_sequences.at(k) : 0u;
    if (!std::filesystem::exists(vault.effect_dir(action))) {
      ASSERT_EQ(reported, 0u) << "log " << k << " lost";
      return;
    }
    const auto wal = vault.read_effect(action);
    if (!wal) {
      // Killed after claiming the folder and before its first entry was linked.
      ASSERT_EQ(wal.error().message(), "local recovery record is corrupt: empty effect WAL");
      ASSERT_EQ(reported, 0u);
      continue;
    }
    ASSERT_GE(wal->entries.size(), reported) << "log " << k << " lost entries";
    // An interrupted log is continued as the runtime would: its result bound, if it can be.
    if (wal->entries.size() < 4 && k % 3 == 0) {
      const auto bound = vault.bind_result_if_present(action, hash_of("result"), 20);
      const auto last = phase_name(wal->entries.back().record.event);
      if (last == "observed" || last == "aborted") {
        ASSERT_TRUE(bound) << bound.error();
      } else {
        ASSERT_FALSE(bound);
        ASSERT_TRUE(bound.error().is<RecoveryVaultError::InvalidTransition>());
      }
    }
  }
}

void check_materials(const LocalRecoveryVault& vault, std::uint32_t round, const Reports& reports) {
  for (const auto& [k, material] : reports.materials) {
    const auto loaded = vault.load_preimage(material);
    ASSERT_TRUE(loaded) << "material " << k << ": " << loaded.error();
    ASSERT_EQ(loaded->before, record_content(round, k));
    ASSERT_EQ(loaded->workspace_root_index, round);
  }
}

// Writes run one after another, so every write before the last one finished: its pre-image is
// the content the write before it left. The last write's file is its new content once observed,
// the old one while it was only prepared, and either (or torn) when it was cut after "started".
// As the restarted Station answers each write's redelivery, a write that reached its outcome
// takes its result and one cut before it is left unbound (nothing in it will be recovered),
// without an error either time. The last observed write of each file is then undone, which
// brings back exactly its pre-image.
void check_writes(const LocalRecoveryVault& vault, std::uint32_t round, const Reports& reports) {
  struct Write {
    std::uint32_t k;
    std::string phase;
    FileRecoveryPreimage preimage;
    std::optional<core::ContentHash> observed;
  };
  std::map<std::uint32_t, Write> latest;  // file: its last write
  for (std::uint32_t k = 0;; ++k) {
    const auto action = action_of(round, k);
    if (!std::filesystem::exists(vault.effect_dir(action))) {
      ASSERT_FALSE(reports.writes.contains(k)) << "write " << k << " lost";
      break;
    }
    const auto wal = vault.read_effect(action);
    if (!wal) {
      ASSERT_EQ(wal.error().message(), "local recovery record is corrupt: empty effect WAL");
      ASSERT_FALSE(reports.writes.contains(k));
      for (int delivery = 0; delivery < 2; ++delivery) {
        const auto unbound = vault.bind_unknown_effect_result(action, hash_of("result"), 20);
        ASSERT_TRUE(unbound) << "write " << k << ": " << unbound.error();
        ASSERT_EQ(*unbound, LocalRecoveryVault::UnknownEffectBinding::Unbound) << "write " << k;
      }
      continue;
    }
    const auto& binding = std::get<Prepared>(wal->entries.front().record.event).materials.at(0);
    const auto preimage = vault.load_preimage(
        {core::LocalRecoveryMaterialKind::Snapshot, binding.opaque_ref, binding.material_hash});
    ASSERT_TRUE(preimage) << "write " << k << ": " << preimage.error();
    if (k < kWrittenFiles) {
      ASSERT_FALSE(preimage->before) << "write " << k;
    } else {
      ASSERT_EQ(preimage->before, record_content(round, k - kWrittenFiles)) << "write " << k;
    }
    ASSERT_EQ(preimage->relative_path, "f" + std::to_string(k % kWrittenFiles));
    const auto phase = std::string(phase_name(wal->entries.back().record.event));
    if (reports.writes.contains(k)) {
      ASSERT_EQ(phase, "observed") << "write " << k;
    }
    std::optional<core::ContentHash> observed;
    for (const auto& entry : wal->entries)
      if (const auto* seen = std::get_if<Observed>(&entry.record.event))
        observed = seen->post_states.at(0).after_hash;
    if (phase == "observed") {
      ASSERT_EQ(observed, core::ContentHash::digest(record_content(round, k))) << "write " << k;
    }
    // Every redelivery after the restart gets the same answer, and none is an error.
    const auto expected = phase == "observed" || phase == "aborted"
                              ? LocalRecoveryVault::UnknownEffectBinding::Bound
                              : LocalRecoveryVault::UnknownEffectBinding::Unbound;
    for (int delivery = 0; delivery < 2; ++delivery) {
      const auto bound = vault.bind_unknown_effect_result(action, hash_of("result"), 20);
      ASSERT_TRUE(bound) << "write " << k << " (" << phase << "): " << bound.error();
      ASSERT_EQ(*bound, expected) << "write " << k << " (" << phase << ")";
    }
    latest.insert_or_assign(k % kWrittenFiles, Write{k, phase, *preimage, observed});
  }
  const std::vector<std::filesystem::path> roots{written_folder(vault.root(), round)};
  const auto workspace = tools::Workspace::open(roots);
  for (const auto& [file, last] : latest) {
    const auto path = written_folder(vault.root(), round) / ("f" + std::to_string(file));
    if (last.phase == "observed") {
      ASSERT_EQ(testing::read_file(path), record_content(round, last.k)) << "write " << last.k;
      const BoundRecoveryPreimage bound{last.preimage, testing::rf::binding(1, 9).journal_entry_id,
                                        last.observed};
      const auto restored = workspace.restore_bound_preimage(
          bound, []() -> std::expected<void, tools::RecoveryApplyError> { return {}; });
      ASSERT_TRUE(restored) << "write " << last.k << ": " << restored.error();
      ASSERT_TRUE(std::holds_alternative<tools::RestoreOutcome::Restored>(restored->value))
          << "write " << last.k << ": " << *restored;
      if (last.preimage.before) {
        ASSERT_EQ(testing::read_file(path), *last.preimage.before) << "write " << last.k;
      } else {
        ASSERT_FALSE(std::filesystem::exists(path)) << "write " << last.k;
      }
    } else if (last.phase == "prepared") {
      if (last.k < kWrittenFiles) {
        ASSERT_FALSE(std::filesystem::exists(path)) << "write " << last.k;
      } else {
        ASSERT_EQ(testing::read_file(path), record_content(round, last.k - kWrittenFiles))
            << "write " << last.k;
      }
    }
  }
}

// Every material under a final name, reported or not (killed before the report), is a whole,
// sealed record.
void check_unreported_materials(const LocalRecoveryVault& vault) {
  for (const auto& item : std::filesystem::directory_iterator(vault.root() / "materials")) {
    const auto name = item.path().filename().string();
    if (is_temporary(item.path())) continue;
    const auto reference = item.path().stem().string();
    const auto opened =
        open_ciphertext(vault.key(), material_label(reference), testing::read_file(item.path()));
    ASSERT_TRUE(opened) << name;
    const auto stored = json::from_text<StoredFileRecoveryPreimage>(*opened);
    ASSERT_TRUE(stored) << name;
    ASSERT_TRUE(FileRecoveryPreimage::from_stored(*stored)) << name;
  }
}

// Kills `kills` children, each writing on its own round of the kind `kind_of` gives, after a
// random delay of at most `max_delay_us`, and checks what each left behind.
void kill_rounds(const std::filesystem::path& root, std::uint32_t kills,
                 const std::function<Kind(std::uint32_t)>& kind_of, int max_delay_us) {
  const auto seed = std::random_device()();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, max_delay_us);

  // The zygote writes once on a round of its own, so the children share what a first write
  // sets up instead of each setting it up again.
  testing::KillZygote zygote(
      [&](std::uint32_t round, int reports) {
        write_until_killed(root, kind_of(round), round, reports);
      },
      [&] {
        if (auto vault = testing::open_vault(root)) (void)warm_up_write(root, 0xFFFFFFFF, *vault);
      });
  // Children run in batches, each on its own round, so that their start and teardown (costly
  // under the address sanitizer) overlap.
  constexpr std::uint32_t kBatch = 4;
  for (std::uint32_t first = 0; first < kills; first += kBatch) {
    struct Child {
      std::uint32_t round;
      pid_t pid;
      int reports;
    };
    std::vector<Child> children;
    for (std::uint32_t round = first; round < std::min(first + kBatch, kills); ++round) {
      const auto started = zygote.start(round);
      ASSERT_TRUE(started) << started.error();
      children.push_back({round, started->pid, started->reports});
    }
    for (const auto& child : children) {
      char ready = 0;
      ASSERT_EQ(::read(child.reports, &ready, 1), 1);
    }
    for (const auto& child : children) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
      ::kill(child.pid, SIGKILL);
    }
    for (const auto& child : children) {
      SCOPED_TRACE("round " + std::to_string(child.round));
      const auto status = zygote.reap(child.pid);
      ASSERT_TRUE(status) << status.error();
      const auto text = read_all(child.reports);
      ::close(child.reports);
      ASSERT_TRUE(WIFSIGNALED(*status)) << "the writer failed on its own: status " << *status;

      const auto vault = testing::open_vault(root);
      ASSERT_TRUE(vault) << vault.error();
      const auto reports = parse_reports(text);
      switch (kind_of(child.round)) {
        case Kind::VaultWrite:
          check_records(*vault, child.round, reports);
          break;
        case Kind::LogAppend:
          check_logs(*vault, child.round, reports);
          break;
        case Kind::PreimageCapture:
          check_materials(*vault, child.round, reports);
          break;
        case Kind::RecoverableWrite:
          check_writes(*vault, child.round, reports);
          break;
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  check_unreported_materials(*testing::open_vault(root));
}

// Flushes play no part in what a killed process keeps, so a memory-backed folder keeps the
// rounds quick.
std::filesystem::path kill_base() {
  const std::filesystem::path memory = "/dev/shm";
  return std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path();
}

// A thousand writers killed, each kind in turn, shared out over two cases, each short enough to
// run on its own.
class RecoveryVaultKillWriters : public ::testing::TestWithParam<int> {};

TEST_P(RecoveryVaultKillWriters, KilledWritersLoseNothingCompleteAndLeaveNothingTornValid) {
  testing::TempFolder dir(kill_base());
  const auto root = dir / "vault";
  ASSERT_TRUE(testing::open_vault(root));
  kill_rounds(
      root, 500, [](std::uint32_t round) { return static_cast<Kind>(round % 3); }, 1500);
}

INSTANTIATE_TEST_SUITE_P(Halves, RecoveryVaultKillWriters, ::testing::Values(0, 1));

// A recoverable write is several sealed files and flushes, so its writer gets longer to finish
// some before the kill; fewer rounds keep the test short.
TEST(RecoveryVaultKill, KilledFileWritesAreJournalledAsFarAsTheyGot) {
  testing::TempFolder dir(kill_base());
  const auto root = dir / "vault";
  ASSERT_TRUE(testing::open_vault(root));
  kill_rounds(
      root, 24, [](std::uint32_t) { return Kind::RecoverableWrite; }, 40000);
}

// The recoverable write killed at a thousand random moments: at its start, between its sealed
// files, in the middle of the file's rewrite. Each child writes without pause until it is
// killed a few milliseconds in, so the kills spread over every step of the write. The thousand
// are shared out over two cases, each short enough to run on its own.
class RecoveryVaultKillThousand : public ::testing::TestWithParam<int> {};

TEST_P(RecoveryVaultKillThousand, AThousandKilledFileWritesAreRecoverableOrShownAsUnknown) {
  testing::TempFolder dir(kill_base());
  const auto root = dir / "vault";
  ASSERT_TRUE(testing::open_vault(root));
  kill_rounds(
      root, 500, [](std::uint32_t) { return Kind::RecoverableWrite; }, 3000);
}

INSTANTIATE_TEST_SUITE_P(Halves, RecoveryVaultKillThousand, ::testing::Values(0, 1));

}  // namespace
}  // namespace tarno::chat_runner::recovery
