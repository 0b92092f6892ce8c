/*
 * Builds Passage, event and gate records from short JSON texts and stands in for the drawer's
 * service calls. Each call is logged and then waits in a Pending until the test answers it, so a
 * test decides when a fetch moves on. A fetch asks for the Passage, then its events, then its
 * gates, and answer() replies in that same order. The log shows which calls were made and is also
 * what fetches() counts.
 */
#pragma once

// Passage records for the drawer's tests, and its calls answered by the test
// in the order they were made.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/value_tree.hpp"
#include "pending_call.hpp"
#include "ui/chat/passage_details/passage_details_calls.hpp"

namespace tarno::ui::testing {

// Invalid JSON makes parse throw, so a typing error in a test's payload fails that test at once.
inline json::Value js(std::string_view text) {
  return json::Value(nlohmann::json::parse(text));
}

inline api::PassageView passage(std::string id, std::string state) {
  api::PassageView p;
  p.id = std::move(id);
  p.conversation_id = "c1";
  p.state = std::move(state);
  return p;
}

// The id follows from seq, so seq 3 gives "e3", and the Passage is p1 whatever the test shows.
// Without a payload the field stays unset, which differs from an empty object.
inline api::PassageEventView event(std::int64_t seq, std::string type,
                                   std::optional<std::string_view> payload = std::nullopt,
                                   std::string_view metadata = "{}") {
  api::PassageEventView e;
  e.id = "e" + std::to_string(seq);
  e.passage_id = "p1";
  e.seq = seq;
  e.event_type = std::move(type);
  if (payload) e.payload = js(*payload);
  e.metadata = js(metadata);
  return e;
}

inline api::GateView gate(std::string_view text) {
  return api::GateView{js(text)};
}

// A held output of two values in one category with one artifact.
inline api::PassageEventView held_output(std::int64_t seq, std::string_view handle = "h1",
                                         std::string_view action_hash = "abc") {
  return event(seq, "step.local_release_required",
               R"({"local_data":{"release":{"handle":")" + std::string(handle) +
                   R"(","action_hash":")" + std::string(action_hash) +
                   R"(","category_counts":{"pii_email":2},"value_count":2,)"
                   R"("output_size_bytes":640,"artifacts":[{"label":"artifact-1",)"
                   R"("size_bytes":12,"media_type":"text/csv"}]}}})");
}

struct FakePassageDetails {
  using Err = api::ServiceCallError;
  // One Pending per kind of call, so a test can answer the Passage and then refuse the events.
  Pending<api::CallResult<api::PassageView>> passage;
  Pending<api::CallResult<std::vector<api::PassageEventView>>> events;
  Pending<api::CallResult<std::vector<api::GateView>>> gates;
  Pending<api::CallResult<api::LocalReleaseView>> release;
  std::vector<std::string> log;
  std::vector<api::LocalReleaseRequestInput> release_inputs;

  // The callbacks hold this object's address, so it must stay in place and outlive whatever uses
  // them.
  chat::PassageDetailsCalls calls() {
    return {
        .get_passage =
            [this](std::string id) {
              log.push_back("get " + id);
              return passage.next();
            },
        .events =
            [this](std::string id) {
              log.push_back("events " + id);
              return events.next();
            },
        .gates =
            [this](std::string id) {
              log.push_back("gates " + id);
              return gates.next();
            },
        .request_release =
            [this](std::string id, api::LocalReleaseRequestInput input) {
              log.push_back("release " + id);
              // Kept apart from the log, which records no more than the id of a release.
              release_inputs.push_back(std::move(input));
              return release.next();
            },
    };
  }
  // Answers the three calls of the fetch in flight.
  void answer(api::PassageView p, std::vector<api::PassageEventView> e = {},
              std::vector<api::GateView> g = {}) {
    passage.answer(std::move(p));
    events.answer(std::move(e));
    gates.answer(std::move(g));
  }
  std::size_t fetches() const {
    std::size_t n = 0;
    // Each fetch begins with one "get " line, so counting those counts fetches, including ones
    // that failed or are unanswered; starts_with adds 0 or 1.
    for (const auto& line : log) n += line.starts_with("get ");
    return n;
  }
};

}  // namespace tarno::ui::testing
