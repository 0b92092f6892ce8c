/*
 * Builds Passages with their events and keeps copies of them in a process-wide map from service
 * port to list. Callers create a Passage, add events to their own copy and call
 * keep_station_passage() again to publish the new state. Reads also hand out copies, so nothing
 * outside holds a reference into the map, and kept_mutex is held around each access to it.
 */
#include "test_service/station_passages.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "json/value_tree.hpp"
#include "test_service/generated.hpp"

namespace tarno::test_service {
namespace {

std::mutex kept_mutex;
// By the service's port, oldest first.
std::map<std::uint16_t, std::vector<StationPassage>> kept;

}  // namespace

StationPassage new_station_passage(std::string owner_user_id, std::string conversation_id) {
  StationPassage passage;
  passage.owner_user_id = std::move(owner_user_id);
  passage.view.schema_version = 1;
  passage.view.id = random_uuid();
  passage.view.conversation_id = std::move(conversation_id);
  // Reads the id back from the passage, since the parameter was moved from above.
  passage.view.requester = json::Value(nlohmann::json{{"id", passage.owner_user_id}});
  passage.view.station_owner = json::Value(nlohmann::json{{"id", passage.owner_user_id}});
  passage.view.state = "running";
  passage.view.current_contract_revision = 1;
  // Comes after the view's id is set, because the event's own id is built from it.
  add_passage_event(passage, "passage.created");
  return passage;
}

void add_passage_event(StationPassage& passage, std::string type,
                       std::optional<nlohmann::json> payload, nlohmann::json metadata) {
  api::PassageEventView e;
  // Numbering starts at 1 and follows the list's size: after three events the next is 4, with an
  // id ending in "-4". Removing events would make numbers repeat.
  e.seq = static_cast<std::int64_t>(passage.events.size()) + 1;
  e.id = passage.view.id + "-" + std::to_string(e.seq);
  e.passage_id = passage.view.id;
  e.event_type = std::move(type);
  if (payload) e.payload = json::Value(std::move(*payload));
  e.metadata = json::Value(std::move(metadata));
  e.actor = json::Value(nlohmann::json{{"kind", "service"}});
  e.retention_class = "standard";
  e.created_at_ms = now_ms();
  passage.events.push_back(std::move(e));
}

void keep_station_passage(std::uint16_t port, const StationPassage& passage) {
  std::lock_guard lock(kept_mutex);
  auto& list = kept[port];
  const auto it =
      std::ranges::find(list, passage.view.id, [](const StationPassage& p) { return p.view.id; });
  // A replacement keeps its old position, so the order follows when a Passage was first kept, not
  // its last update.
  if (it == list.end())
    list.push_back(passage);
  else
    *it = passage;
}

void forget_station_passages(std::uint16_t port) {
  std::lock_guard lock(kept_mutex);
  kept.erase(port);
}

void add_station_passages(std::uint16_t port, std::string_view member,
                          std::vector<api::PassageView>& list, std::size_t limit) {
  // Collected under the lock and merged after its release, as `list` belongs to the caller.
  std::vector<api::PassageView> mine;
  {
    std::lock_guard lock(kept_mutex);
    if (const auto it = kept.find(port); it != kept.end())
      for (auto p = it->second.rbegin(); p != it->second.rend(); ++p)
        if (p->owner_user_id == member) mine.push_back(p->view);
  }
  list.insert(list.begin(), mine.begin(), mine.end());
  // Cuts from the end, so the entries already in `list` go first: 3 kept and 4 listed with a limit
  // of 5 leave the 3 and 2 of the 4.
  if (list.size() > limit) list.resize(limit);
}

std::optional<StationPassage> station_passage(std::uint16_t port, std::string_view member,
                                              std::string_view id) {
  std::lock_guard lock(kept_mutex);
  const auto it = kept.find(port);
  if (it == kept.end()) return std::nullopt;
  // Another member's Passage gives the same empty answer as an unknown id.
  for (const auto& p : it->second)
    if (p.owner_user_id == member && p.view.id == id) return p;
  return std::nullopt;
}

}  // namespace tarno::test_service
