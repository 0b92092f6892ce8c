// Feeds arbitrary bytes to the readers of the files read back at start. The first byte chooses
// the reader (its low seven bits modulo 5) and, in its top bit, a "repair" that fixes what
// a fuzzer cannot forge (checksums, hash chains, the seal) so that the readers behind them are
// reached; the rest is the file:
//   0  "config.json": the record reader, load_config and the managed service's stricter reader,
//      which must agree; the availability policy built from it;
//   1  the terminal-result cache: the snapshot and its journals (parts split at 0x1E), loaded,
//      read back whole, and loaded again as a restart would;
//   2  an action's effect log: one entry a line, each read, then the chain verified;
//   3  the local data capsule: its plaintext read, and the sealed file loaded;
//   4  "desktop-preferences.json".
// Each reader must refuse with a message or read a record that round-trips, and the memory an
// input takes stays within a bound proportional to its size (counted by allocator hooks).

#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "chat_runner/credentials/runner_token_store.hpp"
#include "chat_runner/local_data/capsule.hpp"
#include "chat_runner/recovery/effect_wal.hpp"
#include "chat_runner/recovery/sealed_file.hpp"
#include "chat_runner/station_state/terminal_cache_records.hpp"
#include "chat_runner/station_state/terminal_result_cache.hpp"
#include "desktop/notifications/preference_file.hpp"
#include "fuzz_support.hpp"
#include "json/white_space.hpp"
#include "station/config/config_file.hpp"
#include "station/config/local_config.hpp"
#include "station/managed_service/managed_config_file.hpp"

namespace fs = std::filesystem;
namespace core = tarno::core;
namespace json = tarno::json;
namespace cr = tarno::chat_runner;
using tarno::fuzz::require_round_trip;
using tarno::fuzz::write_file;

namespace {

// ---- memory: the peak of the bytes allocated and not yet freed during one input

std::atomic<bool> counting{false};
std::atomic<std::int64_t> live{0}, peak{0};

void on_malloc(const volatile void*, std::size_t size) {
  if (!counting.load(std::memory_order_relaxed)) return;
  const auto now = live.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed) +
                   static_cast<std::int64_t>(size);
  auto seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void on_free(const volatile void* pointer) {
  if (!counting.load(std::memory_order_relaxed) || pointer == nullptr) return;
  const auto size = __sanitizer_get_allocated_size(const_cast<const void*>(pointer));
  live.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
}

// Paths, error texts and the file primitives' buffers take a fixed amount; what is read takes
// a small multiple of its size (records, their strings, the tree of a JSON value).
std::int64_t memory_bound(std::size_t input) {
  return (std::int64_t{4} << 20) + static_cast<std::int64_t>(input) * 256;
}

// ---- files

fs::path* scratch = nullptr;

void remove_scratch() {
  if (!scratch) return;
  std::error_code ignored;
  fs::remove_all(*scratch, ignored);
  delete scratch;
  scratch = nullptr;
}


// A fresh private folder for one input.
fs::path fresh_folder() {
  std::error_code ignored;
  fs::remove_all(*scratch / "in", ignored);
  const auto folder = *scratch / "in";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  return folder;
}

void require_message(std::string_view message) {
  if (message.empty()) __builtin_trap();
}

std::vector<std::string_view> split(std::string_view text, char separator, std::size_t most) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < most) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  parts.push_back(text);
  return parts;
}

// ---- 0: the local configuration

std::size_t text_bytes(const std::vector<std::string>& texts) {
  std::size_t total = texts.size();
  for (const auto& text : texts) total += text.size();
  return total;
}

// A lower bound of the input bytes each member of the record needs.
std::size_t config_bytes(const tarno::station::LocalConfig& config) {
  std::size_t total = text_bytes(config.workspace_roots) + text_bytes(config.capabilities) +
                      text_bytes(config.shared_user_ids) + config.chambers.size();
  for (const auto& text : {config.station_name, config.runner_id, config.owner_user_id,
                           config.install_token, config.control_origin})
    total += text.value_or("").size();
  for (const auto& chamber : config.chambers) {
    total += chamber.name.size() + text_bytes(chamber.workspace_roots) +
             text_bytes(chamber.capabilities) + text_bytes(chamber.browser_origins) +
             text_bytes(chamber.application_scope);
    if (const auto& model = chamber.local_model)
      total += model->endpoint.size() + model->model_id.size() + model->model_digest.size();
  }
  return total;
}

void local_config(std::string_view text) {
  using tarno::station::LocalConfig;
  const auto folder = fresh_folder();
  write_file(folder / "config.json", text);
  const auto read = json::from_text<LocalConfig>(text);
  if (read) {
    require_round_trip(*read);
    // The input as written; an empty list default is the only thing not taken from it.
    if (config_bytes(*read) > text.size() + 16) __builtin_trap();
    const auto policy = read->availability.policy(core::StationId::new_v4(),
                                                  std::max<std::uint64_t>(read->availability_revision, 1));
    if (!policy) require_message(policy.error().message);
  } else {
    require_message(read.error().message);
  }
  const bool blank = json::trim_unicode_white_space(text).empty();
  const auto loaded = tarno::station::load_config(folder);
  if (loaded) {
    if (blank ? *loaded != LocalConfig::defaults() : (!read || *loaded != *read)) __builtin_trap();
  } else {
    if (blank || read) __builtin_trap();
    require_message(loaded.error().message);
  }
  // The managed service reads the same file more strictly: never a record load_config refuses.
  const auto managed = tarno::station::managed_service::read_managed_config(folder);
  if (managed.has_value() != read.has_value() || (managed && *managed != *read)) __builtin_trap();
  if (!managed) require_message(managed.error().text());
}

// ---- 1: the terminal-result cache

// "{crc} {json}\n" lines given the checksum of their text.
std::string with_checksums(std::string_view file) {
  std::string out;
  for (const auto line : split(file, '\n', SIZE_MAX)) {
    if (line.size() >= 9 && line[8] == ' ') {
      out += cr::station_state::record_line(line.substr(9));
      out.pop_back();
    } else {
      out += line;
    }
    out += '\n';
  }
  out.pop_back();
  return out;
}

void terminal_cache(std::string_view text, bool repair) {
  namespace station_state = cr::station_state;
  const auto folder = fresh_folder();
  const auto state = folder / "station";
  const auto parts = split(text, '\x1e', 8);
  const auto snapshot = folder / "station.terminal-results";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i == 0 && parts[0].empty()) continue;  // no snapshot
    const auto bytes = repair ? with_checksums(parts[i]) : std::string(parts[i]);
    auto path = snapshot;
    if (i > 0) path += ".journal." + std::to_string(i);
    write_file(path, bytes);
    // The line readers on their own.
    for (const auto line : split(bytes, '\n', SIZE_MAX)) {
      (void)station_state::read_header(line);
      const auto whole = std::string(line) + "\n";
      if (const auto record = station_state::record_json(whole)) {
        (void)station_state::read_summary(*record);
        if (const auto full = station_state::read_record(*record)) require_round_trip(*full);
      }
    }
  }
  std::size_t size = 0;
  {
    auto cache = station_state::TerminalResultCache::load(state);
    if (!cache) {
      require_message(cache.error().message);
      return;
    }
    size = cache->size();
    if (size > text.size()) __builtin_trap();  // an entry takes bytes of its own
    if (const auto whole = cache->snapshot()) {
      if (whole->entries.size() != size) __builtin_trap();
      require_round_trip(*whole);
    } else {
      require_message(whole.error().message);
    }
  }
  // What one start accepted (and may have rewritten), the next start reads the same.
  const auto again = station_state::TerminalResultCache::load(state);
  if (!again || again->size() != size) __builtin_trap();
}

// ---- 2: an action's effect log

const cr::CredentialKey& vault_key() {
  static const auto key = [] {
    std::array<std::uint8_t, cr::CredentialKey::kSize> bytes{};
    bytes.fill(0x5a);
    return cr::CredentialKey(bytes);
  }();
  return key;
}

void effect_log(std::string_view text, bool repair) {
  namespace recovery = cr::recovery;
  // The sealed form: a file is opened only under its own label.
  const auto sealed = recovery::seal(vault_key(), "effect-wal", text);
  if (!sealed) __builtin_trap();
  const auto opened = recovery::open_ciphertext(vault_key(), "effect-wal", *sealed);
  if (!opened || *opened != text) __builtin_trap();
  if (recovery::open_ciphertext(vault_key(), "effect-wal-2", *sealed)) __builtin_trap();
  if (const auto raw = recovery::open_ciphertext(vault_key(), "effect-wal", text)) __builtin_trap();

  std::vector<recovery::EffectWalEntry> entries;
  for (const auto line : split(text, '\n', 64)) {
    auto entry = json::from_text<recovery::EffectWalEntry>(line);
    if (!entry) {
      require_message(entry.error().message);
      return;
    }
    require_round_trip(*entry);
    if (repair) {
      if (!entries.empty()) entry->record.previous_entry_hash = entries.back().entry_hash;
      auto made = recovery::EffectWalEntry::make(std::move(entry->record));
      if (!made) return;
      entry = std::move(*made);
    }
    entries.push_back(std::move(*entry));
  }
  const auto verified = recovery::EffectWal::verify(entries);
  if (!verified) {
    require_message(verified.error().message());
    return;
  }
  // Prepared, then started, observed or aborted, and result_bound: four phases at most.
  if (entries.size() > 4) __builtin_trap();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto made = recovery::EffectWalEntry::make(entries[i].record);
    if (!made || made->entry_hash != entries[i].entry_hash) __builtin_trap();
    if (entries[i].record.identity != entries[0].record.identity) __builtin_trap();
    if (i > 0 && entries[i].record.previous_entry_hash != entries[i - 1].entry_hash)
      __builtin_trap();
  }
}

// ---- 3: the local data capsule

// The credential store of a Station whose local data key is the fixed one.
class FixedKeyStore final : public cr::RunnerTokenStore {
 public:
  std::expected<std::optional<std::string>, cr::RunnerError> load() const override {
    return std::nullopt;
  }
  std::expected<void, cr::RunnerError> store(std::string_view) const override { return {}; }
  std::expected<std::optional<cr::CredentialKey>, cr::RunnerError> load_device_key()
      const override {
    return std::nullopt;
  }
  std::expected<void, cr::RunnerError> store_device_key(const cr::CredentialKey&) const override {
    return {};
  }
  std::expected<std::optional<cr::CredentialKey>, cr::RunnerError> load_local_data_key()
      const override {
    return vault_key();
  }
  std::expected<void, cr::RunnerError> store_local_data_key(
      const cr::CredentialKey&) const override {
    return {};
  }
  std::expected<std::optional<cr::CredentialKey>, cr::RunnerError> load_recovery_vault_key()
      const override {
    return std::nullopt;
  }
  std::expected<void, cr::RunnerError> store_recovery_vault_key(
      const cr::CredentialKey&) const override {
    return {};
  }
  std::expected<std::optional<core::StationId>, cr::RunnerError> load_station_id()
      const override {
    return std::nullopt;
  }
  std::expected<void, cr::RunnerError> store_station_id(const core::StationId&) const override {
    return {};
  }
};

void capsule(std::string_view text, bool repair) {
  namespace local = cr::local_data;
  const auto read = json::from_text<local::CapsuleFile>(text);
  if (read) {
    require_round_trip(*read);
    std::size_t bytes = read->entries.size() + read->releases.size();
    for (const auto& [token, entry] : read->entries) bytes += token.size() + entry.value.size();
    if (bytes > text.size()) __builtin_trap();
  } else {
    require_message(read.error().message);
  }

  const auto folder = fresh_folder();
  std::string file(text);
  if (repair) {
    const core::AuditContentKey key(vault_key().bytes());
    const auto sealed =
        key.seal(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!sealed) __builtin_trap();
    file.assign(sealed->begin(), sealed->end());
  }
  write_file(folder / "station.local-data-capsule", file);
  const FixedKeyStore store;
  const auto loaded = local::LocalDataCapsule::load_or_create(store, folder / "station");
  if (!loaded) require_message(loaded.error().message);
  // Garbage never opens; a sealed plaintext loads exactly when it reads as a capsule it keeps.
  const bool keeps = repair && read && read->version >= 1 &&
                     read->version <= local::CapsuleFile::kVersion &&
                     read->entries.size() <= local::kMaxCapsuleEntries;
  if (loaded.has_value() != keeps) __builtin_trap();
}

// ---- 4: the desktop preferences

void preferences(std::string_view text) {
  namespace notifications = tarno::desktop::notifications;
  const auto read = notifications::read_preference_text(text);
  if (read && notifications::read_preference_text(notifications::preference_text(*read)) != read)
    __builtin_trap();
  const auto path = fresh_folder() / "desktop-preferences.json";
  write_file(path, text);
  if (notifications::load_preference_at(path) != read.value_or(false)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where there is such a folder: the readers and the cache flush what they write.
  char in_memory[] = "/dev/shm/tarno-local-files-fuzz-XXXXXX";
  char on_disk[] = "/tmp/tarno-local-files-fuzz-XXXXXX";
  const char* folder = ::mkdtemp(in_memory);
  if (!folder) folder = ::mkdtemp(on_disk);
  if (!folder) __builtin_trap();
  scratch = new fs::path(folder);
  std::atexit(remove_scratch);
  // What is loaded once and kept (the time zone data) is not the input's.
  tarno::station::LocalAvailability scheduled{
      tarno::station::LocalAvailability::Scheduled{"Europe/Amsterdam", {{core::AvailabilityWeekday::Monday, 540, 480}}}};
  (void)scheduled.policy(core::StationId::new_v4(), 1);
  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool repair = (data[0] & 0x80) != 0;
  live.store(0);
  peak.store(0);
  counting.store(true);
  switch ((data[0] & 0x7f) % 5) {
    case 0:
      local_config(text);
      break;
    case 1:
      terminal_cache(text, repair);
      break;
    case 2:
      effect_log(text, repair);
      break;
    case 3:
      capsule(text, repair);
      break;
    default:
      preferences(text);
      break;
  }
  counting.store(false);
  if (peak.load() > memory_bound(size)) {
    std::fprintf(stderr, "local_files_fuzz: %lld bytes at the peak for an input of %zu bytes\n",
                 static_cast<long long>(peak.load()), size);
    __builtin_trap();
  }
  return 0;
}
