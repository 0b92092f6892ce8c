#pragma once

// The service's own end of the Station tunnels, once Service::serve_stations is on: each
// connection gets the handshake with the service's decision on its hello; an admitted Station
// is sent its configuration snapshot (its Chambers as the service holds them and its owner's
// runner policy) and stays connected until it leaves. The service can then send a connected
// Station one signed "fs.read" action; the action is a Passage of the Station's owner, running
// until the signed result arrives and verifies (sealed) or does not (failed). A Task started in
// a Chamber of a connected Station runs a short scripted plan there, and a recovery review of
// its changes goes down the same tunnel (station_plan.cpp). The Station list shows a Station
// online while its tunnel is up.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "test_service/calls.hpp"
#include "test_service/sockets.hpp"
#include "test_service/station_actions.hpp"
#include "test_service/station_admission.hpp"
#include "test_service/station_link.hpp"
#include "test_service/station_read.hpp"
#include "test_service/work_threads.hpp"

namespace tarno::test_service {

// The "config_snapshot" data for the Station as `state` holds it: its Chambers that are not
// revoked and the default runner policy, at the revision the Station reported (at least 1) or
// the service's own, whichever is higher.
nlohmann::json station_snapshot(const State& state, const std::string& station_id,
                                std::uint64_t reported_revision);

class StationSessions {
 public:
  struct Hooks {
    std::function<std::expected<StationAdmission, StationRefusal>(const nlohmann::json&)> admit;
    std::function<State()> state;
    // Applies the change to the state and keeps it as an answered call is kept; false when it
    // could not be saved.
    std::function<bool(const std::function<void(State&)>&)> change;
    // The Stations whose tunnel is up, each time one comes up or goes down; a later revision
    // is the newer list (the calls come from the tunnels' threads, in any order).
    std::function<void(std::uint64_t revision, std::set<std::string> up)> tunnels_changed;
    std::uint16_t port = 0;  // where the Passages are kept
  };
  explicit StationSessions(Hooks hooks);
  ~StationSessions();  // stops, and every thread is joined
  StationSessions(const StationSessions&) = delete;
  StationSessions& operator=(const StationSessions&) = delete;

  // The handshakes in progress at once; a connection past them is refused at once ("try again
  // later"), so that peers with no credential cannot take every thread the system allows.
  static constexpr std::size_t kMostHandshakes = 16;

  // From now on every session ends as soon as it is not waiting on its peer, and no new one
  // starts.
  void stop();

  // Serves the connection on a thread of its own; a connection whose handshake is refused is
  // closed, and so is one past kMostHandshakes or one no thread could be started for.
  void take(std::shared_ptr<SocketPeer> peer);

  // The Passage's id and the verified result; or why not (the Passage, once started, ends
  // failed).
  std::expected<StationReadOutcome, std::string> read(const StationRead& read);

  // Carries out `work` on a thread of its own: the scripted plan of a started Passage, or the
  // delivery of a recovery review (station_plan.cpp).
  void start(StationWork work);

 private:
  // How a session ends, once its frames are read to the end; an action waiting on it gets no
  // answer from then on.
  enum class Ending { live, ended, replaced };
  struct Live {
    std::shared_ptr<SocketPeer> peer;
    std::unique_ptr<StationLink> link;
    nlohmann::json hello;
    bool configured = false;
    bool replaced = false;  // a newer admission of the Station ended it
    Ending ending = Ending::live;
  };
  void serve(std::shared_ptr<SocketPeer> peer);
  std::shared_ptr<Live> configured(const std::string& station_id,
                                   std::chrono::steady_clock::time_point until);
  // Sends the action and waits for the Station's answer (its whole frame); or why there is
  // none, for a Passage's step: no answer within `wait`, or the session ended first (`what` is
  // the action, as the reason names it). Only an answer some call waits for is kept
  // (`awaited_`): the others are passed over.
  std::expected<nlohmann::json, std::string> exchange(Live& live, const SignedAction& action,
                                                      std::chrono::milliseconds wait,
                                                      std::string_view what);
  // Marks the Station online or offline, as its tunnel is now, and tells the service which are
  // up.
  void station_changed(const std::string& station_id);
  void run_plan(const StationWork& work);
  void deliver_review(const StationWork& work);

  Hooks hooks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, std::shared_ptr<Live>> live_;  // by Station id: its one session
  std::set<std::string> awaited_;                      // by action id, or "review:" and its id
  std::map<std::string, nlohmann::json> answers_;      // of awaited_, those that came
  std::uint64_t tunnels_revision_ = 0;
  std::size_t handshakes_ = 0;  // in progress
  WorkThreads threads_;         // last: joined first, while everything above is still there
};

}  // namespace tarno::test_service
