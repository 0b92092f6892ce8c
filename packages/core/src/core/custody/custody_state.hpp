#pragma once

// The verifier's view of who holds custody of a Passage now, against which a handoff offer is
// verified. Made afresh for each verification and never kept.

#include <expected>

#include "core/custody/custody_checkpoint.hpp"
#include "core/custody/custody_epoch.hpp"
#include "core/domain/content_hash.hpp"
#include "core/domain/domain_error.hpp"
#include "core/domain/identifiers.hpp"

namespace tarno::core {

class CurrentCustodyState {
 public:
  // In this order: Passage not nil ("custody_state_passage_id"), Station not nil
  // ("custody_state_station_id"), the checkpoint rules. The hash and the epoch are not tested.
  static std::expected<CurrentCustodyState, DomainError> make(PassageId passage_id,
                                                              ContentHash accepted_contract_hash,
                                                              CustodyEpoch epoch,
                                                              StationId station_id,
                                                              CustodyCheckpoint checkpoint);

  const PassageId& passage_id() const { return passage_id_; }
  const ContentHash& accepted_contract_hash() const { return accepted_contract_hash_; }
  CustodyEpoch epoch() const { return epoch_; }
  const StationId& station_id() const { return station_id_; }
  const CustodyCheckpoint& checkpoint() const { return checkpoint_; }

 private:
  CurrentCustodyState() = default;

  PassageId passage_id_;
  ContentHash accepted_contract_hash_;
  CustodyEpoch epoch_;
  StationId station_id_;
  CustodyCheckpoint checkpoint_;
};

}  // namespace tarno::core
