#pragma once

// The private "managed-service" folder: one service record and one lease file per Station,
// reached only through the open folder handle. The record is replaced atomically; the lease is
// an exclusive, non-blocking lock on its file, so at most one service process per Station runs.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/domain/identifiers.hpp"
#include "station/managed_service/managed_service_error.hpp"
#include "station/managed_service/private_files.hpp"
#include "station/managed_service/service_record.hpp"

namespace tarno::station::managed_service {

std::string record_file_name(const core::StationId& station);  // "station-{}.record.json"
std::string lease_file_name(const core::StationId& station);   // "station-{}.lease"

// What taking the lease yields. The lock lives as long as `file` stays open; closing it, also by
// the process's death, lets the lease go (the file then still says "active" unless the holder
// wrote "released" first).
struct ServiceLease {
  UniqueFd file;
  core::StationId station_id;
  std::uint32_t pid = 0;
  // The holder named in the file when it still said "active" under another process id: that
  // process ended without letting go.
  std::optional<std::uint32_t> previous_active_pid;
};

class SecureServiceStore {
 public:
  // Creates the folder (0700) and its missing parents, sets its bits to 0700, checks owner and
  // type, and that the path still leads to the folder that was opened.
  static std::expected<SecureServiceStore, ManagedServiceError> open(
      const std::filesystem::path& folder);

  // None when the Station has no record file. The tag is not checked here.
  std::expected<std::optional<SignedServiceRecord>, ManagedServiceError> read_record(
      const core::StationId& station) const;
  // Replaces the Station's record file whole: the old file or the complete new one. Every
  // writer of a record, in this process or another, holds the folder's record lock to write.
  std::expected<void, ManagedServiceError> write_record(const SignedServiceRecord& record) const;
  // The same, only over `expected` (revision and tag included): the file is read, compared and
  // replaced under that one lock, so no other writer's record can land between the compare and
  // the write and be lost. IllegalRecordTransition when the file holds anything else.
  // `compared` runs under the lock once the compare passed (tests only).
  std::expected<void, ManagedServiceError> write_record_over(
      const SignedServiceRecord& expected, const SignedServiceRecord& record,
      const std::function<void()>& compared = {}) const;
  // ServiceAlreadyRunning, at once, while another open file holds the Station's lease.
  std::expected<ServiceLease, ManagedServiceError> acquire_lease(const core::StationId& station,
                                                                 std::uint32_t pid,
                                                                 std::int64_t now_ms) const;

  int handle() const { return folder_->get(); }

 private:
  explicit SecureServiceStore(std::shared_ptr<const UniqueFd> folder)
      : folder_(std::move(folder)) {}
  std::expected<void, ManagedServiceError> write_record_locked(
      const SignedServiceRecord& record) const;
  std::shared_ptr<const UniqueFd> folder_;
};

}  // namespace tarno::station::managed_service
