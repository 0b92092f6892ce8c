#pragma once

// The modal sheet that moves custody of a paused Passage, with its exact
// remaining work, to another Station and Chamber: Prepare (target, every
// remaining step, reason), then Review handoff (acknowledge, start). Starting
// sends one request; the service runs the signed exchange with the Stations.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/custody.hpp"
#include "api/records/environment.hpp"
#include "api/records/passage.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"

namespace tarno::ui::chat {

struct CustodyHandoffSheetProps {
  std::string passage_id;
  api::PassageCustodyPreviewView preview;
  std::vector<api::EligibleEnvironmentView> environments;
  std::optional<api::PassagePlanView> plan;
  reactive::Signal<bool> open;             // the page's; set to false to close
  reactive::Signal<std::uint64_t> reload;  // the page's; +1 after a start
  // What the page's last refresh could not bring (shown at the top of the sheet, which stays
  // open with the details it has): none when it brought them.
  std::optional<std::string> notice = std::nullopt;
  bool operator==(const CustodyHandoffSheetProps&) const = default;
};

reactive::Node custody_handoff_sheet(reactive::Scope& cx, const CustodyHandoffSheetProps& p);

inline reactive::Node CustodyHandoffSheet(CustodyHandoffSheetProps props) {
  return reactive::component(custody_handoff_sheet, std::move(props));
}

// May take custody: another Station than the source, on protocol 2 or later,
// active, enabled, keyed, available and bound to an availability, with an
// active Chamber.
bool custody_target_offered(const api::EligibleEnvironmentView& environment,
                            std::string_view source_station_id);

// The scripts the sheet evaluates in the page: the page-wide scroll lock, focus, the focus trap
// and Escape on opening; on closing, the lock goes and focus returns. The closing one runs when
// the sheet goes, however it goes, so the lock lasts exactly as long as the sheet.
extern const char* const custody_sheet_open_script;
extern const char* const custody_sheet_close_script;

}  // namespace tarno::ui::chat
