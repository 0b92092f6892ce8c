/*
 * Binds the requests of the Stations pages to the endpoint functions and a session's token.
 * station_calls builds a table of closures that run an endpoint through fetch, and
 * use_station_calls chooses the table a component works with. The closures hold their own copies
 * of the session, so a table can outlive the reference it was built from.
 */
#include "ui/chat/stations/station_calls.hpp"

#include <stdexcept>

#include "api/endpoints.hpp"
#include "api/session.hpp"
#include "reactive/hooks.hpp"
#include "ui/api_call.hpp"
#include "ui/api_session.hpp"

namespace tarno::ui::chat {

StationCalls station_calls(const api::Session& s) {
  // The initializers must follow the order in which StationCalls declares its members. A member
  // left out would stay an empty std::function, which throws std::bad_function_call when it is
  // called.
  return StationCalls{
      .list_stations = [s] { return fetch(api::chat_list_stations, s.token()); },
      .feature_flags = [s] { return fetch(api::chat_feature_flags, s.token()); },
      .get_station = [s](std::string id) { return fetch(api::chat_get_station, s.token(), id); },
      .list_chambers =
          [s](std::string station_id) {
            return fetch(api::chat_list_chambers, s.token(), station_id);
          },
      .station_grants =
          [s](std::string station_id) {
            return fetch(api::chat_station_grants, s.token(), station_id);
          },
      .chamber_grants =
          [s](std::string chamber_id) {
            return fetch(api::chat_chamber_grants, s.token(), chamber_id);
          },
      .list_members = [s] { return fetch(api::list_members, s.token()); },
      .lifecycle =
          [s](std::string id, std::string action) {
            return fetch(api::chat_station_lifecycle, s.token(), id, action);
          },
      .update_station =
          [s](std::string id, api::StationUpdate update) {
            return fetch(api::chat_update_station, s.token(), id, update);
          },
      .create_pairing =
          [s](std::string name, std::optional<std::string> platform, std::uint16_t protocol) {
            return fetch(api::chat_create_station_pairing, s.token(), name, platform, protocol);
          },
      .get_pairing =
          [s](std::string id) { return fetch(api::chat_get_station_pairing, s.token(), id); },
      .put_station_grant =
          [s](std::string station_id, api::EnvironmentGrantInput input) {
            return fetch(api::chat_put_station_grant, s.token(), station_id, input);
          },
      .put_chamber_grant =
          [s](std::string chamber_id, api::EnvironmentGrantInput input) {
            return fetch(api::chat_put_chamber_grant, s.token(), chamber_id, input);
          },
      .remove_station_grant =
          [s](std::string station_id, std::string grant_id) {
            return fetch(api::chat_remove_station_grant, s.token(), station_id, grant_id);
          },
  };
}

StationCalls use_station_calls(reactive::Scope& cx) {
  // Returned by value, so a component can capture the table in its loaders and handlers without
  // depending on how long the context lives.
  if (auto* calls = reactive::use_context<StationCalls>(cx)) return *calls;
  // Builds a new table on every call; nothing is cached between renders.
  if (const auto* session = use_api_session(cx)) return station_calls(*session);
  // A missing provider is a mistake in the component tree, not a failed request, so it is thrown
  // instead of returned as a call result.
  throw std::logic_error("no session in context");
}

}  // namespace tarno::ui::chat
