// A pairing confirmed on the Station page becomes this computer's registration under the
// lifecycle lock: a resume or activation saving the configuration at the same time would
// otherwise write over it, or run the registration it replaces.
#include <sodium.h>

#include "station/config/config_file.hpp"
#include "station/supervisor/session_bound_calls.hpp"
#include "station/supervisor/station_supervisor.hpp"
#include "station/supervisor/supervisor_shared.hpp"

namespace tarno::station {

Outcome<StationStatus> StationSupervisor::install_pairing_and_resume(
    StationServiceCalls& session, std::string owner_user_id, std::string pairing_id,
    std::string human_code, IntendedStation intended) const {
  return [](StationSupervisor self, std::uint64_t id, StationServiceCalls& calls,
            std::string owner, std::string pairing, std::string code,
            IntendedStation station) -> Outcome<StationStatus> {
    co_return co_await self.install_pairing_in_session(id, calls, std::move(owner),
                                                       std::move(pairing), std::move(code),
                                                       std::move(station));
  }(*this, current_session(), session, std::move(owner_user_id), std::move(pairing_id),
         std::move(human_code), std::move(intended));
}

Outcome<StationStatus> StationSupervisor::install_pairing_in_session(
    std::uint64_t session_id, StationServiceCalls& session, std::string owner_user_id,
    std::string pairing_id, std::string human_code, IntendedStation intended) const {
  const auto shared = shared_;
  auto held = co_await hold_lifecycle(shared, session_id);
  if (!held) co_return std::unexpected(std::move(held.error()));
  const auto folder = shared->hooks.config_folder();
  if (!folder) co_return std::unexpected(RunnerError{kNoConfigDir});
  auto installed =
      install_confirmed_pairing_in(*folder, owner_user_id, pairing_id, human_code, intended);
  // The one-time code is not needed again; it does not stay in memory.
  sodium_memzero(human_code.data(), human_code.size());
  if (!installed) co_return std::unexpected(std::move(installed.error()));
  co_return co_await resume_locked(session_id, session);
}

}  // namespace tarno::station
