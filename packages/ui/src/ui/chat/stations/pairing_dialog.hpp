#pragma once

// The dialog that asks the service for a short-lived pairing request for a
// new Station and hands it to the desktop app three ways (a QR code of the
// pairing link, the id and one-time code, and a button that opens the link),
// then follows the request every 2 seconds until it is finished.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/records/pairing.hpp"
#include "reactive/node.hpp"
#include "reactive/signal.hpp"

namespace tarno::ui::chat {

// "tarno://stations/pair?pairing_id={}&code={}" with both values as received.
std::string pairing_deep_link(const api::IssuedStationPairingView& issued);

// A request the service will not move any further.
bool pairing_finished(std::string_view status);

struct StationPairingDialogProps {
  reactive::Signal<bool> open;  // only ever set to false here
  reactive::Signal<std::uint64_t> reload;  // incremented once the pairing is consumed
  bool operator==(const StationPairingDialogProps&) const = default;
};

reactive::Node station_pairing_dialog(reactive::Scope& cx, const StationPairingDialogProps& p);

inline reactive::Node StationPairingDialog(reactive::Signal<bool> open,
                                           reactive::Signal<std::uint64_t> reload) {
  return reactive::component(station_pairing_dialog, StationPairingDialogProps{open, reload});
}

}  // namespace tarno::ui::chat
