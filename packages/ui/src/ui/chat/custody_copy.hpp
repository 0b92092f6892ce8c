#pragma once

// The custody handoff texts: status labels and handoff reasons.

#include <string_view>

#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat::custody_copy {

struct CustodyCopy {
  std::string_view status_offered;
  std::string_view status_source_released;
  std::string_view status_target_accepted;
  std::string_view status_committed;
  std::string_view status_failed;
  std::string_view reason_station_maintenance;
  std::string_view reason_capacity_rebalance;
  std::string_view reason_owner_request;
  std::string_view reason_policy_change;
  std::string_view reason_incident_isolation;
};

extern const CustodyCopy EN, FR, DE, ES, IT, PL, NL;
extern const i18n::CopyTable<CustodyCopy> TABLE;

const CustodyCopy& get(i18n::Lang lang);

}  // namespace tarno::ui::chat::custody_copy
