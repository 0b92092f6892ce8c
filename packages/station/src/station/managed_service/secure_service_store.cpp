/*
 * Keeps one signed record and one lease file per Station in a private folder that is opened and
 * checked once, then reached by name relative to that handle. Reads take no lock. Both ways of
 * writing take the folder's record lock and share one routine that writes a temporary file and
 * renames it over the record; the conditional write also reads and compares under that lock. The
 * lease is separate: its lock sits on the lease file, which is handed to the caller and holds the
 * lease while it stays open.
 */
#include "station/managed_service/secure_service_store.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/descriptor_io.hpp"
#include "json/read.hpp"

namespace tarno::station::managed_service {
namespace {

namespace fs = std::filesystem;
using Kind = ManagedServiceErrorKind;

std::unexpected<ManagedServiceError> unsafe_store_file() {
  return std::unexpected(ManagedServiceError(Kind::UnsafeLocalFile));
}
std::unexpected<ManagedServiceError> store_io(int error) {
  return std::unexpected(
      ManagedServiceError::from_io(std::error_code(error, std::generic_category())));
}
bool is_missing(const ManagedServiceError& error) {
  return error.kind == Kind::Io && error.io == std::errc::no_such_file_or_directory;
}

// lstat sees a symbolic link in the last place as a link, so it is refused even when it points to
// a folder. The owner is not tested here; open does that later through the handle.
std::expected<void, ManagedServiceError> ensure_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);
  if (error) return std::unexpected(ManagedServiceError::from_io(error));
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    if (errno != ENOENT) return store_io(errno);
    // Another process may create it first; that folder is tested like any other.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return store_io(errno);
    return {};
  }
  if (!S_ISDIR(info.st_mode)) return unsafe_store_file();
  return {};
}

// The path, as it resolves now, must lead to the very folder that was opened.
std::expected<void, ManagedServiceError> same_folder(const fs::path& folder, int handle) {
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return store_io(errno);
  struct stat by_path {};
  const int status = ::stat(resolved, &by_path);
  // Saved at once, because free may change errno before the failure is reported.
  const int stat_error = errno;
  std::free(resolved);
  if (status != 0) return store_io(stat_error);
  struct stat by_handle {};
  if (::fstat(handle, &by_handle) != 0) return store_io(errno);
  // Device and inode together identify a folder, so another one put at the path after the open
  // gives a different pair.
  if (by_path.st_dev != by_handle.st_dev || by_path.st_ino != by_handle.st_ino) return unsafe_store_file();
  return {};
}

// The record lock: an exclusive lock on a new open of the folder itself, so that writers take
// turns whether they share a process (each open is its own) or not. Held for one compare and
// write at most, so it is waited for.
std::expected<UniqueFd, ManagedServiceError> lock_records(int folder) {
  // A fresh open matters: a duplicated descriptor would share the first one's lock, and two
  // threads writing through one store would not exclude each other.
  UniqueFd lock(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!lock.valid()) return store_io(errno);
  while (::flock(lock.get(), LOCK_EX) != 0)
    if (errno != EINTR) return store_io(errno);
  return lock;
}

std::string temporary_name() {
  return ".service-record-" + std::to_string(::getpid()) + "-" +
         core::format_uuid(core::random_uuid_v4()) + ".tmp";
}

}  // namespace

std::string record_file_name(const core::StationId& station) {
  return "station-" + station.to_string() + ".record.json";
}
std::string lease_file_name(const core::StationId& station) {
  return "station-" + station.to_string() + ".lease";
}

std::expected<SecureServiceStore, ManagedServiceError> SecureServiceStore::open(
    const fs::path& folder) {
  // A relative path would depend on the working directory, and "/" has an empty relative part;
  // neither may reach the step that changes the folder's bits.
  if (!folder.is_absolute() || folder.relative_path().empty()) return unsafe_store_file();
  if (auto made = ensure_folder(folder); !made) return std::unexpected(std::move(made.error()));
  auto handle = open_directory_no_follow(folder);
  if (!handle) return std::unexpected(std::move(handle.error()));
  if (auto hardened = harden_private_directory_handle(handle->get()); !hardened)
    return std::unexpected(std::move(hardened.error()));
  if (auto valid = validate_private_directory_handle(handle->get()); !valid)
    return std::unexpected(std::move(valid.error()));
  if (auto same = same_folder(folder, handle->get()); !same)
    return std::unexpected(std::move(same.error()));
  // Copies of the store share this one open folder, which closes with the last of them.
  return SecureServiceStore(std::make_shared<const UniqueFd>(std::move(*handle)));
}

// Needs no lock, because writers rename a complete file into place; this also lets
// write_record_over call it while holding the lock. An absent file is an empty optional, while one
// that fails validation or parsing is an error.
std::expected<std::optional<SignedServiceRecord>, ManagedServiceError>
SecureServiceStore::read_record(const core::StationId& station) const {
  auto file = open_private_no_follow_at(handle(), record_file_name(station), false, false);
  if (!file) {
    if (is_missing(file.error())) return std::nullopt;
    return std::unexpected(std::move(file.error()));
  }
  if (auto valid = validate_private_file(file->get()); !valid)
    return std::unexpected(std::move(valid.error()));
  auto bytes = read_whole_file(file->get());
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto record = parse_record(*bytes);
  if (!record) return std::unexpected(std::move(record.error()));
  // The file name does not prove whose record is inside: one of Station B copied to A's file name
  // parses, but is refused here.
  if (record->body.station_id != station)
    return std::unexpected(ManagedServiceError(Kind::StationMismatch));
  return std::move(*record);
}

std::expected<void, ManagedServiceError> SecureServiceStore::write_record(
    const SignedServiceRecord& record) const {
  auto lock = lock_records(handle());
  if (!lock) return std::unexpected(std::move(lock.error()));
  return write_record_locked(record);
}

std::expected<void, ManagedServiceError> SecureServiceStore::write_record_over(
    const SignedServiceRecord& expected, const SignedServiceRecord& record,
    const std::function<void()>& compared) const {
  auto lock = lock_records(handle());
  if (!lock) return std::unexpected(std::move(lock.error()));
  auto stored = read_record(expected.body.station_id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored || **stored != expected)
    return std::unexpected(ManagedServiceError(Kind::IllegalRecordTransition));
  if (compared) compared();
  // Calling write_record here would hang: it opens the folder again and would wait for the lock
  // this call already holds.
  return write_record_locked(record);
}

// The caller must hold the record lock. Encoding comes first, so a record that cannot become text
// leaves the folder untouched.
std::expected<void, ManagedServiceError> SecureServiceStore::write_record_locked(
    const SignedServiceRecord& record) const {
  auto text = record_text(record);
  if (!text) return std::unexpected(std::move(text.error()));
  const auto target = record_file_name(record.body.station_id);
  {
    // An absent target is the normal first write, but an existing one that fails validation stops
    // the write instead of being renamed over.
    auto probe = open_private_no_follow_at(handle(), target, false, false);
    if (probe) {
      if (auto valid = validate_private_file(probe->get()); !valid)
        return std::unexpected(std::move(valid.error()));
    } else if (!is_missing(probe.error())) {
      return std::unexpected(std::move(probe.error()));
    }
  }
  const auto temporary = temporary_name();
  auto file = open_private_no_follow_at(handle(), temporary, true, true);
  if (!file) return std::unexpected(std::move(file.error()));
  // A file that fails the test is left in place: it is not ours to remove.
  if (auto valid = validate_private_file(file->get()); !valid)
    return std::unexpected(std::move(valid.error()));

  // Each step runs only if the one before succeeded. The data is flushed before the rename, or a
  // crash could leave the record's name on incomplete bytes; the folder is flushed after it so
  // that the new name lasts.
  auto written = write_all(file->get(), *text);
  if (written && !files::flush(file->get())) written = store_io(errno);
  if (written && ::renameat(handle(), temporary.c_str(), handle(), target.c_str()) != 0)
    written = store_io(errno);
  if (written && !files::flush(handle())) written = store_io(errno);
  // If only the folder flush failed, the rename has already happened: the unlink finds nothing,
  // and the caller gets an error although the new record is in place.
  if (!written) {
    (void)::unlinkat(handle(), temporary.c_str(), 0);
    return written;
  }
  return {};
}

std::expected<ServiceLease, ManagedServiceError> SecureServiceStore::acquire_lease(
    const core::StationId& station, std::uint32_t pid, std::int64_t now_ms) const {
  auto file = open_private_no_follow_at(handle(), lease_file_name(station), true, false);
  if (!file) return std::unexpected(std::move(file.error()));
  // flock binds the lock to this open file: a second open, in this process or another, is
  // refused while this one stays open.
  while (::flock(file->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      return std::unexpected(ManagedServiceError(Kind::ServiceAlreadyRunning));
    return store_io(errno);
  }
  // The contents are looked at only under the lock. An early return from here on closes the file
  // and so gives the lease up.
  if (auto valid = validate_private_file(file->get()); !valid)
    return std::unexpected(std::move(valid.error()));
  if (::lseek(file->get(), 0, SEEK_SET) != 0) return store_io(errno);
  auto bytes = read_whole_file(file->get());
  if (!bytes) return std::unexpected(std::move(bytes.error()));

  std::optional<std::uint32_t> previous;
  if (!bytes->empty()) {
    auto lease = json::from_text<LeaseRecord>(*bytes);
    if (!lease) return std::unexpected(ManagedServiceError::from_json(lease.error().message));
    if (lease->station_id != station) return unsafe_store_file();
    // Holding the lock shows that the former holder has let go of it. With "active" and pid 41 in
    // the file and 97 taking the lease, 41 is reported; a released lease or an equal pid reports
    // nothing.
    if (lease->state == LeaseState::Active && lease->pid != pid) previous = lease->pid;
  }
  // Written through the locked descriptor: a new file renamed over this one would leave the lock
  // on the old file, and another process could lock the new.
  if (auto written =
          write_locked_json(file->get(), LeaseRecord{station, pid, LeaseState::Active, now_ms});
      !written)
    return std::unexpected(std::move(written.error()));
  return ServiceLease{std::move(*file), station, pid, previous};
}

}  // namespace tarno::station::managed_service
