#pragma once

// The service calls of one supervisor operation, bound to the signed-in session the operation
// belongs to: once that session has ended (its account signed out, or another signed in), no
// call starts, a call in flight is cancelled and no answer is passed on, so an operation left
// over from the previous session never acts with the next session's token, nor keeps the next
// session waiting. Only the supervisor's own files include this.

#include <cstdint>
#include <memory>
#include <optional>

#include "runtime/cancellation.hpp"
#include "station/service_calls.hpp"

namespace tarno::station {

struct SupervisorShared;

inline constexpr const char* kSessionEnded =
    "the signed-in session that started this Station operation has ended";

class SessionBoundCalls final : public StationServiceCalls {
 public:
  SessionBoundCalls(StationServiceCalls& inner, std::shared_ptr<SupervisorShared> shared,
                    std::uint64_t session)
      : inner_(inner), shared_(std::move(shared)), session_(session) {}

  ServiceCall<std::vector<RolloutFlag>> feature_flags() override;
  ServiceCall<std::vector<RegisteredRunner>> list_runners() override;
  ServiceCall<void> rename_runner(std::string id, std::string name) override;
  ServiceCall<IssuedPairing> create_pairing(std::string station_name,
                                            std::optional<std::string> expected_platform,
                                            std::uint16_t protocol_version) override;
  ServiceCall<void> confirm_pairing(std::string pairing_id, std::string human_code,
                                    IntendedStation intended_station) override;
  ServiceCall<std::string> realtime_ws_url() override;

  ServiceCall<AccountIdentity> account() override;
  ServiceCall<std::vector<OrganisationMember>> list_members() override;
  ServiceCall<void> get_station(std::string id) override;
  ServiceCall<void> update_station(std::string id, StationRecordUpdate update) override;
  ServiceCall<void> station_lifecycle(std::string id, std::string action) override;
  ServiceCall<void> put_station_availability(std::string station_id, json::Value policy) override;
  ServiceCall<std::vector<std::string>> list_chambers(std::string station_id) override;
  ServiceCall<void> create_chamber(std::string station_id, NewChamberRecord input) override;
  ServiceCall<void> update_chamber(std::string id, ChamberRecordUpdate update) override;
  ServiceCall<void> delete_chamber(std::string id) override;
  ServiceCall<std::vector<SharingGrant>> station_grants(std::string station_id) override;
  ServiceCall<void> put_station_grant(std::string station_id, SharingGrantInput input) override;
  ServiceCall<void> remove_station_grant(std::string station_id, std::string grant_id) override;
  ServiceCall<std::vector<SharingGrant>> chamber_grants(std::string chamber_id) override;
  ServiceCall<void> put_chamber_grant(std::string chamber_id, SharingGrantInput input) override;
  ServiceCall<void> remove_chamber_grant(std::string chamber_id, std::string grant_id) override;

 private:
  bool live() const;
  // The session's end, while it is still live.
  std::optional<runtime::CancellationToken> session_end() const;
  // The call is only created here and starts when awaited, so a refused one never starts.
  template <class T>
  ServiceCall<T> bound(ServiceCall<T> call);

  StationServiceCalls& inner_;
  std::shared_ptr<SupervisorShared> shared_;
  std::uint64_t session_;
};

}  // namespace tarno::station
