/*
 * Builds a custody state after checking both ids and the checkpoint, returning the first error
 * found.
 */
#include "core/custody/custody_state.hpp"

namespace tarno::core {

std::expected<CurrentCustodyState, DomainError> CurrentCustodyState::make(
    PassageId passage_id, ContentHash accepted_contract_hash, CustodyEpoch epoch,
    StationId station_id, CustodyCheckpoint checkpoint) {
  if (auto ok = require_not_nil("custody_state_passage_id", passage_id); !ok)
    return std::unexpected(std::move(ok.error()));
  if (auto ok = require_not_nil("custody_state_station_id", station_id); !ok)
    return std::unexpected(std::move(ok.error()));
  if (auto ok = checkpoint.validate(); !ok) return std::unexpected(std::move(ok.error()));
  // The default constructor is private, so outside code cannot start from an empty state; filling
  // it only after the checks means a returned state has passed them.
  CurrentCustodyState state;
  state.passage_id_ = passage_id;
  state.accepted_contract_hash_ = accepted_contract_hash;
  state.epoch_ = epoch;
  state.station_id_ = station_id;
  state.checkpoint_ = std::move(checkpoint);
  return state;
}

}  // namespace tarno::core
