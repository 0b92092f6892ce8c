// The effect log's files: begin, append, read and bind, each verified whole before a write.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <memory>

#include "chat_runner/recovery/local_recovery_vault.hpp"
#include "chat_runner/recovery/sealed_file.hpp"
#include "chat_runner/recovery/vault_files.hpp"
#include "core/domain/canonical_json.hpp"
#include "json/format.hpp"
#include "json/read.hpp"

namespace tarno::chat_runner::recovery {
namespace {

using core::DomainError;

// Digits with an optional leading "+", leading zeros allowed, within 32 bits.
std::optional<std::uint32_t> parse_sequence(std::string_view text) {
  // Only one sign is dropped, so "++5" still fails the digit test.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t value = 0;
  // Catches values beyond 32 bits: 4294967295 is read, while 4294967296 gives an out-of-range
  // error and no sequence.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A folder's new entries last only once the folder itself is flushed.
std::expected<void, RecoveryVaultError> flush_wal_folder(const std::filesystem::path& folder) {
  // The flags refuse a final path component that is a symbolic link or not a folder. The condition
  // stops at the first failing step, so no later step runs before errno is read.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid() || !files::flush(fd.get()) || !fd.close())
    return std::unexpected(RecoveryVaultError::io(errno));
  return {};
}

// The same lower bound as in EffectWal::verify, tested early so that a bad time is refused before
// any file or folder is touched.
std::expected<void, RecoveryVaultError> check_time(std::int64_t recorded_at_ms) {
  if (recorded_at_ms < 1) return std::unexpected(DomainError::invalid_time_range("effect WAL entry"));
  return {};
}

}  // namespace

std::expected<void, RecoveryVaultError> LocalRecoveryVault::begin_effect(
    const EffectIdentity& identity, std::vector<EffectMaterialBinding> materials,
    std::int64_t recorded_at_ms) const {
  // Identity, materials and time are all checked before mkdir, because the folder is a lasting
  // claim: bad input found later would leave the action claimed with no entry, and a second call
  // would get AlreadyExists.
  if (auto ids = require_identity_ids(identity); !ids)
    return std::unexpected(std::move(ids.error()));
  EffectWalEvent event = Prepared{std::move(materials)};
  if (auto valid = validate_event(event); !valid) return std::unexpected(std::move(valid.error()));
  if (auto time = check_time(recorded_at_ms); !time) return time;

  const auto folder = effect_dir(identity.action_id);
  // mkdir both tests and claims in one step, so of two callers with the same action only one goes
  // on.
  if (::mkdir(folder.c_str(), 0777) != 0) {
    if (errno == EEXIST) return std::unexpected(RecoveryVaultError::AlreadyExists{});
    return std::unexpected(RecoveryVaultError::io(errno));
  }
  // The process umask can remove bits from the mode given to mkdir, so the exact mode is set here.
  if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(RecoveryVaultError::io(errno));
  // The new folder's name is stored in its parent, so the parent is what must be flushed. This
  // comes before the first entry is written, so the claim lasts even if the work stops there.
  if (auto flushed = flush_wal_folder(folder.parent_path()); !flushed) return flushed;

  auto entry = EffectWalEntry::make(
      EffectWalRecord{EffectWalRecord::kSchemaVersion, identity, 1, std::nullopt, recorded_at_ms,
                      std::move(event)});
  if (!entry) return std::unexpected(std::move(entry.error()));
  // Views the single entry in place as a log of length one, so the first entry meets the same
  // rules that read_effect will apply to it.
  if (auto valid = EffectWal::verify(std::span(&*entry, 1)); !valid) return valid;
  return write_wal_entry(*entry);
}

// Takes no lock. Two callers appending at once read the same last entry and arrive at the same
// sequence and file name, and since entries are only ever created new, one of them fails instead
// of replacing the other's entry.
std::expected<void, RecoveryVaultError> LocalRecoveryVault::append_effect(
    const core::ActionId& action_id, EffectWalEvent event, std::int64_t recorded_at_ms) const {
  if (auto valid = validate_event(event); !valid) return std::unexpected(std::move(valid.error()));
  if (auto time = check_time(recorded_at_ms); !time) return time;
  // Reading also verifies the stored log, so the new entry is chained to a checked one. The
  // identity is copied from there, which is why the caller gives only the action id.
  auto wal = read_effect(action_id);
  if (!wal) return std::unexpected(std::move(wal.error()));
  if (wal->entries.empty()) return std::unexpected(RecoveryVaultError::corrupt("empty effect WAL"));
  const auto& last = wal->entries.back();
  // Adding 1 to the largest 32-bit value would wrap the sequence round to 0.
  if (last.record.sequence == std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(RecoveryVaultError::corrupt("effect WAL sequence overflow"));

  // The wall clock may have stepped back since the last entry: its time is kept, so the log
  // stays in order and a finished change stays provable.
  auto entry = EffectWalEntry::make(EffectWalRecord{
      EffectWalRecord::kSchemaVersion, last.record.identity, last.record.sequence + 1,
      last.entry_hash, std::max(recorded_at_ms, last.record.recorded_at_ms), std::move(event)});
  if (!entry) return std::unexpected(std::move(entry.error()));
  // Adding the entry first lets verify judge it in context: a Started after an Observed comes back
  // as InvalidTransition with nothing written. The push may move the vector's storage, so `last`
  // must not be used after it.
  wal->entries.push_back(*entry);
  if (auto valid = EffectWal::verify(wal->entries); !valid) return valid;
  return write_wal_entry(*entry);
}

std::expected<void, RecoveryVaultError> LocalRecoveryVault::write_wal_entry(
    const EffectWalEntry& entry) const {
  auto bytes = core::canonical_json_bytes(entry);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  const auto& record = entry.record;
  // The label ties the sealed bytes to their action and sequence. read_effect rebuilds it from the
  // action id and the number in the file name, so both sides must use the same values.
  auto sealed = seal(key_, wal_entry_label(record.identity.action_id, record.sequence), *bytes);
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  return write_private_new(
      effect_dir(record.identity.action_id) / wal_entry_file_name(record.sequence), *sealed);
}

std::expected<EffectWal, RecoveryVaultError> LocalRecoveryVault::read_effect(
    const core::ActionId& action_id) const {
  if (action_id.is_nil()) return std::unexpected(DomainError::nil_id("effect_action_id"));
  const auto folder = effect_dir(action_id);
  struct stat status {};
  // lstat looks at the name itself, so a symbolic link fails the folder test below. A missing
  // folder has its own error, NotFound, which the bind methods take to mean that the action has no
  // log.
  if (::lstat(folder.c_str(), &status) != 0) {
    if (errno == ENOENT) return std::unexpected(RecoveryVaultError::NotFound{});
    return std::unexpected(RecoveryVaultError::io(errno));
  }
  if (!S_ISDIR(status.st_mode))
    return std::unexpected(RecoveryVaultError::corrupt("vault directory type"));

  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return std::unexpected(RecoveryVaultError::io(errno));
  std::vector<std::pair<std::uint32_t, std::string>> files;
  while (true) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* item = ::readdir(listing.get());
    if (item == nullptr) {
      if (errno != 0) return std::unexpected(RecoveryVaultError::io(errno));
      break;
    }
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat item_status {};
    if (::fstatat(::dirfd(listing.get()), item->d_name, &item_status, AT_SYMLINK_NOFOLLOW) != 0)
      return std::unexpected(RecoveryVaultError::io(errno));
    if (!json::is_valid_utf8(name))
      return std::unexpected(RecoveryVaultError::corrupt("effect WAL filename"));
    // Temporary names are passed over before the type and suffix tests, so one left in the folder
    // does not make the log unreadable. Anything else unexpected counts as corruption.
    if (name.size() >= kTemporaryPrefix.size() && name.starts_with(kTemporaryPrefix)) continue;
    if (!S_ISREG(item_status.st_mode) || !name.ends_with(".wal"))
      return std::unexpected(RecoveryVaultError::corrupt("effect WAL directory entry"));
    // Removes the 4 characters of ".wal". A file named just ".wal" leaves empty text and is
    // refused.
    const auto sequence = parse_sequence(name.substr(0, name.size() - 4));
    if (!sequence) return std::unexpected(RecoveryVaultError::corrupt("effect WAL filename"));
    files.emplace_back(*sequence, std::string(name));
  }
  // readdir promises no order. Sorting by number puts 9 before 10, which text order would not do
  // for unpadded names. Two names for one number, such as "1.wal" and "01.wal", both stay in the
  // list for verify to judge.
  std::ranges::sort(files);

  EffectWal wal;
  for (const auto& [sequence, name] : files) {
    auto sealed = read_vault_file(folder / name, kMaxWalEntryFileBytes);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    auto plaintext = open_ciphertext(key_, wal_entry_label(action_id, sequence), *sealed);
    if (!plaintext) return std::unexpected(std::move(plaintext.error()));
    auto entry = json::from_text<EffectWalEntry>(*plaintext);
    if (!entry) return std::unexpected(RecoveryVaultError::Serialization{entry.error().text()});
    wal.entries.push_back(std::move(*entry));
  }
  // A missing middle file is found here: with only 1 and 3 present, position 1 holds sequence 3
  // where 2 is expected. A folder without entries ends as "empty effect WAL".
  if (auto valid = EffectWal::verify(wal.entries); !valid)
    return std::unexpected(std::move(valid.error()));
  return wal;
}

// Can be repeated with the same result: once bound, a second call returns true and writes nothing.
// A log that still ends in Prepared or Started gets InvalidTransition from append_effect.
std::expected<bool, RecoveryVaultError> LocalRecoveryVault::bind_result_if_present(
    const core::ActionId& action_id, const core::ContentHash& action_result_hash,
    std::int64_t recorded_at_ms) const {
  auto wal = read_effect(action_id);
  if (!wal) {
    if (wal.error().is<RecoveryVaultError::NotFound>()) return false;
    return std::unexpected(std::move(wal.error()));
  }
  // back() needs at least one entry, which read_effect ensures by refusing an empty log.
  if (const auto* bound = std::get_if<ResultBound>(&wal->entries.back().record.event)) {
    if (bound->action_result_hash == action_result_hash) return true;
    return std::unexpected(RecoveryVaultError::binding_mismatch("terminal action result hash"));
  }
  if (auto appended = append_effect(action_id, ResultBound{action_result_hash}, recorded_at_ms);
      !appended)
    return std::unexpected(std::move(appended.error()));
  return true;
}

std::expected<LocalRecoveryVault::UnknownEffectBinding, RecoveryVaultError>
LocalRecoveryVault::bind_unknown_effect_result(const core::ActionId& action_id,
                                               const core::ContentHash& action_result_hash,
                                               std::int64_t recorded_at_ms) const {
  auto wal = read_effect(action_id);
  if (!wal) {
    if (wal.error().is<RecoveryVaultError::NotFound>()) return UnknownEffectBinding::NoLog;
    // Claimed, and cut before its first entry was written.
    if (wal.error() == RecoveryVaultError::corrupt("empty effect WAL"))
      return UnknownEffectBinding::Unbound;
    return std::unexpected(std::move(wal.error()));
  }
  // The phase order allows no ResultBound after these two, so an append would only fail. Returning
  // here leaves the log unchanged.
  const auto& last = wal->entries.back().record.event;
  if (std::holds_alternative<Prepared>(last) || std::holds_alternative<Started>(last))
    return UnknownEffectBinding::Unbound;
  // The log now ends in Observed, Aborted or ResultBound. One already bound to a different hash
  // still comes back as a binding mismatch.
  auto bound = bind_result_if_present(action_id, action_result_hash, recorded_at_ms);
  if (!bound) return std::unexpected(std::move(bound.error()));
  return UnknownEffectBinding::Bound;
}

}  // namespace tarno::chat_runner::recovery
