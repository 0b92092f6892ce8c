// Recovery command reservations and the cache of their signed results.

#include "chat_runner/recovery/command_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "chat_runner/recovery/local_recovery_vault.hpp"
#include "chat_runner/recovery/sealed_file.hpp"
#include "chat_runner/recovery/vault_files.hpp"
#include "core/domain/canonical_json.hpp"
#include "json/read.hpp"
#include "json/record.hpp"

namespace tarno::chat_runner::recovery {
namespace {

// Hashed into the reference, never stored.
struct RecoveryCommandCacheIdentity {
  // Keeps these hashes apart from those of other records that might hold the same ids and key.
  std::string domain;
  core::StationId station_id;
  core::PassageId passage_id;
  std::string idempotency_key;
};
TARNO_JSON_DECLARE(RecoveryCommandCacheIdentity);

using Identity = RecoveryCommandCacheIdentity;
// These names and values are what gets hashed. A change to them gives the same command another
// reference, so its existing folder would no longer be found and the command could be claimed
// again.
constexpr auto kCacheIdentity =
    json::record<Identity>("RecoveryCommandCacheIdentity", json::field("domain", &Identity::domain),
                           json::field("station_id", &Identity::station_id),
                           json::field("passage_id", &Identity::passage_id),
                           json::field("idempotency_key", &Identity::idempotency_key));

using Reservation = RecoveryCommandReservation;
// The stored form of a claim. It carries the hash of the idempotency key and not the key itself.
constexpr auto kReservation = json::record<Reservation>(
    "RecoveryCommandReservation", json::field("schema_version", &Reservation::schema_version),
    json::field("command_id", &Reservation::command_id),
    json::field("command_hash", &Reservation::command_hash),
    json::field("station_id", &Reservation::station_id),
    json::field("passage_id", &Reservation::passage_id),
    json::field("idempotency_key_hash", &Reservation::idempotency_key_hash),
    json::field("reserved_at_ms", &Reservation::reserved_at_ms));

TARNO_JSON_RECORD(RecoveryCommandCacheIdentity, kCacheIdentity)

constexpr std::string_view kReservationKind = "reservation";
// The kind goes into the seal label and, on reading, also selects the size limit of the file.
constexpr std::string_view kResultKind = "result";

// The command folder must be a real folder: NotFound, Io or Corrupt "vault directory type".
std::expected<void, RecoveryVaultError> ensure_command_dir(const std::filesystem::path& folder) {
  // lstat does not follow a symbolic link, so a link that points to a folder is refused as a wrong
  // type.
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) {
    // NotFound stays apart from other failures because inspect_recovery_command turns it into
    // Absent.
    if (errno == ENOENT) return std::unexpected(RecoveryVaultError::NotFound{});
    return std::unexpected(RecoveryVaultError::io(errno));
  }
  if (!S_ISDIR(status.st_mode))
    return std::unexpected(RecoveryVaultError::corrupt("vault directory type"));
  return {};
}

// Derives the folder name from the three identity fields of the command and lifts a domain error
// into a vault error, so reserving, completing and inspecting all arrive at the same folder.
std::expected<std::string, RecoveryVaultError> reference_of(const core::RecoveryCommandBody& body) {
  auto reference =
      recovery_command_cache_ref(body.station_id, body.passage_id, body.idempotency_key);
  if (!reference) return std::unexpected(RecoveryVaultError(std::move(reference.error())));
  return std::move(*reference);
}

// Flushes the directory itself, because on POSIX systems a new entry in it may be lost in a crash
// until that is done. The steps stop at the first failure, so errno belongs to the step that
// failed.
std::expected<void, RecoveryVaultError> flush_cache_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || !files::flush(fd.get()) || !fd.close())
    return std::unexpected(RecoveryVaultError::io(errno));
  return {};
}

}  // namespace

TARNO_JSON_RECORD(RecoveryCommandReservation, kReservation)

std::expected<std::string, core::DomainError> recovery_command_cache_ref(
    const core::StationId& station_id, const core::PassageId& passage_id,
    std::string_view idempotency_key) {
  // The command id and command hash are not part of the identity. Two different commands with the
  // same Station, Passage and key therefore meet in one folder, where the reservation check tells
  // them apart.
  auto hash = core::ContentHash::of_canonical(RecoveryCommandCacheIdentity{
      std::string(kCommandCacheDomain), station_id, passage_id, std::string(idempotency_key)});
  if (!hash) return std::unexpected(std::move(hash.error()));
  return "rc1-" + hash->to_hex();
}

// Sealing and opening must build the same label. As it names both the folder and the kind, a
// sealed file moved to another command's folder, or a reservation put in place of a result, does
// not match the label it is opened with.
std::string recovery_cache_aad(std::string_view reference, std::string_view kind) {
  return std::string(kCommandCacheDomain) + "/" + std::string(reference) + "/" + std::string(kind);
}

// Compares the stored claim with the command at hand. The key is hashed first because the
// reservation holds only its digest. The reservation time is left out, so a retry at a later time
// still matches its own claim.
std::expected<void, RecoveryVaultError> validate_recovery_reservation_body(
    const RecoveryCommandReservation& reservation, const core::RecoveryCommandBody& command,
    const core::ContentHash& command_hash) {
  if (reservation.command_id != command.command_id || reservation.command_hash != command_hash ||
      reservation.station_id != command.station_id ||
      reservation.passage_id != command.passage_id ||
      reservation.idempotency_key_hash != core::ContentHash::digest(command.idempotency_key))
    return std::unexpected(RecoveryVaultError::binding_mismatch("recovery command reservation"));
  return {};
}

std::expected<void, RecoveryVaultError> validate_cached_recovery_result_body(
    const core::SignedRecoveryResult& result, const core::RecoveryCommandBody& command,
    const core::ContentHash& command_hash) {
  // Integrity comes first, so the comparisons below work on a result whose contents agree with
  // themselves.
  if (auto intact = result.verify_integrity(); !intact)
    return std::unexpected(RecoveryVaultError(std::move(intact.error())));
  const auto& body = result.result;
  // The equal sizes tested here are what makes targets[i] valid in the loop, which does not start
  // once `same` is false.
  bool same = body.command_id == command.command_id && body.command_hash == command_hash &&
              body.station_id == command.station_id && body.passage_id == command.passage_id &&
              body.outcomes.size() == command.targets.size();
  // Order matters: outcomes for targets A, B do not answer a command that lists B, A.
  for (std::size_t i = 0; same && i < body.outcomes.size(); ++i)
    same = body.outcomes[i].target == command.targets[i];
  if (!same)
    return std::unexpected(RecoveryVaultError::binding_mismatch("cached recovery result command"));
  return {};
}

// Builds the path only; the folder may not exist. The parent "command-results" must already be
// there when a command is reserved, since mkdir creates a single level.
std::filesystem::path LocalRecoveryVault::command_dir(std::string_view reference) const {
  return root_ / "command-results" / std::string(reference);
}

// Reads one sealed record and returns its plaintext. A missing file must come back as NotFound and
// nothing else, because callers take that as a run that has not finished, while other errors stop
// them.
std::expected<std::string, RecoveryVaultError> LocalRecoveryVault::read_recovery_cache_file(
    const std::filesystem::path& path, std::string_view reference, std::string_view kind) const {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return std::unexpected(RecoveryVaultError::NotFound{});
    return std::unexpected(RecoveryVaultError::io(errno));
  }
  // Links, folders and devices are refused before the file is read.
  if (!S_ISREG(status.st_mode))
    return std::unexpected(RecoveryVaultError::corrupt("vault file type"));
  // The limit depends on the kind, so a reservation is not allowed the size of a result.
  auto sealed = read_vault_file(path, kind == kReservationKind ? kMaxReservationFileBytes
                                                                : kMaxCommandResultFileBytes);
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  // The label is rebuilt from what the caller expects to find, not from anything in the file.
  return open_ciphertext(key_, recovery_cache_aad(reference, kind), *sealed);
}

// Opens and parses the claim, then checks its version and time. It does not compare the claim with
// a command; callers follow it with validate_recovery_reservation_body.
std::expected<RecoveryCommandReservation, RecoveryVaultError>
LocalRecoveryVault::read_recovery_command_reservation(const std::filesystem::path& command_dir,
                                                      std::string_view reference) const {
  auto plaintext =
      read_recovery_cache_file(command_dir / "reservation.bin", reference, kReservationKind);
  if (!plaintext) return std::unexpected(std::move(plaintext.error()));
  auto reservation = json::from_text<RecoveryCommandReservation>(*plaintext);
  if (!reservation)
    return std::unexpected(RecoveryVaultError::Serialization{reservation.error().text()});
  // A time below 1 cannot come from reserve_recovery_command, which refuses such a `now_ms`.
  if (reservation->schema_version != RecoveryCommandReservation::kSchemaVersion ||
      reservation->reserved_at_ms < 1)
    return std::unexpected(RecoveryVaultError::corrupt("recovery command reservation"));
  return std::move(*reservation);
}

// Opens and parses only. Before a result is relied on it must be compared, either with the command
// through validate_cached_recovery_result_body or with a result already checked that way.
std::expected<core::SignedRecoveryResult, RecoveryVaultError>
LocalRecoveryVault::read_cached_recovery_result(const std::filesystem::path& path,
                                                std::string_view reference) const {
  auto plaintext = read_recovery_cache_file(path, reference, kResultKind);
  if (!plaintext) return std::unexpected(std::move(plaintext.error()));
  auto result = json::from_text<core::SignedRecoveryResult>(*plaintext);
  if (!result) return std::unexpected(RecoveryVaultError::Serialization{result.error().text()});
  return std::move(*result);
}

// Claims the command or reports what an earlier claim left. Only the caller that gets Reserved may
// run the command; it then stores the outcome with complete_recovery_command. Completed hands back
// the stored result, and Unfinished means the command must not be run again on the strength of
// this call.
std::expected<RecoveryReservationState, RecoveryVaultError>
LocalRecoveryVault::reserve_recovery_command(const core::AuthorizedRecoveryCommand& command,
                                             std::int64_t now_ms) const {
  // Checked before anything is created, so a bad time leaves no claim behind.
  if (now_ms < 1)
    return std::unexpected(
        RecoveryVaultError(core::DomainError::invalid_time_range("recovery reservation")));
  const auto& body = command.command();
  auto reference = reference_of(body);
  if (!reference) return std::unexpected(std::move(reference.error()));
  const auto folder = command_dir(*reference);

  // The folder's creation is the claim: exactly one caller creates it.
  if (::mkdir(folder.c_str(), 0777) == 0) {
    // The mode given to mkdir is narrowed by the process umask, so chmod sets the exact owner-only
    // mode. An error from here on leaves the folder in place, and later calls then find the
    // command already claimed.
    if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(RecoveryVaultError::io(errno));
    // The parent holds the new folder's entry. It is flushed before Reserved is returned, so that
    // a crash during the run does not make the command look unclaimed.
    if (auto flushed = flush_cache_folder(folder.parent_path()); !flushed)
      return std::unexpected(std::move(flushed.error()));
    const RecoveryCommandReservation reservation{RecoveryCommandReservation::kSchemaVersion,
                                                 body.command_id,
                                                 command.command_hash(),
                                                 body.station_id,
                                                 body.passage_id,
                                                 core::ContentHash::digest(body.idempotency_key),
                                                 now_ms};
    auto bytes = core::canonical_json_bytes(reservation);
    if (!bytes) return std::unexpected(RecoveryVaultError(std::move(bytes.error())));
    auto sealed = seal(key_, recovery_cache_aad(*reference, kReservationKind), *bytes);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    // Reserved is returned only after this write succeeds, since complete_recovery_command needs
    // the reservation to accept a result.
    if (auto written = write_private_new(folder / "reservation.bin", *sealed); !written)
      return std::unexpected(std::move(written.error()));
    return RecoveryReservationState{RecoveryReservationState::Reserved{}};
  }
  // errno is still the one from mkdir, as no other call comes between. EEXIST also covers a plain
  // file or a link of that name, hence the type check that follows.
  if (errno != EEXIST) return std::unexpected(RecoveryVaultError::io(errno));

  if (auto dir = ensure_command_dir(folder); !dir) return std::unexpected(std::move(dir.error()));
  auto reservation = read_recovery_command_reservation(folder, *reference);
  if (!reservation) {
    // The claimer is still between mkdir and its write, or stopped there. Both look the same from
    // here, so neither lets this call take over.
    if (reservation.error().is<RecoveryVaultError::NotFound>())
      return RecoveryReservationState{RecoveryReservationState::Unfinished{}};
    return std::unexpected(std::move(reservation.error()));
  }
  // Another command that reuses the key ends here with BindingMismatch, before the stored result
  // is opened.
  if (auto match = validate_recovery_reservation_body(*reservation, body, command.command_hash());
      !match)
    return std::unexpected(std::move(match.error()));
  auto result = read_cached_recovery_result(folder / "result.bin", *reference);
  if (!result) {
    // A valid reservation without a result: the run is still going or ended without storing one.
    if (result.error().is<RecoveryVaultError::NotFound>())
      return RecoveryReservationState{RecoveryReservationState::Unfinished{}};
    return std::unexpected(std::move(result.error()));
  }
  // The stored result is checked against this command before it is handed out, even though its
  // seal opened.
  if (auto match = validate_cached_recovery_result_body(*result, body, command.command_hash());
      !match)
    return std::unexpected(std::move(match.error()));
  return RecoveryReservationState{RecoveryReservationState::Completed{std::move(*result)}};
}

// Stores the result of a reserved command. Without an earlier reservation it fails with NotFound.
// Storing an equal result again succeeds, so a caller may repeat the call after an unclear
// failure; a different result gives BindingMismatch and the stored one stays.
std::expected<void, RecoveryVaultError> LocalRecoveryVault::complete_recovery_command(
    const core::AuthorizedRecoveryCommand& command,
    const core::SignedRecoveryResult& result) const {
  const auto& body = command.command();
  auto reference = reference_of(body);
  if (!reference) return std::unexpected(std::move(reference.error()));
  const auto folder = command_dir(*reference);
  if (auto dir = ensure_command_dir(folder); !dir) return std::unexpected(std::move(dir.error()));
  auto reservation = read_recovery_command_reservation(folder, *reference);
  if (!reservation) return std::unexpected(std::move(reservation.error()));
  if (auto match = validate_recovery_reservation_body(*reservation, body, command.command_hash());
      !match)
    return std::unexpected(std::move(match.error()));
  // A result that does not answer this command is refused before it can reach the disk, because a
  // stored result is not replaced later.
  if (auto match = validate_cached_recovery_result_body(result, body, command.command_hash());
      !match)
    return std::unexpected(std::move(match.error()));

  const auto path = folder / "result.bin";
  // Used when the write below loses a race. It reads the file afresh, since the lookup before the
  // write found nothing.
  const auto same_as_stored = [&]() -> std::expected<void, RecoveryVaultError> {
    auto stored = read_cached_recovery_result(path, *reference);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (*stored != result)
      return std::unexpected(RecoveryVaultError::binding_mismatch("cached recovery result"));
    return {};
  };
  // The usual repeat is settled here without sealing or writing.
  auto stored = read_cached_recovery_result(path, *reference);
  if (stored) {
    if (*stored != result)
      return std::unexpected(RecoveryVaultError::binding_mismatch("cached recovery result"));
    return {};
  }
  // Only a missing file lets the write go ahead. A result that exists but cannot be read or parsed
  // is reported and left as it is.
  if (!stored.error().is<RecoveryVaultError::NotFound>())
    return std::unexpected(std::move(stored.error()));
  auto bytes = core::canonical_json_bytes(result);
  if (!bytes) return std::unexpected(RecoveryVaultError(std::move(bytes.error())));
  // The label ends in "result", matching what read_cached_recovery_result uses to open the file.
  auto sealed = seal(key_, recovery_cache_aad(*reference, kResultKind), *bytes);
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  if (auto written = write_private_new(path, *sealed); !written) {
    // Another writer came first: its result must be this one.
    if (written.error().is<RecoveryVaultError::AlreadyExists>()) return same_as_stored();
    return std::unexpected(std::move(written.error()));
  }
  return {};
}

// Reports how far a command has come without claiming it: no folder is created and no file
// written. It starts from a bare body, so it validates the body and computes the command hash
// itself, where reserving takes the hash from the authorized command.
std::expected<RecoveryCommandCacheState, RecoveryVaultError>
LocalRecoveryVault::inspect_recovery_command(const core::RecoveryCommandBody& body) const {
  if (auto valid = body.validate(); !valid)
    return std::unexpected(RecoveryVaultError(std::move(valid.error())));
  auto command_hash = core::ContentHash::of_canonical(body);
  if (!command_hash) return std::unexpected(RecoveryVaultError(std::move(command_hash.error())));
  auto reference = reference_of(body);
  if (!reference) return std::unexpected(std::move(reference.error()));
  const auto folder = command_dir(*reference);
  if (auto dir = ensure_command_dir(folder); !dir) {
    // No folder means no claim. The answer may be outdated at once, so the right to run comes from
    // reserve_recovery_command alone.
    if (dir.error().is<RecoveryVaultError::NotFound>()) return RecoveryCommandCacheState::Absent;
    return std::unexpected(std::move(dir.error()));
  }
  auto reservation = read_recovery_command_reservation(folder, *reference);
  if (!reservation) {
    // The folder alone is already a claim, so this is Unfinished and not Absent.
    if (reservation.error().is<RecoveryVaultError::NotFound>())
      return RecoveryCommandCacheState::Unfinished;
    return std::unexpected(std::move(reservation.error()));
  }
  // A folder claimed by a different command with the same key gives an error here, not one of the
  // three states.
  if (auto match = validate_recovery_reservation_body(*reservation, body, *command_hash); !match)
    return std::unexpected(std::move(match.error()));
  auto result = read_cached_recovery_result(folder / "result.bin", *reference);
  if (!result) {
    if (result.error().is<RecoveryVaultError::NotFound>())
      return RecoveryCommandCacheState::Unfinished;
    return std::unexpected(std::move(result.error()));
  }
  // Completed is reported only for a result that passes the same checks as in
  // reserve_recovery_command.
  if (auto match = validate_cached_recovery_result_body(*result, body, *command_hash); !match)
    return std::unexpected(std::move(match.error()));
  return RecoveryCommandCacheState::Completed;
}

}  // namespace tarno::chat_runner::recovery
