#pragma once

// The demo member's Passages, one for each part of the Passage page. Their ids are fixed, so the
// same links work with every state file.

#include <array>
#include <string_view>

#include "test_service/state.hpp"

namespace tarno::test_service {

// Running on the demo Station: accepted contract, a four-step plan half done, changed files.
inline constexpr std::string_view kRunningPassageId = "0c1d9a4e-5b2f-4e37-8a61-3f9b2d7c1e01";
// Paused on the member's office laptop: custody can move to the demo Station, and a recovery
// review can be requested for its changes.
inline constexpr std::string_view kPausedPassageId = "0c1d9a4e-5b2f-4e37-8a61-3f9b2d7c1e02";
// Its automated check passed; a review by the requester is due.
inline constexpr std::string_view kVerifyingPassageId = "0c1d9a4e-5b2f-4e37-8a61-3f9b2d7c1e03";
// Sealed after custody moved from the office laptop to the demo Station.
inline constexpr std::string_view kSealedPassageId = "0c1d9a4e-5b2f-4e37-8a61-3f9b2d7c1e04";
// Scheduled for later, rescheduled once: two schedule revisions bound to the Station's policy.
inline constexpr std::string_view kScheduledPassageId = "0c1d9a4e-5b2f-4e37-8a61-3f9b2d7c1e05";

inline constexpr std::array<std::string_view, 5> kDemoPassageIds{
    kRunningPassageId, kPausedPassageId, kVerifyingPassageId, kSealedPassageId,
    kScheduledPassageId};

// The member's earlier Station, which holds the paused Passage; it is not among their Stations.
inline constexpr std::string_view kOfficeStationId = "3e8f2b1c-7a4d-4c59-9e02-6b1d5f8a3c77";
inline constexpr std::string_view kOfficeChamberId = "9b4c7e2a-1f3d-4a86-b5e0-2c7d9f1a6e48";

// Adds the demo Passages (and the committed handoff of the sealed one) to `state`, owned by
// `demo`, in the member's Task conversation and the demo Station's "Projects" Chamber.
void add_demo_passages(State& state, const Member& demo);

}  // namespace tarno::test_service
