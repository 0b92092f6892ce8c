#pragma once

// What the Passage page loads for one Passage and hands to its panels.

#include <optional>
#include <string>
#include <vector>

#include "api/records/account.hpp"
#include "api/records/custody.hpp"
#include "api/records/environment.hpp"
#include "api/records/gate.hpp"
#include "api/records/passage.hpp"
#include "api/records/recovery.hpp"
#include "api/records/schedule.hpp"
#include "api/records/seal.hpp"

namespace tarno::ui::chat {

struct PassagePageData {
  api::AccountView account;
  api::PassageView passage;
  std::vector<api::PassageContractView> contracts;
  std::vector<api::PassageEventView> events;
  std::vector<api::ChangeJournalEntryView> changes;  // the first 200 entries
  std::vector<api::PassageRecoveryView> recoveries;
  std::vector<api::GateView> gates;  // empty while durable Gates are not usable
  std::optional<api::PassageScheduleOverviewView> schedule;
  std::optional<api::SealView> seal;  // only for a sealed Passage
  std::optional<api::PassagePlanView> plan;
  std::vector<api::PassageHandoffView> handoffs;
  // Only for a paused Passage with no handoff in flight.
  std::optional<api::PassageCustodyPreviewView> custody_preview;
  // Why the custody preview was asked for and not given (the custody sheet says so).
  std::optional<std::string> custody_preview_error;
  // Only together with a custody preview.
  std::vector<api::EligibleEnvironmentView> environments;
  bool operator==(const PassagePageData&) const = default;
};

}  // namespace tarno::ui::chat
