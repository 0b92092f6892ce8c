#pragma once

// The Passages of the actions the service sent to connected Stations (station_sessions.hpp):
// each with its events, kept per running service (by its port) while the process runs. The
// Passage calls list them with the member's other Passages.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/passage.hpp"

namespace tarno::test_service {

struct StationPassage {
  std::string owner_user_id;
  api::PassageView view;
  std::vector<api::PassageEventView> events;
};

// A new Passage of `owner`: "running", with its "passage.created" event.
StationPassage new_station_passage(std::string owner_user_id, std::string conversation_id);
// The next event of the Passage, numbered after the last.
void add_passage_event(StationPassage& passage, std::string type,
                       std::optional<nlohmann::json> payload = std::nullopt,
                       nlohmann::json metadata = nlohmann::json::object());

// Kept, or replaced when one with its id is kept already.
void keep_station_passage(std::uint16_t port, const StationPassage& passage);
// A service that starts on the port begins with none.
void forget_station_passages(std::uint16_t port);

// The member's Passages on the service at `port`, newest first, put ahead of `list`, which is
// then cut to `limit`.
void add_station_passages(std::uint16_t port, std::string_view member,
                          std::vector<api::PassageView>& list, std::size_t limit);
// One of the member's, by id.
std::optional<StationPassage> station_passage(std::uint16_t port, std::string_view member,
                                              std::string_view id);

}  // namespace tarno::test_service
