/*
 * Lets a test script the control plane and then read back what was asked of it. Each method passes
 * its call through record(), which notes it and decides whether it fails; otherwise the answer
 * comes from the public fields. Updates, policies and new Chambers are also kept whole in their
 * own lists, even when the call fails. Writes do not change the script: a created Chamber does not
 * appear in list_chambers unless the test adds it to server_chambers.
 */
#pragma once

// The service as the synchronisation sees it: scripted answers, and every call recorded with
// its arguments in the order made. `fail_call` makes the N-th call (counting from 1) fail with
// the call error "boom"; `failed_station_reads` makes the first reads of the Station fail.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "station/service_calls.hpp"

namespace tarno::station::testing {

class ScriptedControlPlane final : public StationControlPlaneCalls {
 public:
  AccountIdentity account_answer{"owner-1", "org-1"};
  std::vector<OrganisationMember> members;
  std::vector<std::string> server_chambers;
  std::vector<SharingGrant> station_grant_list;
  std::map<std::string, std::vector<SharingGrant>> chamber_grant_lists;
  // With 2, the first two reads fail and the third succeeds, which imitates a Station that is not
  // visible yet.
  int failed_station_reads = 0;
  // Counts calls of every kind together, reads included, so adding a call to the sequence under
  // test shifts the number.
  std::optional<std::size_t> fail_call;

  std::vector<std::string> calls;
  std::vector<StationRecordUpdate> station_updates;
  std::vector<json::Value> policies;
  std::vector<NewChamberRecord> created;
  std::vector<ChamberRecordUpdate> updated;

  ServiceCall<AccountIdentity> account() override {
    if (auto failure = record("account")) co_return std::unexpected(*failure);
    co_return account_answer;
  }
  ServiceCall<std::vector<OrganisationMember>> list_members() override {
    if (auto failure = record("list_members")) co_return std::unexpected(*failure);
    co_return members;
  }
  ServiceCall<void> get_station(std::string id) override {
    auto failure = record("get_station " + id);
    // Reads are counted even when fail_call has already struck. Where both apply, "Station not
    // found" replaces "boom".
    if (++station_reads_ <= failed_station_reads)
      failure = ServiceCallError{true, "Station not found"};
    if (failure) co_return std::unexpected(*failure);
    co_return ok();
  }
  ServiceCall<void> update_station(std::string id, StationRecordUpdate update) override {
    // Stored before the failure check, so a failed update can still be examined.
    station_updates.push_back(std::move(update));
    if (auto failure = record("update_station " + id)) co_return std::unexpected(*failure);
    co_return ok();
  }
  ServiceCall<void> station_lifecycle(std::string id, std::string action) override {
    if (auto failure = record("station_lifecycle " + id + " " + action))
      co_return std::unexpected(*failure);
    co_return ok();
  }
  ServiceCall<void> put_station_availability(std::string station_id, json::Value policy) override {
    policies.push_back(std::move(policy));
    if (auto failure = record("put_station_availability " + station_id))
      co_return std::unexpected(*failure);
    co_return ok();
  }
  ServiceCall<std::vector<std::string>> list_chambers(std::string station_id) override {
    if (auto failure = record("list_chambers " + station_id)) co_return std::unexpected(*failure);
    co_return server_chambers;
  }
  ServiceCall<void> create_chamber(std::string station_id, NewChamberRecord input) override {
    // The text must be made before input is moved into the list, because it uses input.id; the
    // failure is therefore held back until the record is stored.
    auto failure = record("create_chamber " + station_id + " " + input.id);
    created.push_back(std::move(input));
    if (failure) co_return std::unexpected(*failure);
    co_return ok();
  }
  ServiceCall<void> update_chamber(std::string id, ChamberRecordUpdate update) override {
    updated.push_back(std::move(update));
    if (auto failure = record("update_chamber " + id)) co_return std::unexpected(*failure);
    co_return ok();
  }
  ServiceCall<void> delete_chamber(std::string id) override {
    if (auto failure = record("delete_chamber " + id)) co_return std::unexpected(*failure);
    co_return ok();
  }
  ServiceCall<std::vector<SharingGrant>> station_grants(std::string station_id) override {
    if (auto failure = record("station_grants " + station_id)) co_return std::unexpected(*failure);
    co_return station_grant_list;
  }
  ServiceCall<void> put_station_grant(std::string station_id, SharingGrantInput input) override {
    // The grant is noted as principal type, principal id and permission joined by colons, so a
    // test can compare it as text.
    if (auto failure = record("put_station_grant " + station_id + " " + text(input)))
      co_return std::unexpected(*failure);
    co_return ok();
  }
  ServiceCall<void> remove_station_grant(std::string station_id, std::string grant_id) override {
    if (auto failure = record("remove_station_grant " + station_id + " " + grant_id))
      co_return std::unexpected(*failure);
    co_return ok();
  }
  ServiceCall<std::vector<SharingGrant>> chamber_grants(std::string chamber_id) override {
    auto failure = record("chamber_grants " + chamber_id);
    if (failure) co_return std::unexpected(*failure);
    // A Chamber without a scripted list gets an empty one, which the lookup also adds to the map.
    co_return chamber_grant_lists[chamber_id];
  }
  ServiceCall<void> put_chamber_grant(std::string chamber_id, SharingGrantInput input) override {
    if (auto failure = record("put_chamber_grant " + chamber_id + " " + text(input)))
      co_return std::unexpected(*failure);
    co_return ok();
  }
  ServiceCall<void> remove_chamber_grant(std::string chamber_id, std::string grant_id) override {
    if (auto failure = record("remove_chamber_grant " + chamber_id + " " + grant_id))
      co_return std::unexpected(*failure);
    co_return ok();
  }

  // Forgets the calls of an earlier pass; the script stays.
  void clear_record() {
    // The settings for failures belong to the script. As both counts start again from zero, the
    // same N-th call and the same first reads fail again in the next pass unless the test resets
    // them.
    calls.clear();
    station_updates.clear();
    policies.clear();
    created.clear();
    updated.clear();
    station_reads_ = 0;
  }

 private:
  // An expected without an error, which is how a ServiceCall without a result reports success.
  static std::expected<void, ServiceCallError> ok() { return {}; }
  static std::string text(const SharingGrantInput& input) {
    return input.principal_type + ":" + input.principal_id + ":" + input.permission;
  }
  // Returns the error the caller must pass on, or nothing if it should go on with its scripted
  // answer.
  std::optional<ServiceCallError> record(std::string call) {
    calls.push_back(std::move(call));
    // The call is already in the list here, so 1 means the first call. Testing for equality makes
    // just that call fail, and later ones succeed again.
    if (fail_call && calls.size() == *fail_call) return ServiceCallError{true, "boom"};
    return std::nullopt;
  }

  int station_reads_ = 0;
};

}  // namespace tarno::station::testing
