/*
 * Gives every connection a thread that does the handshake, sends the configuration and then reads
 * frames until the tunnel ends. A caller of read() does not read the link itself: it sends a
 * signed action and sleeps on changed_ until the serving thread puts the matching answer in
 * answers_. mutex_ guards what the two sides share, and the hooks are called without it, because
 * the callback given to change() locks it again. Each read is also recorded as a Passage, kept
 * once when it starts and again when it is sealed or failed.
 */
#include "test_service/station_sessions.hpp"

#include <algorithm>
#include <utility>

#include "test_service/generated.hpp"
#include "test_service/passage_page.hpp"
#include "test_service/state.hpp"
#include "test_service/station_actions.hpp"
#include "test_service/station_link.hpp"
#include "test_service/station_passages.hpp"

namespace tarno::test_service {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kReplacedReason = "a newer connection of this Station was admitted";

// The action an answer names: a result's body or a denial's reference.
std::string answered_action(const Json& data) {
  // On a const Json, operator[] with an absent key is undefined behaviour, so each contains() has
  // to come before the lookup it covers. A frame with neither holder gives an empty id instead of
  // an exception.
  for (const char* holder : {"result", "action"})
    if (data.contains(holder) && data[holder].is_object() && data[holder].contains("action_id") &&
        data[holder]["action_id"].is_string())
      return data[holder]["action_id"].get<std::string>();
  return {};
}

// The recovery review an answer names: a receipt's, or a signed decision's.
std::string answered_review(const Json& data) {
  const Json* holder = data.contains("decision") && data["decision"].is_object() ? &data["decision"]
                                                                                 : &data;
  return holder->contains("review_id") && (*holder)["review_id"].is_string()
             ? (*holder)["review_id"].get<std::string>()
             : std::string();
}

// The pointer leads into `state`, so it is good only while that State lives unchanged; null when
// the id is unknown.
const api::StationView* station_in(const State& state, const std::string& id) {
  const auto it = std::ranges::find(state.stations.stations, id, &api::StationView::id);
  return it == state.stations.stations.end() ? nullptr : &*it;
}

// The member's Task conversation, which their Passages belong to; empty when there is none.
std::string task_conversation(const State& state, const std::string& member) {
  for (const auto& c : state.conversations)
    if (c.owner == member && c.task) return c.view.id;
  return {};
}

}  // namespace

Json station_snapshot(const State& state, const std::string& station_id,
                      std::uint64_t reported_revision) {
  std::vector<ChamberRecord> chambers;
  for (const auto& c : state.stations.chambers) {
    // A revoked Chamber is left out altogether, not sent with a mark.
    if (c.station_id != station_id || c.revoked_at) continue;
    ChamberRecord record;
    record.id = c.id;
    record.station_id = c.station_id;
    record.owner_user_id = c.owner_user_id;
    record.name = c.name;
    record.state = c.state;
    record.capabilities = c.capabilities;
    // unique() drops only neighbouring duplicates, so the sort must come first: b, a, b becomes a,
    // b, b and then a, b.
    std::ranges::sort(record.capabilities);
    record.capabilities.erase(std::ranges::unique(record.capabilities).begin(),
                              record.capabilities.end());
    record.data_egress = c.data_mode.empty() ? "standard" : c.data_mode;
    record.policy_revision = std::max<std::uint64_t>(c.policy_revision, 1);
    chambers.push_back(std::move(record));
  }
  // The result never falls below 1 or below what either side holds: reported 0 with the service at
  // 5 gives 5, reported 7 gives 7, and reported 0 for a Station not in the state gives 1.
  std::uint64_t revision = std::max<std::uint64_t>(reported_revision, 1);
  if (const auto* station = station_in(state, station_id))
    revision = std::max(revision, station->config_revision);
  return config_snapshot(revision, 1, chambers);
}

StationSessions::StationSessions(Hooks hooks) : hooks_(std::move(hooks)) {}

StationSessions::~StationSessions() {
  // Without this the join would wait for as long as the peers kept their tunnels open, since
  // serve() leaves its loop only on stopping_ or a closed peer.
  stop();
  // threads_ goes first of the members, joining every thread.
}

void StationSessions::stop() {
  {
    // Set under the lock, so that a waiter cannot test stopping_, miss the change and then sleep
    // through the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

void StationSessions::take(std::shared_ptr<SocketPeer> peer) {
  {
    std::lock_guard lock(mutex_);
    // With 16 handshakes in progress the 17th connection is refused. The slot is counted before
    // the thread starts, so a burst of connections cannot slip past the limit.
    if (handshakes_ >= kMostHandshakes)
      return peer->refuse("the service is busy: too many handshakes in progress", kTryAgainLater);
    ++handshakes_;
  }
  if (threads_.start([this, peer] { serve(peer); })) return;
  {
    // serve() never ran, so the slot it would have given back is given back here.
    std::lock_guard lock(mutex_);
    --handshakes_;
  }
  peer->refuse("the service is busy: no thread for the connection", kTryAgainLater);
}

void StationSessions::serve(std::shared_ptr<SocketPeer> peer) {
  // Shared by live_, this thread and any read() in progress, so the link stays valid for a caller
  // even after the session leaves live_.
  auto live = std::make_shared<Live>();
  live->peer = peer;
  live->link = std::make_unique<StationLink>(peer);
  std::string station;
  StationLink::Accept options;
  options.admit = [&](const Json& hello) {
    auto admitted = hooks_.admit(hello);
    if (admitted) station = admitted->station_id;
    return admitted;
  };
  auto seen = live->link->accept(options);
  {
    // Given back whether the handshake succeeded or not: the limit counts handshakes, not the
    // sessions that follow them.
    std::lock_guard lock(mutex_);
    --handshakes_;
  }
  if (!seen) {
    peer->refuse(seen.error());
    return;
  }
  live->hello = seen->hello;
  // A revision that is missing, negative or not an integer counts as 0, which station_snapshot()
  // raises to at least 1.
  const auto reported =
      seen->hello.contains("config_revision") && seen->hello["config_revision"].is_number_unsigned()
          ? seen->hello["config_revision"].get<std::uint64_t>()
          : 0;
  // Sent before the session enters live_, where read() finds it, so no action can go out ahead of
  // the configuration.
  live->link->send("config_snapshot", station_snapshot(hooks_.state(), station, reported));
  // A Station holds one tunnel, as the hosted service keeps it: the newer admission ends the
  // older session, so that sessions never outnumber the Stations.
  std::shared_ptr<Live> older;
  {
    std::lock_guard lock(mutex_);
    // The swap and the `replaced` mark share one lock, so the older thread, when it ends, finds
    // both and reports "replaced" rather than "ended".
    older = std::exchange(live_[station], live);
    if (older) older->replaced = true;
  }
  if (older) older->peer->refuse(kReplacedReason, kNormalClosure);
  changed_.notify_all();
  station_changed(station);

  while (true) {
    {
      // Tested on every round; as next() is given 100 ms, an idle session notices stop() within
      // about that time.
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    auto frame = live->link->next(std::chrono::milliseconds(100));
    if (!frame) {
      // No frame comes any more: the Station's close frame, or a frame that fails the
      // connection, ends its session as it arrives.
      if (!peer->open()) break;
      continue;
    }
    const auto type = message_type(*frame);
    const auto data = message_data(*frame);
    {
      std::lock_guard lock(mutex_);
      if (type == "config_applied") {
        live->configured = true;
      } else if (type == "action_result" || type == "action_denied") {
        // A second answer to the same id overwrites the first until exchange() collects it; after
        // that the id is no longer awaited and later ones are dropped.
        if (auto id = answered_action(data); awaited_.contains(id)) answers_[id] = *frame;
      } else if (type == "recovery_result" || type == "recovery_review_decision") {
        // The prefix keeps review ids apart from action ids in the set they share: review r1 is
        // awaited as "review:r1".
        if (auto id = "review:" + answered_review(data); awaited_.contains(id))
          answers_[id] = *frame;
      }
    }
    changed_.notify_all();
  }
  bool latest = false;
  {
    std::lock_guard lock(mutex_);
    // Every frame that came is read: an action still waiting on this session gets no answer.
    live->ending = live->replaced ? Ending::replaced : Ending::ended;
    // Compares the session, not just the id. If B has replaced A, A's end finds B here, leaves the
    // entry alone and does not report the Station as gone.
    if (auto it = live_.find(station); it != live_.end() && it->second == live) {
      live_.erase(it);
      latest = true;
    }
  }
  changed_.notify_all();
  if (latest) station_changed(station);
}

void StationSessions::station_changed(const std::string& station_id) {
  if (hooks_.tunnels_changed) {
    std::set<std::string> up;
    std::uint64_t revision = 0;
    {
      // The list is copied and numbered under one lock, so a higher revision always means a later
      // list, even if the calls arrive out of order.
      std::lock_guard lock(mutex_);
      for (const auto& [id, live] : live_) up.insert(id);
      revision = ++tunnels_revision_;
    }
    hooks_.tunnels_changed(revision, std::move(up));
  }
  if (!hooks_.change) return;
  (void)hooks_.change([&](State& state) {
    // Read with the change made, so that of two sessions of the Station coming and going at
    // once, the last change says what holds now.
    bool online = false;
    {
      // mutex_ is not recursive, so station_changed() must not hold it when it calls change().
      std::lock_guard lock(mutex_);
      online = live_.contains(station_id);
    }
    for (auto& s : state.stations.stations) {
      if (s.id != station_id) continue;
      // An owner's stop or pause stays as the owner set it.
      if (online && (s.operational_state == "offline" || s.operational_state.empty()))
        s.operational_state = "available";
      else if (!online && s.operational_state != "off" && s.operational_state != "paused")
        s.operational_state = "offline";
      s.last_seen_at = now_text();
    }
  });
}

std::expected<Json, std::string> StationSessions::exchange(Live& live, const SignedAction& action,
                                                           std::chrono::milliseconds wait,
                                                           std::string_view what) {
  const auto id = action.action_id();
  {
    // Registered before the send: an answer can arrive at once, and the serving thread would drop
    // one whose id is not yet awaited.
    std::lock_guard lock(mutex_);
    awaited_.insert(id);
  }
  live.link->send("action", action.data);
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] {
    return answers_.contains(id) || live.ending != Ending::live || stopping_;
  });
  // Done under the same lock as the lookup below, so no answer can be stored after this call has
  // given up and stay in answers_ for good.
  awaited_.erase(id);
  // An answer that came is taken, even when the session has ended since.
  if (const auto it = answers_.find(id); it != answers_.end()) {
    Json answer = std::move(it->second);
    answers_.erase(it);
    return answer;
  }
  switch (live.ending) {
    case Ending::replaced:
      return std::unexpected(
          "the Station's connection was replaced by a newer one before it answered " +
          std::string(what));
    case Ending::ended:
      return std::unexpected("the Station's connection ended before it answered " +
                             std::string(what));
    // Still live means the wait ran out or the service is stopping; both get the general reason
    // below.
    case Ending::live: break;
  }
  return std::unexpected("the Station did not answer " + std::string(what));
}

std::shared_ptr<StationSessions::Live> StationSessions::configured(const std::string& station_id,
                                                                   Clock::time_point until) {
  std::unique_lock lock(mutex_);
  std::shared_ptr<Live> found;
  // The condition is tested before the first sleep, so a Station that is already configured is
  // returned at once. Null means the time ran out or the service is stopping.
  changed_.wait_until(lock, until, [&] {
    const auto it = live_.find(station_id);
    // A connection no longer open, and not yet forgotten, is no way to the Station.
    if (it != live_.end() && it->second->configured && it->second->peer->open()) found = it->second;
    return found || stopping_;
  });
  return found;
}

std::expected<StationReadOutcome, std::string> StationSessions::read(const StationRead& read) {
  auto live = configured(read.station_id, Clock::now() + read.wait);
  if (!live) return std::unexpected("the Station " + read.station_id + " is not connected");
  // A local copy that must outlive `station`, which points into it.
  const auto state = hooks_.state();
  const auto* station = station_in(state, read.station_id);
  if (station == nullptr) return std::unexpected("the Station " + read.station_id + " is unknown");

  ActionRequest request;
  request.station_id = read.station_id;
  request.chamber_id = read.chamber_id;
  request.arguments = {{"path", read.path}};
  // This one signed action is sent, matched to its answer by id and used again to verify the
  // result, so it must not be signed anew in between.
  const auto action = sign_action(request);
  auto passage =
      new_station_passage(station->owner_user_id, task_conversation(state, station->owner_user_id));
  add_passage_event(passage, "step.started", std::nullopt,
                    {{"capability", "filesystem.read"},
                     {"tool", "fs.read"},
                     {"action_id", action.action_id()},
                     {"station_id", read.station_id},
                     {"chamber_id", read.chamber_id}});
  // Kept before the action is sent, so the Passage exists while the Station works and also when no
  // answer comes.
  keep_station_passage(hooks_.port, passage);
  // The state is set before the Passage is kept; the other way round, the kept copy would lack the
  // failure.
  const auto fail = [&](std::string why) -> std::unexpected<std::string> {
    add_passage_event(passage, "step.failed", std::nullopt, {{"reason", why}});
    add_passage_event(passage, "passage.failed");
    passage.view.state = "failed";
    keep_station_passage(hooks_.port, passage);
    return std::unexpected(std::move(why));
  };

  // read.wait starts afresh here: with 30 seconds, a call can take up to about 60, half for the
  // connection and half for the answer.
  const auto answered = exchange(*live, action, read.wait, "the action");
  if (!answered) return fail(answered.error());
  const Json& answer = *answered;
  const auto& data = answer["message"]["data"];
  if (message_type(answer) == "action_denied")
    return fail("the Station denied the action: " + text_at(data, "/reason_code"));
  auto verified = verify_result(data, live->hello, action);
  if (!verified) {
    add_passage_event(passage, "verification.failed", std::nullopt, {{"reason", verified.error()}});
    return fail(verified.error());
  }
  const auto& body = data["result"];
  // A result without an outcome or status gives an empty status and so counts as not completed.
  const auto status = body.contains("outcome") ? body["outcome"].value("status", "") : "";
  if (status != "completed") {
    (void)fail("the action ended " + status);
    // The Passage has failed, but the caller still gets the verified result, not an error, and can
    // see how the action ended.
    return StationReadOutcome{passage.view.id, std::move(*verified)};
  }
  add_passage_event(passage, "step.succeeded",
                    Json{{"output", body.value("output", Json::object())}},
                    {{"action_id", action.action_id()}});
  add_passage_event(passage, "verification.passed");
  add_passage_event(passage, "passage.sealed");
  passage.view.state = "sealed";
  keep_station_passage(hooks_.port, passage);
  return StationReadOutcome{passage.view.id, std::move(*verified)};
}

}  // namespace tarno::test_service
