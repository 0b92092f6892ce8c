#pragma once

// What the supervisor tells the owner about this computer's Station: a state, the owner the
// runtime was started for, and one sentence.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarno::station {

// The settings view indexes its label and style tables with the byte value.
enum class StationState : std::uint8_t {
  Off = 0,
  ReviewRequired = 1,
  Starting = 2,
  On = 3,
  Stopping = 4,
  NeedsAttention = 5,
};

struct StationStatus {
  std::optional<std::string> owner_user_id;
  std::optional<std::string> message;
  StationState state = StationState::Off;
  bool operator==(const StationStatus&) const = default;
};

inline constexpr std::string_view kStationOnMessage =
    "Local service is on. Tunnel availability appears in Chat.";
inline constexpr std::string_view kReviewRequiredMessage =
    "Review the folders and capabilities before making this computer available.";
inline constexpr std::string_view kManagedServiceOwnsMessage =
    "This Station is owned by the managed background service.";
inline constexpr std::string_view kManagedServiceInstalledMessage =
    "Background availability is owned by the managed Station service.";

}  // namespace tarno::station
