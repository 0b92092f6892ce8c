#pragma once

// One row of each of the setup wizard's lists: a folder of the Chamber in the form, a saved
// Chamber to reopen, a member to share with, and a Chamber under review.

#include <filesystem>
#include <string>
#include <vector>

#include "api/records/organisation.hpp"
#include "desktop/station_page/setup_form.hpp"
#include "desktop/station_page/station_page_copy.hpp"
#include "reactive/callback.hpp"
#include "reactive/node.hpp"
#include "reactive/signal.hpp"
#include "station/runner/reviewed_chambers.hpp"

namespace tarno::desktop::station_page {

// The folder at `position` with its remove button.
reactive::Node folder_row(const station_copy::StationCopy& copy,
                          reactive::Signal<std::vector<std::filesystem::path>> roots,
                          std::size_t position, const std::filesystem::path& folder);
// A saved Chamber; "active" while it is the one in the form.
reactive::Node configured_chamber_button(const station::ReviewedChamber& chamber, bool active,
                                         reactive::Callback<core::ChamberId> on_edit);
reactive::Node member_row(const api::MemberView& member,
                          reactive::Signal<std::vector<std::string>> selected_user_ids);
reactive::Node review_row(Lang lang, const station_copy::ChamberManagementCopy& copy,
                          const station::ReviewedChamber& chamber);

}  // namespace tarno::desktop::station_page
