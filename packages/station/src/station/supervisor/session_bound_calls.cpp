/*
 * Ties service calls to the session they were made for, so work begun for one account cannot act
 * on an answer once that account has signed out. Each forwarder builds the inner call and hands it
 * to one shared coroutine, which checks the session, races the call against the session's end and
 * checks again. The session slot is shared with the supervisor and read only under its mutex. That
 * coroutine uses this object after suspending, so the wrapper must outlive the calls it returns.
 */
#include "station/supervisor/session_bound_calls.hpp"

#include "runtime/unless_cancelled.hpp"
#include "station/supervisor/supervisor_shared.hpp"

namespace tarno::station {

// Takes the slot mutex itself, so it must not be called with that mutex held. The answer can be
// out of date as soon as the lock is released.
bool SessionBoundCalls::live() const {
  std::lock_guard lock(shared_->slot_mutex);
  return session_live_locked(*shared_, session_);
}

// Liveness and token are read under one lock. With two separate locks the slot could pass to the
// next session in between, and this call would then wait on the wrong session's end.
std::optional<runtime::CancellationToken> SessionBoundCalls::session_end() const {
  std::lock_guard lock(shared_->slot_mutex);
  if (!session_live_locked(*shared_, session_)) return std::nullopt;
  // Returned by value, so the wait on it needs no lock.
  return shared_->slot.session_end;
}

// The one place where the session rule is applied; a forwarder that skipped it would let a late
// answer through. For example, a call made in session 3 that is answered after session 4 has begun
// yields kSessionEnded, even if the service reported success. For calls that change something,
// that error therefore does not prove the service left things as they were.
template <class T>
ServiceCall<T> SessionBoundCalls::bound(ServiceCall<T> call) {
  // No lock is held across the await below, so a slow call does not block other users of the slot.
  const auto ended = session_end();
  if (!ended) co_return std::unexpected(ServiceCallError{false, kSessionEnded});
  // The session's end cancels the call: the operation goes on at once rather than hold the
  // lifecycle lock, and the next account's operations with it, until a stalled call gives up.
  auto answer = co_await runtime::unless_cancelled(*ended, std::move(call));
  // An answer that arrives after the session ended belongs to nobody any more.
  if (!answer || !live()) co_return std::unexpected(ServiceCallError{false, kSessionEnded});
  // This is the inner call's whole result, so an error from the service reaches the caller
  // unchanged and stays distinct from a session that ended.
  co_return std::move(*answer);
}

// The forwarders below share this shape: `T` is deduced from the inner call, and the result type
// is the same with or without the wrapper.
ServiceCall<std::vector<RolloutFlag>> SessionBoundCalls::feature_flags() {
  return bound(inner_.feature_flags());
}
ServiceCall<std::vector<RegisteredRunner>> SessionBoundCalls::list_runners() {
  return bound(inner_.list_runners());
}
// Text arguments are taken by value and moved on, so the inner call does not depend on the
// caller's strings.
ServiceCall<void> SessionBoundCalls::rename_runner(std::string id, std::string name) {
  return bound(inner_.rename_runner(std::move(id), std::move(name)));
}
ServiceCall<IssuedPairing> SessionBoundCalls::create_pairing(
    std::string station_name, std::optional<std::string> expected_platform,
    std::uint16_t protocol_version) {
  return bound(inner_.create_pairing(std::move(station_name), std::move(expected_platform),
                                     protocol_version));
}
// If the session ends while this waits, the pairing may already be confirmed at the service
// although the caller sees an error.
ServiceCall<void> SessionBoundCalls::confirm_pairing(std::string pairing_id,
                                                     std::string human_code,
                                                     IntendedStation intended_station) {
  return bound(inner_.confirm_pairing(std::move(pairing_id), std::move(human_code),
                                      std::move(intended_station)));
}
ServiceCall<std::string> SessionBoundCalls::realtime_ws_url() {
  return bound(inner_.realtime_ws_url());
}
// Resume compares this identity with the stored owner, so an answer from an ended session must not
// get through.
ServiceCall<AccountIdentity> SessionBoundCalls::account() { return bound(inner_.account()); }
ServiceCall<std::vector<OrganisationMember>> SessionBoundCalls::list_members() {
  return bound(inner_.list_members());
}
// Carries no record back, only whether the lookup succeeded.
ServiceCall<void> SessionBoundCalls::get_station(std::string id) {
  return bound(inner_.get_station(std::move(id)));
}
ServiceCall<void> SessionBoundCalls::update_station(std::string id, StationRecordUpdate update) {
  return bound(inner_.update_station(std::move(id), std::move(update)));
}
// `action` is passed on as given; no value is checked or rejected here.
ServiceCall<void> SessionBoundCalls::station_lifecycle(std::string id, std::string action) {
  return bound(inner_.station_lifecycle(std::move(id), std::move(action)));
}
// The policy is forwarded as ready-made JSON, so its shape is the caller's responsibility.
ServiceCall<void> SessionBoundCalls::put_station_availability(std::string station_id,
                                                              json::Value policy) {
  return bound(inner_.put_station_availability(std::move(station_id), std::move(policy)));
}
ServiceCall<std::vector<std::string>> SessionBoundCalls::list_chambers(std::string station_id) {
  return bound(inner_.list_chambers(std::move(station_id)));
}
ServiceCall<void> SessionBoundCalls::create_chamber(std::string station_id,
                                                    NewChamberRecord input) {
  return bound(inner_.create_chamber(std::move(station_id), std::move(input)));
}
ServiceCall<void> SessionBoundCalls::update_chamber(std::string id, ChamberRecordUpdate update) {
  return bound(inner_.update_chamber(std::move(id), std::move(update)));
}
ServiceCall<void> SessionBoundCalls::delete_chamber(std::string id) {
  return bound(inner_.delete_chamber(std::move(id)));
}
// Station grants and the Chamber grants further down use the same types, so only the method chosen
// tells which kind of id is expected.
ServiceCall<std::vector<SharingGrant>> SessionBoundCalls::station_grants(std::string station_id) {
  return bound(inner_.station_grants(std::move(station_id)));
}
ServiceCall<void> SessionBoundCalls::put_station_grant(std::string station_id,
                                                       SharingGrantInput input) {
  return bound(inner_.put_station_grant(std::move(station_id), std::move(input)));
}
ServiceCall<void> SessionBoundCalls::remove_station_grant(std::string station_id,
                                                          std::string grant_id) {
  return bound(inner_.remove_station_grant(std::move(station_id), std::move(grant_id)));
}
ServiceCall<std::vector<SharingGrant>> SessionBoundCalls::chamber_grants(std::string chamber_id) {
  return bound(inner_.chamber_grants(std::move(chamber_id)));
}
ServiceCall<void> SessionBoundCalls::put_chamber_grant(std::string chamber_id,
                                                       SharingGrantInput input) {
  return bound(inner_.put_chamber_grant(std::move(chamber_id), std::move(input)));
}
// The Chamber's id comes first, then the grant's. Both are plain strings, so the compiler would
// not notice a swap.
ServiceCall<void> SessionBoundCalls::remove_chamber_grant(std::string chamber_id,
                                                          std::string grant_id) {
  return bound(inner_.remove_chamber_grant(std::move(chamber_id), std::move(grant_id)));
}

}  // namespace tarno::station
