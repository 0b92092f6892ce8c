#pragma once

// What the pairing dialog and the desktop's review decide from a pairing request.

#include <string_view>

#include "api/records/pairing.hpp"

namespace tarno::api {

// This build's platform word: "macos", "linux" or "windows".
std::string_view local_platform_word();

// A request is for this desktop when it names no platform or names `platform_word`.
bool pairing_platform_accepted(const IntendedStationView& intended, std::string_view platform_word);

// "consumed", "expired" and "locked" end polling; any other status keeps it going.
bool pairing_status_final(std::string_view status);

// The desktop's review accepts only "pending" and "desktop_confirmed".
bool pairing_status_reviewable(std::string_view status);

// Five symbols, "-", five symbols, each from "23456789ABCDEFGHJKLMNPQRSTUVWXYZ".
bool is_pairing_code(std::string_view code);

}  // namespace tarno::api
